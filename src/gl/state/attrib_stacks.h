#pragma once

namespace vek {

/// The server and client attribute stacks, and the groups that a context copy has left to be applied.
struct AttribStacks {
  // PENDING(gl/state/attrib): the saved groups
  int depth = 0;
  int clientDepth = 0;
};

}  // namespace vek
