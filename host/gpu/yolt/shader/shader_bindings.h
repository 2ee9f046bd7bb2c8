#pragma once

#include <cstddef>
#include <span>

#include "gpu/pipeline/texture_unit.h"
#include "hw/chip/isa/fetch_word.h"

namespace vek::gpu {

class ShaderProgram;

class VertexFetchUnit {
 public:
  /// Gives, for each of `lanes`, the element that its integer index names, before the destination selects.
  virtual bool fetch(const yolt::VertexFetch& fetch, const LaneRow& indices, LaneMask lanes, LaneVector& result) = 0;

 protected:
  ~VertexFetchUnit() = default;
};

/// All that one stage of a draw can see. A constant that lies outside its span reads as zero.
struct ShaderBindings {
  const ShaderProgram* program = nullptr;
  bool runsQuads = false;
  std::span<const uint32_t> constants;  ///< Four words each.
  std::span<const uint32_t> loopConstants;
  uint32_t booleanConstants = 0;
  std::array<std::span<const std::byte>, 16> constantBuffers{};
  TextureUnit* textures = nullptr;
  VertexFetchUnit* vertices = nullptr;
  const ShaderProgram* fetchProgram = nullptr;
  std::span<const uint8_t> inputSemantics;  ///< A fetch of the semantic at position i lands in register i + 1.
};

}  // namespace vek::gpu
