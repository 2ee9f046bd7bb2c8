#pragma once

#include <array>
#include <cstdint>

#include "context/fwd.h"
#include "gl/texture/texture_format.h"
#include "shader/compile_record.h"

namespace vek {

// What program validation asks of the textures. The caller holds a `NamespaceSection`. The textures' side calls
// `MarkProgramTextures` whenever one of these answers may have changed.

/// Which texture each hardware unit is to sample. Several may read the same GL unit.
struct SamplerUnitMap {
  struct Source {
    uint8_t unit = 0;
    TextureTarget target = TextureTarget::Texture1D;
  };

  /// One bit for each hardware unit that is used.
  uint32_t hardwareUnits = 0;
  /// Those that a vertex program reads which only the processor's vertex path runs: the processor samples them.
  uint32_t processorUnits = 0;
  std::array<Source, kProgramTextureUnits> sources{};
};

/// Makes the textures ready for sampling and puts them on the hardware units.
void BindProgramTextureUnits(const ContextLinks& context, const SamplerUnitMap& map);

/// Since the last call.
struct TextureClassChanges {
  /// By target, the units whose texture is or was a depth texture; for rectangles, every unit with a change.
  std::array<uint32_t, kDepthTargetCount> units{};
  /// Some unit's texture has another base format now, or has become complete or incomplete.
  bool anyBaseFormat = false;
};

TextureClassChanges CollectTextureClassChanges(const ContextLinks& context);

struct ProgramTextureState {
  /// `None` for a texture that is not complete.
  BaseFormat format = BaseFormat::None;
  /// Default-constructed for a texture that holds no depth.
  DepthTextureState depth;
  float compareFailValue = 0;
  /// Of the base image, as the application gave it.
  uint32_t width = 0;
  uint32_t height = 0;
};

ProgramTextureState DescribeProgramTexture(const ContextLinks& context, int unit, TextureTarget target);

}  // namespace vek
