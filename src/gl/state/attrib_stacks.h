#pragma once

namespace vek {

/// The server and client attribute stacks, and the groups that a context copy has left to be applied.
struct AttribStacks {
  // PENDING(gl/state): the whole record
};

}  // namespace vek
