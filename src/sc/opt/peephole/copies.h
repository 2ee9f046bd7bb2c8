#pragma once

namespace vek::sc {

class IRInst;

/// Source i of `user` reads what the move that it reads copies, or the move's previous value where the move only
/// refreshes channels that are there already; true when it does.
bool PropagateCopyToUser(IRInst& user, int i);

}  // namespace vek::sc
