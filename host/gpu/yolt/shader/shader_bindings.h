#pragma once

#include <cstddef>
#include <span>

#include "gpu/yolt/shader/lanes.h"
#include "hw/chip/isa/fetch_word.h"

namespace vek::gpu {

class ShaderProgram;

/// One texture instruction for a set of lanes.
struct TextureRequest {
  /// `Sample`, `SampleBias`, `Compare` and `ComputeLod` take their gradients from each quad's coordinates, and are
  /// only asked for pixels. A bias, a level or a reference is in w. `Load` has integer coordinates and level;
  /// `ResourceInfo` has an integer level in x and gives integers: width, height, depth and the number of levels.
  yolt::FetchOp op;
  unsigned resource;
  unsigned sampler;
  std::array<const LaneRow*, 4> coordinates;  ///< For a cube map: s and t in 0..1, and the face.
  std::array<bool, 4> normalized;
  std::array<int8_t, 3> offsets;  ///< In half texels.
  const LaneVector* gradientX;    ///< For `SampleGradients`.
  const LaneVector* gradientY;
  unsigned laneCount;
  LaneMask lanes;  ///< Those whose result is kept. The others may hold any bits, and may be given any result.
};

/// Units record their own faults; they return false after one, which ends the program.
class TextureUnit {
 public:
  virtual bool sample(const TextureRequest& request, LaneVector& result) = 0;

 protected:
  ~TextureUnit() = default;
};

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
