/*
 * Translates GL state into the keys that select vertex and fragment programs. Each setter reduces
 * its state to the few distinctions that change the generated code, so that state differing only
 * in other values can share a program. Some fields depend on several pieces of state; setters for
 * those store their own input first and then call `UpdateDerivedKeyFields`, which works the
 * combined fields out again.
 */
#include "program/keys/key_setters.h"

#include <algorithm>

#include "base/bits.h"
#include "context/state/attribute.h"

namespace vek::program {
namespace {

// Compares red, green and blue only; alpha plays no part. The match is exact, so 0.999 in any
// channel is `Other`.
LightColorClass Classify(const Vec4& color) {
  const Vec3 rgb = LoadVec3(color.data());
  if (rgb == Vec3{0, 0, 0}) return LightColorClass::Black;
  return rgb == Vec3{1, 1, 1} ? LightColorClass::White : LightColorClass::Other;
}

/// A constant term of 0 alone would divide by zero, and counts as no attenuation.
bool IsAttenuated(const context::Light& light) {
  // With constant, linear and quadratic terms of 1, 0, 0 the factor is 1, so no attenuation code
  // is needed. Terms of 2, 0, 0 do count, since they halve the light.
  return light.linearAttenuation != 0 || light.quadraticAttenuation != 0 ||
         (light.constantAttenuation != 0 && light.constantAttenuation != 1);
}

CombinerKey ToKey(const context::CombinerState& combiner) {
  CombinerKey key{.function = kCombineFunctions.code(combiner.function)};
  for (int i = 0; i < 3; ++i) {
    key.sources[i] = kCombineSources.code(combiner.sources[i]);
    key.operands[i] = kCombineOperands.code(combiner.operands[i]);
  }
  return key;
}

}  // namespace

// Call this after any change to an input it reads, including the program source of either stage.
// All the combined values are worked out before the first one is stored.
void UpdateDerivedKeyFields(ProgramStateRecord& programs) {
  const ProgramKeys& keys = programs.keys;
  const VertexProgramKey& vertex = keys.vertex;
  const ProgramSource vertexSource = programs.stages.vertex.source, fragmentSource = programs.stages.fragment.source;
  const bool fixedVertex = vertexSource == ProgramSource::FixedFunction;

  // Exponential fog without density changes nothing; but an ARB program may read the fog coordinate for other ends.
  const bool fogIsIdle =
      vertex.fogMode != shader::FogMode::Linear && keys.fogDensityIsZero && fragmentSource != ProgramSource::Arb;
  // With zero density the exponential modes give a factor of 1 at any depth, so leaving fog out
  // lets the state share the programs without fog.
  const bool fog = keys.fogEnabled && !fogIsIdle;
  const bool litTwoSided = vertex.lighting && vertex.twoSided;
  // Separate specular lighting needs the colour sum even when the application has not enabled it.
  const bool colorSum = keys.colorSumEnabled || (vertex.lighting && vertex.separateSpecular);
  // The back colour can travel in the secondary colour only while nothing else claims it: both
  // stages are fixed-function, two-sided lighting is on, both faces are filled, and neither colour
  // sum nor fog is active.
  const bool backColorInSecondary = keys.mayCarryBackColor && litTwoSided && fixedVertex && keys.bothFacesFilled &&
                                    fragmentSource == ProgramSource::FixedFunction && !colorSum && !fog;

  SetVertexKey(programs, &VertexProgramKey::fog, fog);
  SetVertexKey(programs, &VertexProgramKey::backColorInSecondary, backColorInSecondary);
  SetFragmentKey(programs, &FragmentProgramKey::fog, fog);
  // Also set when the secondary colour carries the back colour, so in the fragment key this flag
  // alone does not prove that GL's colour sum is on.
  SetFragmentKey(programs, &FragmentProgramKey::colorSum, colorSum || backColorInSecondary);
  SetFragmentKey(programs, &FragmentProgramKey::backColorInSecondary, backColorInSecondary);
  // Two-sided lighting decides this for fixed-function vertices; for other vertex programs only
  // the two-side enable counts, whatever the lighting state.
  SetFragmentOption(programs, &FragmentOptions::twoSidedColor, fixedVertex ? litTwoSided : vertex.programTwoSide);
  SetFragmentOption(programs, &FragmentOptions::fogFromDepth,
                    !vertex.fogFromCoordinate && vertexSource != ProgramSource::Arb);
}

void SetFogEnableKey(ProgramStateRecord& programs, bool enabled) {
  programs.keys.fogEnabled = enabled;
  UpdateDerivedKeyFields(programs);
}

// The mode and density go in before the update, which reads both to decide whether the fog is
// idle. Only whether the density is zero is kept here, so going from 0.5 to 0.7 leaves the keys
// alone.
void SetFogParameterKey(ProgramStateRecord& programs, shader::FogMode mode, bool fromCoordinate, float density) {
  SetFragmentKey(programs, &FragmentProgramKey::fogMode, mode);
  SetVertexKey(programs, &VertexProgramKey::fogMode, mode);
  SetVertexKey(programs, &VertexProgramKey::fogFromCoordinate, fromCoordinate);
  programs.keys.fogDensityIsZero = density == 0;
  UpdateDerivedKeyFields(programs);
}

// Both stages must agree on where the fog is computed, so the two keys change together. Only
// `GL_FASTEST` chooses fog per vertex; `GL_DONT_CARE` counts as per fragment.
void SetFogHintProgramState(ProgramStateRecord& programs, GLenum hint) {
  SetFragmentKey(programs, &FragmentProgramKey::fogPerFragment, hint != GL_FASTEST);
  SetVertexKey(programs, &VertexProgramKey::fogPerFragment, hint != GL_FASTEST);
}

void SetColorSumEnableKey(ProgramStateRecord& programs, bool enabled) {
  programs.keys.colorSumEnabled = enabled;
  UpdateDerivedKeyFields(programs);
}

void SetPolygonModeKey(ProgramStateRecord& programs, bool bothFacesFilled) {
  programs.keys.bothFacesFilled = bothFacesFilled;
  UpdateDerivedKeyFields(programs);
}

void SetVertexProgramTwoSideKey(ProgramStateRecord& programs, bool enabled) {
  SetVertexKey(programs, &VertexProgramKey::programTwoSide, enabled);
  UpdateDerivedKeyFields(programs);
}

void SetLightingEnableKey(ProgramStateRecord& programs, bool enabled) {
  SetVertexKey(programs, &VertexProgramKey::lighting, enabled);
  UpdateDerivedKeyFields(programs);
}

void SetLightEnableKey(ProgramStateRecord& programs, int light, bool enabled) {
  SetKeyField(programs, ProgramStage::Vertex, programs.keys.vertex.lights[light].enabled, enabled);
}

// Rebuilds the whole key from the light's values. A position with w = 0 is a direction; w = 1 is
// told apart from other nonzero values. A cutoff of 180 means no spot cone.
void SetLightKey(ProgramStateRecord& programs, int index, const context::Light& light) {
  LightKey& key = programs.keys.vertex.lights[index];
  // `enabled` is carried over from the old key, because `SetLightEnableKey` owns it and a change
  // of light parameters must not switch the light off.
  SetKeyField(programs, ProgramStage::Vertex, key,
              {.enabled = key.enabled,
               .positional = light.position[3] != 0,
               .unitW = light.position[3] == 1,
               .spot = light.spotCutoff != 180,
               .hasSpotExponent = light.spotExponent != 0,
               .attenuated = IsAttenuated(light),
               .ambient = Classify(light.ambient),
               .diffuse = Classify(light.diffuse),
               .specular = Classify(light.specular)});
}

void SetLightModelKey(ProgramStateRecord& programs, const context::LightingValues& lighting) {
  SetVertexKey(programs, &VertexProgramKey::localViewer, lighting.localViewer);
  SetVertexKey(programs, &VertexProgramKey::twoSided, lighting.twoSide);
  SetVertexKey(programs, &VertexProgramKey::separateSpecular, lighting.colorControl != GL_SINGLE_COLOR);
  UpdateDerivedKeyFields(programs);
}

void SetColorMaterialModeKey(ProgramStateRecord& programs, const context::ColorMaterial& colorMaterial) {
  SetVertexKey(programs, &VertexProgramKey::colorMaterialFace, *context::ToFaceSelection(colorMaterial.face));
  SetVertexKey(programs, &VertexProgramKey::colorMaterialMode, kColorMaterialModes.code(colorMaterial.parameter));
}

// Keeps one bit per target, numbered by the target's code: enabling code 2 turns a mask of 1 into
// 5. An unchanged mask returns early and marks nothing dirty.
void SetTextureTargetEnableKey(ProgramStateRecord& programs, int unit, shader::TextureTarget target, bool enabled) {
  // Units from this limit on have no entry in the fixed-function keys.
  if (unit >= context::kMaxTextureCoordUnits) return;
  uint8_t& targets = programs.keys.enabledTargets[unit];
  if (!StoreIfChanged(targets, static_cast<uint8_t>(InsertBits(targets, ToUnderlying(target), 1, enabled)))) return;
  programs.dirty.set(ProgramDirty::FixedFragmentTextures);
  MarkProgramState(programs, ProgramStage::Fragment);
}

void SetTexEnvKey(ProgramStateRecord& programs, int unit, const context::TextureImageUnitState& environment) {
  if (unit >= context::kMaxTextureCoordUnits) return;
  // Starts from a copy so that `target` and `format`, which are filled in elsewhere, survive the
  // change of environment.
  FragmentUnitKey key = programs.keys.fragment.units[unit];
  key.envMode = kTexEnvModes.code(environment.envMode);
  key.rgb = ToKey(environment.rgb);
  key.alpha = ToKey(environment.alpha);
  // Held as a unit number: `GL_TEXTURE2` gives 2. A value below `GL_TEXTURE0` is raised to it
  // first, since the unsigned subtraction would otherwise wrap.
  key.bumpTarget = static_cast<uint8_t>(std::max<GLenum>(environment.bumpTarget, GL_TEXTURE0) - GL_TEXTURE0);
  SetKeyField(programs, ProgramStage::Fragment, programs.keys.fragment.units[unit], key);
}

void SetTexGenModeKey(ProgramStateRecord& programs, int unit, int coordinate, TexGenMode mode) {
  SetKeyField(programs, ProgramStage::Vertex, programs.keys.vertex.units[unit].texGen[coordinate], mode);
}

// The vertex key records only whether there is any pattern use, so switching from one use to
// another changes the fragment program alone.
void SetFragmentKeyOptions(ProgramStateRecord& programs, Flags<shader::PatternUse> patternUses) {
  SetFragmentOption(programs, &FragmentOptions::patternUses, patternUses);
  SetVertexKey(programs, &VertexProgramKey::usesPattern, patternUses.any());
}

void SetAliasedPointsKey(ProgramStateRecord& programs, bool aliased) {
  SetVertexKey(programs, &VertexProgramKey::wholePointSizes, aliased);
}

// White comes before black in the parameters, the reverse of the order of the fields in
// `FragmentOptions`.
void SetBlendProgramFlags(ProgramStateRecord& programs, bool ignoresWhite, bool ignoresBlack) {
  SetFragmentOption(programs, &FragmentOptions::blendIgnoresWhite, ignoresWhite);
  SetFragmentOption(programs, &FragmentOptions::blendIgnoresBlack, ignoresBlack);
}

void SetAlphaToOneKey(ProgramStateRecord& programs, bool alphaIsOne) {
  SetFragmentOption(programs, &FragmentOptions::alphaIsOne, alphaIsOne);
}

void UpdateDrawBufferProgramKey(ProgramStateRecord& programs, const context::DrawBufferSelection& selection) {
  // The hardware's targets follow each other without gaps.
  decltype(selection.outputs) outputs;
  outputs.fill(shader::kOwnColorOutput);
  // Advances only past slots that have a buffer. With buffers in slots 0 and 2 and outputs 0, 1,
  // 2, 3, the key becomes 0, 2 and then `kOwnColorOutput` for the rest.
  size_t target = 0;
  for (size_t slot = 0; slot < outputs.size(); ++slot)
    if (selection.buffers[slot] != context::ColorBuffer::None) outputs[target++] = selection.outputs[slot];
  SetFragmentOption(programs, &FragmentOptions::targetOutputs, outputs);
}

}  // namespace vek::program
