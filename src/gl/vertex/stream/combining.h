#pragma once

#include <cstdint>

#include "gl/vertex/primitive_modes.h"

namespace vek::gl {

/// Which draws may become one, under the present state and on this device.
struct CombiningRules {
  /// Lists whose vertices follow each other are drawn as one.
  bool concatenates = false;
  /// Strips are joined, and small draws of different modes become one list.
  bool merges = false;
  /// Not with a stipple, which starts anew with each strip.
  bool lines = false;
  /// Not unless they are filled: the new edges would show.
  bool polygons = false;
  /// A run of lists that has this many vertices is not turned into an index list for the sake of one more draw.
  uint32_t maxConcatenatedVertices = 512;
  /// The largest draw that is rewritten to join another mode's.
  uint32_t maxMergedVertices = 96;
  /// The same for strips and fans of indexed draws, which become triangles.
  uint32_t maxMergedIndexedVertices = 96;

  constexpr bool allows(GLenum mode) const {
    if (mode > GL_QUADS) return false;
    return mode == GL_POINTS || (RulesOf(mode).primitiveClass == PrimitiveClass::Lines ? lines : polygons);
  }
};

}  // namespace vek::gl
