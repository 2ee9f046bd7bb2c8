// The vertex stage's textures as the processor reads them: each level of each bound unit copied out of GPU memory,
// untiled, into one of the texel formats that the interpreter's lookups take.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "jit/run_record.h"

namespace vek::device {
class HwContext;
class HwRenderState;
class HwSamplerState;
}  // namespace vek::device

namespace vek::jit {

struct JitContext;
struct JitTextureUnitsRequest;

/// One level of one face (or the whole volume of a level), ready for lookups.
struct LentImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;
  JitTextureImage::Format format = JitTextureImage::Format::Argb8;
  std::vector<std::byte> texels;
};

/// What a unit lends while a draw runs: the levels that its filter can reach, from the base level up.
struct LentUnit {
  uint32_t faces = 1;
  uint32_t baseLevel = 0;
  bool mipmapped = false;
  float bias = 0;  ///< The texture's and the unit's, which explicit levels take as well.
  float minLod = 0;
  float maxLod = 0;
  std::vector<LentImage> levels;  ///< Level by level, each with its faces in order.

  /// The level that nearest-level sampling reads at `lod`, as an index into the unit's own levels.
  uint32_t levelAt(float lod) const;
};

/// The textures of the units that a vertex program samples, lent for one draw. They are read again for every draw,
/// since the GPU or the application may have changed them since the last.
class VertexTextureLoans {
 public:
  /// Reads the units of `unitMask` and gives their samplers to the JIT context. False when a unit holds a texture
  /// that the processor cannot sample as the GPU would: a format without a conversion, sRGB or depth comparison, an
  /// image the processor cannot map. The draw then goes to the GPU whole.
  bool lend(device::HwContext& hardware, const device::HwRenderState& state, uint32_t unitMask, JitContext& jit);

  /// For the viewport request of every batch.
  static void Acquire(uintptr_t texture, uint32_t face, float level, JitTextureImage& image);
  static void Release(JitTextureImage& image);

 private:
  bool lendUnit(device::HwContext& hardware, device::HwSamplerState& sampler, float unitBias, uint32_t unit,
                JitTextureUnitsRequest& request);

  std::array<LentUnit, kVertexTextureUnits> units_;
};

}  // namespace vek::jit
