#include "program/fixed/fragment_text.h"

#include <optional>

#include "base/bits.h"

namespace vek::program {

using shader::DepthTextureMode;
using shader::TextureTarget;

namespace {

bool IsBumpMap(const FragmentUnitKey& unit) {
  return unit.envMode == TexEnvMode::Combine && unit.rgb.function == CombineFunction::BumpEnvmap;
}

void EmitPerturbation(ProgramTextBuilder& text, int bumpMap) {
  text.add(
      "MUL texColor%1.z, texColor%1.x, state.tesk.texenv[%1].bumpRotMatrix.x;\n"
      "MAD texColor%1.z, texColor%1.y, state.tesk.texenv[%1].bumpRotMatrix.y, texColor%1.z;\n"
      "MUL texColor%1.w, texColor%1.x, state.tesk.texenv[%1].bumpRotMatrix.z;\n"
      "MAD texColor%1.w, texColor%1.y, state.tesk.texenv[%1].bumpRotMatrix.w, texColor%1.w;\n"
      "MOV texColor%1.x, texColor%1.z;\n"
      "MOV texColor%1.y, texColor%1.w;\n"
      "ADD texcoordFinal.xy, texcoordFinal, texColor%1;\n",
      bumpMap);
}

void EmitFetch(ProgramTextBuilder& text, const FragmentProgramKey& key, int unit, std::optional<int> bumpMap) {
  constexpr const char* kShadowTargets[shader::kDepthTargetCount] = {"SHADOW1D", "SHADOW2D", "SHADOWRECT"};
  text.add("MOV texcoordFinal, fragment.texcoord[%1];\n", unit);
  if (bumpMap) EmitPerturbation(text, *bumpMap);

  const TextureTarget target = key.units[unit].target;
  const bool compares = key.depthTexture(unit).compare;
  if (compares || target == TextureTarget::Rectangle) {
    text.add("# Fetch texel from unit %1 as a rectangle tex \nTXP texColor%1, texcoordFinal, texture[%1], %2;\n", unit,
             compares ? kShadowTargets[ToUnderlying(target)] : "RECT");
    return;
  }
  // One lookup serves one, two and three dimensions: the sampler is told the real target. A depth texture names its
  // own, so that the compiler lays out the depth as the texture's mode asks: the stored texel need not hold it in
  // every channel (a depth-stencil texel keeps its stencil in alpha).
  if (key.depthTexture(unit).mode != shader::DepthTextureMode::None) {
    constexpr const char* kDepthTargets[shader::kDepthTargetCount] = {"1D", "2D", "RECT"};
    text.add("TXP texColor%1, texcoordFinal, texture[%1], %2;\n", unit, kDepthTargets[ToUnderlying(target)]);
    return;
  }
  const bool cube = target == TextureTarget::CubeMap;
  text.add("# Fetch texel from unit %1 (3D target is ignored!)\n%2 texColor%1, texcoordFinal, texture[%1], %3;\n", unit,
           cube ? "TEX" : "TXP", cube ? "CUBE" : "3D");
}

/// The bump maps come first, because they move the coordinates of other units.
void EmitFetches(ProgramTextBuilder& text, const FragmentProgramKey& key) {
  for (int unit = 0; unit < context::kMaxTextureCoordUnits; ++unit) text.declareTemp(Fill("texColor%1", unit));
  text.declareTemp("texcoordFinal");

  std::array<std::optional<int>, context::kMaxTextureCoordUnits> perturbedBy;
  for (int unit : SetBits(key.unitMask)) {
    if (!IsBumpMap(key.units[unit])) continue;
    perturbedBy[key.units[unit].bumpTarget] = unit;
    EmitFetch(text, key, unit, std::nullopt);
  }
  for (int unit : SetBits(key.unitMask))
    if (!IsBumpMap(key.units[unit])) EmitFetch(text, key, unit, perturbedBy[unit]);
}

void EmitDepthTextureModes(ProgramTextBuilder& text, const FragmentProgramKey& key) {
  for (int unit : SetBits(key.unitMask)) {
    const DepthTextureMode mode = key.depthTexture(unit).mode;
    if (mode == DepthTextureMode::Luminance) text.add("MOV texColor%1.a, 1.0;\n", unit);
    if (mode == DepthTextureMode::Alpha) text.add("MOV texColor%1.rgb, 0.0;\n", unit);
  }
}

/// The vertex stage has computed the factor. When no coordinate set is left for it, it is the secondary alpha.
void EmitFogBlend(ProgramTextBuilder& text, const FragmentProgramKey& key) {
  if (key.clampsForTarget())
    text.add("# Fragment clamping is on: clamp fog color \nMOV_SAT fogColor, state.fog.color;\n\n");
  text.add("LRP tmpColor.rgb, %1, tmpColor, fogColor;\n\n",
           key.unitMask == kAllTextureUnits ? "fragment.color.secondary.a" : "fragment.fogcoord.x");
}

}  // namespace

std::string BuildFixedFragmentText(const FragmentProgramKey& key) {
  ProgramTextBuilder text("!!ARBfp1.0\n\nOPTION ARB_fragment_program_shadow;\n");
  const bool blendsFog = key.fog && !key.fogPerFragment;
  if (blendsFog) {
    text.declareTemp("fogColor");
    text.add("MOV fogColor, state.fog.color;\n\n");
  } else if (key.fog) {
    text.addFogOption(key.fogMode);
  }

  EmitFetches(text, key);
  text.declareTemp("tmpColor");
  text.add("MOV tmpColor, fragment.color.primary;\n\n");
  EmitDepthTextureModes(text, key);
  for (int unit : SetBits(key.unitMask)) EmitTexEnv(text, key, unit);

  // A buffer of fixed point clamps the colour only after fog has blended it, so the sum is clamped here when fog
  // follows.
  const bool clampsSum = key.clampsColors() || (key.fog && key.clampsForTarget());
  if (key.colorSum) text.add("%1 tmpColor.rgb, tmpColor, fragment.color.secondary;\n\n", clampsSum ? "ADD_SAT" : "ADD");
  if (blendsFog) EmitFogBlend(text, key);
  text.add("MOV result.color, tmpColor;\n\n");
  return text.finish();
}

}  // namespace vek::program
