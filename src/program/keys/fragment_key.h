#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "context/state/base_format.h"
#include "context/state/limits.h"
#include "context/state/texture_unit_group.h"
#include "program/keys/key_codes.h"
#include "shader/compile_record.h"

namespace vek {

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
  TextureTarget target = TextureTarget::Texture1D;
  BaseFormat format = BaseFormat::None;
};

using DepthTextureStates = std::array<std::array<DepthTextureState, kDepthTargetCount>, kMaxTextureImageUnits>;

/// The state that is compiled into a fragment program whatever its source.
struct FragmentOptions {
  /// What the program samples the emulation texture for.
  Flags<PatternUse> patternUses;
  /// The fog coordinate is the depth in eye space.
  bool fogFromDepth = true;
  /// For each colour target that is drawn to, the colour output that feeds it.
  std::array<uint8_t, kMaxColorAttachments> targetOutputs = {0, kOwnColorOutput, kOwnColorOutput, kOwnColorOutput};
  /// The program chooses between the front and the back colours.
  bool twoSidedColor = false;
  /// With the blend state as it is, a black fragment, or a white one, changes nothing. Adaptive anti-aliasing
  /// then takes the alpha from the colour.
  bool blendIgnoresBlack = false;
  bool blendIgnoresWhite = false;
  ColorClamp clamp = ColorClamp::FixedOnly;
  /// By unit and target.
  DepthTextureStates shadows{};
};

/// All the state that shapes a fragment program. The fields beside `options` matter to generated programs only.
struct FragmentProgramKey {
  bool clampsColors() const { return options.clamp == ColorClamp::On; }
  /// Of the texture that the unit draws with; default-constructed unless that holds depth.
  DepthTextureState depthTexture(int unit) const {
    const int target = static_cast<int>(units[unit].target);
    const bool isDepth = units[unit].format == BaseFormat::Depth && target < kDepthTargetCount;
    return isDepth ? options.shadows[unit][target] : DepthTextureState{};
  }

  FragmentOptions options;
  bool colorSum = false;
  bool fog = false;
  FogMode fogMode = FogMode::Exp;
  /// Fog comes from the program's fog option rather than from a factor computed for each vertex.
  bool fogPerFragment = false;
  /// See `VertexProgramKey::backColorInSecondary`.
  bool backColorInSecondary = false;
  /// Bit u: unit u draws with a texture. Filled in when the fixed-function program is built.
  uint8_t unitMask = 0;
  std::array<FragmentUnitKey, kMaxTextureCoordUnits> units;
};

// Keys are compared as bytes.
static_assert(std::has_unique_object_representations_v<FragmentProgramKey>);

}  // namespace vek
