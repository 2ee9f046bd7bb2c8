#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "context/state/base_format.h"
#include "context/state/limits.h"
#include "context/state/texture_unit_group.h"
#include "program/keys/key_codes.h"
#include "shader/compile_record.h"

namespace vek::program {

struct CombinerKey {
  CombineFunction function = CombineFunction::Modulate;
  std::array<CombineSource, 3> sources = {CombineSource::Texture, CombineSource::Previous, CombineSource::Constant};
  std::array<CombineOperand, 3> operands{};
};

struct FragmentUnitKey {
  TexEnvMode envMode = TexEnvMode::Modulate;
  CombinerKey rgb = {.operands = {CombineOperand::SrcColor, CombineOperand::SrcColor, CombineOperand::SrcAlpha}};
  CombinerKey alpha;
  /// The unit whose coordinates this unit's bump map perturbs.
  uint8_t bumpTarget = 0;
  /// Of the texture that the unit draws with; filled in when the fixed-function program is built.
  shader::TextureTarget target = shader::TextureTarget::Texture1D;
  context::BaseFormat format = context::BaseFormat::None;
};

using DepthTextureStates =
    std::array<std::array<shader::DepthTextureState, shader::kDepthTargetCount>, context::kMaxTextureImageUnits>;

/// The state that is compiled into a fragment program whatever its source.
struct FragmentOptions {
  /// What the program samples the emulation texture for.
  Flags<shader::PatternUse> patternUses;
  /// The fog coordinate is the depth in eye space.
  bool fogFromDepth = true;
  /// For each colour target that is drawn to, the colour output that feeds it.
  std::array<uint8_t, context::kMaxColorAttachments> targetOutputs = {0, shader::kOwnColorOutput,
                                                                      shader::kOwnColorOutput, shader::kOwnColorOutput};
  /// The program chooses between the front and the back colours.
  bool twoSidedColor = false;
  /// With the blend state as it is, a black fragment, or a white one, changes nothing. Adaptive anti-aliasing
  /// then takes the alpha from the colour.
  bool blendIgnoresBlack = false;
  bool blendIgnoresWhite = false;
  /// Multisampling with alpha to one, and no alpha to coverage: the colours leave the program with alpha 1.
  bool alphaIsOne = false;
  context::ColorClamp clamp = context::ColorClamp::FixedOnly;
  /// The first colour target that is drawn holds floats, which fixed-only clamping leaves as they are.
  bool floatTarget = false;
  /// By unit and target.
  DepthTextureStates shadows{};

  /// GL clamps the colours that it takes from state (fog, texture environment) and the colour sum before fog, for
  /// the target drawn to.
  bool clampsForTarget() const {
    return clamp == context::ColorClamp::On || (clamp == context::ColorClamp::FixedOnly && !floatTarget);
  }
};

/// A `FragmentProgramKey::unitMask` with every unit that has a coordinate set of its own.
inline constexpr uint8_t kAllTextureUnits = (1 << context::kMaxTextureCoordUnits) - 1;

/// All the state that shapes a fragment program. The fields beside `options` matter to generated programs only.
struct FragmentProgramKey {
  bool clampsColors() const { return options.clamp == context::ColorClamp::On; }
  bool clampsForTarget() const { return options.clampsForTarget(); }
  /// Of the texture that the unit draws with; default-constructed unless that holds depth.
  shader::DepthTextureState depthTexture(int unit) const {
    const int target = static_cast<int>(units[unit].target);
    const bool isDepth = units[unit].format == context::BaseFormat::Depth && target < shader::kDepthTargetCount;
    return isDepth ? options.shadows[unit][target] : shader::DepthTextureState{};
  }

  FragmentOptions options;
  bool colorSum = false;
  bool fog = false;
  shader::FogMode fogMode = shader::FogMode::Exp;
  /// Fog comes from the program's fog option rather than from a factor computed for each vertex.
  bool fogPerFragment = false;
  /// See `VertexProgramKey::backColorInSecondary`.
  bool backColorInSecondary = false;
  /// Bit u: unit u draws with a texture. Filled in when the fixed-function program is built.
  uint8_t unitMask = 0;
  std::array<FragmentUnitKey, context::kMaxTextureCoordUnits> units;
};

// Keys are compared as bytes.
static_assert(std::has_unique_object_representations_v<FragmentProgramKey>);

}  // namespace vek::program
