#pragma once

#include "context/state/attribute.h"
#include "gl/dlist/display_list.h"

namespace vek::gl {

/// What a stored command means to the optimiser, which turns a list's primitives into draws of its own.
enum class NodeRole : uint8_t {
  /// Acts on state: it stays a command of its own, and has no place inside a primitive.
  Other,
  Begin,
  End,
  Vertex,
  /// Sets the current value of `attributes`.
  Setter,
  /// Sets material properties, which a primitive may take from the current state only before its first vertex.
  Material,
  CallList,
  ArrayDraw,
  /// Inside a primitive it names an attribute that no vertex can carry.
  Unsupported,
};

struct NodeMeaning {
  gl::NodeRole role = NodeRole::Other;
  context::AttributeMask attributes = 0;
};

NodeMeaning MeaningOf(const gl::ListNode& node);

}  // namespace vek::gl
