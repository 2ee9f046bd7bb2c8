#pragma once

#include <array>
#include <cstdint>

#include "gpu/pipeline/lanes.h"

namespace vek::gpu {

/// What a texture instruction asks of the sampler, whichever generation's instruction word it came from.
enum class TextureOp : uint8_t {
  Load,
  ResourceInfo,
  SampleInfo,
  ComputeLod,
  Gather,
  Sample,
  SampleLevel,
  SampleBias,
  SampleLevelZero,
  SampleGradients,
  Compare,
  CompareLevelZero,
};

/// One texture instruction for a set of lanes.
struct TextureRequest {
  /// `Sample`, `SampleBias`, `Compare` and `ComputeLod` take their gradients from each quad's coordinates, and are
  /// only asked for pixels. A bias, a level or a reference is in w. `Load` has integer coordinates and level;
  /// `ResourceInfo` has an integer level in x and gives integers: width, height, depth and the number of levels.
  TextureOp op;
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

}  // namespace vek::gpu
