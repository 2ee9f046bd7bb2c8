#pragma once

#include <array>
#include <cstdint>

#include "context/fwd.h"
#include "context/state/base_format.h"
#include "program/program_stage.h"
#include "shader/compile_record.h"
#include "vek/gl.h"

// What the programs ask of the GL state and the textures, which lie above them. GL installs its
// `ProgramStateCalls` as a context is set up, before any program is chosen for it.

namespace vek::program {

/// Which texture each hardware unit of each stage is to sample. Several may read the same GL unit.
struct SamplerUnitMap {
  struct Source {
    uint8_t unit = 0;
    shader::TextureTarget target = shader::TextureTarget::Texture1D;
  };
  struct Stage {
    /// One bit for each hardware unit that is used.
    uint32_t hardwareUnits = 0;
    std::array<Source, shader::kProgramTextureUnits> sources{};
  };

  /// By `ProgramStage`: the vertex stage's hardware units are not the fragment stage's.
  std::array<Stage, std::size(kProgramStages)> stages{};
  /// Of the vertex stage's units, those that a vertex program reads which only the processor's vertex path runs: the
  /// processor samples them.
  uint32_t processorUnits = 0;

  Stage& operator[](ProgramStage stage) { return stages[static_cast<size_t>(stage)]; }
  const Stage& operator[](ProgramStage stage) const { return stages[static_cast<size_t>(stage)]; }
};

/// Since the last call.
struct TextureClassChanges {
  /// By target, the units whose texture is or was a depth texture; for rectangles, every unit with a change.
  std::array<uint32_t, shader::kDepthTargetCount> units{};
  /// By target, every unit whose texture, or the LOD bias of it or of the unit, may have changed.
  std::array<uint32_t, shader::kTextureTargetCount> sampled{};
  /// Some unit's texture has another base format now, or has become complete or incomplete.
  bool anyBaseFormat = false;
};

struct ProgramTextureState {
  /// `None` for a texture that is not complete.
  context::BaseFormat format = context::BaseFormat::None;
  /// Default-constructed for a texture that holds no depth.
  shader::DepthTextureState depth;
  float compareFailValue = 0;
  /// Of the base image, as the application gave it.
  uint32_t width = 0;
  uint32_t height = 0;
  /// The texture's LOD bias and its unit's together.
  float lodBias = 0;
};

/// The texture calls are made with a `NamespaceSection` held. The textures' side calls `MarkProgramTextures`
/// whenever one of their answers may have changed.
struct ProgramStateCalls {
  /// Sends on the program enables that have changed.
  void (*validateProgramEnables)(gl::GLStateRecord& state);
  /// The programs are to be chosen again before the next draw.
  void (*requestProgramValidation)(gl::DriverContext& context);
  /// Sets or clears the reason why every draw fails that lies in a stage without a program that can draw.
  void (*setInvalidProgram)(gl::DriverContext& context, bool invalid);
  /// Where the size of points comes from has changed, which the texture that emulates the pattern depends on.
  void (*markAuxTextureChanged)(gl::GLStateRecord& state);
  /// Whether the device's constant registers hold integers and booleans as such; on the older GPUs they are floats.
  bool (*hasIntegerRegisters)(const gl::GLStateRecord& state);
  ProgramTextureState (*describeProgramTexture)(const context::ContextLinks& context, int unit,
                                                shader::TextureTarget target);
};

void InstallProgramStateCalls(const ProgramStateCalls& calls);
const ProgramStateCalls& StateCalls();

}  // namespace vek::program
