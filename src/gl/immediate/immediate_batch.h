#pragma once

#include "context/fwd.h"
#include "gl/vertex/attribute.h"

namespace vek {

/// The vertices collected between glBegin and glEnd, and the current attribute values.
struct ImmediateBatch {
  // PENDING(gl/immediate): the vertex layout, the batch and its flushes
  explicit ImmediateBatch(const ContextLinks&) {}
  void create() {}
  void destroy() {}
  void flushPrimitive() {}

  /// Up to date only after `flushPrimitive`; see `CurrentValue`.
  AttributeValues current = InitialCurrentValues();
};

/// The value that the last vertex left, or that was set since.
const Vec4& CurrentValue(DriverContext& context, Attribute attribute);

}  // namespace vek
