#pragma once

#include <array>
#include <cstdint>

#include "gl/vertex/format/attribute_format.h"

namespace vek::device {
class HwContext;
}  // namespace vek::device

namespace vek::gl {

/// What the device can fetch and draw at once, and the sizes of the stream blocks that follow from it.
struct DrawLimits {
  static constexpr uint32_t kShortIndexValues = 1 << 16;

  static DrawLimits Of(device::HwContext& hw);

  bool isNative(AttributeFormat format) const {
    return nativeCounts[static_cast<int>(format.type)] >> format.count & 1;
  }
  /// For indices of `indexSize` bytes. Those of one byte are drawn as two.
  uint32_t maxIndices(uint32_t indexSize) const { return indexSize == 4 ? maxIndices32 : maxIndices16; }

  uint32_t vertexBlockBytes() const;
  uint32_t indexBlockBytes() const;
  /// How many vertices of a block the sequential indices reach, and so the most that one staged draw can have.
  uint32_t maxStagedVertices() const { return indexBlockBytes() / sizeof(uint16_t); }

  uint32_t maxVertices = 0;
  uint32_t maxIndices16 = 0;
  uint32_t maxIndices32 = 0;
  uint32_t fetchAlignment = 1;
  /// The widest stride that the GPU fetches an array with from its own memory.
  uint32_t maxFetchStride = 0;
  /// By type: bit n is set when n components can be fetched as they are.
  std::array<uint8_t, kComponentTypeCount> nativeCounts{};
  /// Whether it pays to make one draw of several.
  bool combinesDraws = false;
  /// The largest index that the GPU fetches as it is; a draw that reaches past it moves its arrays' start instead.
  uint32_t largestIndex = UINT32_MAX;
};

}  // namespace vek::gl
