/*
 * Keeps the texture part of the fragment key current and derives the smaller keys from full ones.
 * The refresh writes target, format and unitMask into the shared record, while the two reductions
 * leave their argument alone and return a new key. They work in opposite directions: the fragment
 * reduction copies the whole key and blanks parts of it, so a new field survives unless it is
 * cleared here. The vertex reduction starts from a default key and copies in what counts, so a new
 * field is lost unless it is copied here.
 */
#include "program/fixed/reduced_keys.h"

#include "base/bits.h"
#include "program/program_state.h"
#include "program/state_calls.h"

namespace vek::program {

using context::BaseFormat;

namespace {

// Outside Combine, the fields other than mode, target and format return to their defaults, so
// leftovers in them can't tell two keys apart.
FragmentUnitKey ReduceUnitKey(const FragmentUnitKey& unit) {
  if (unit.envMode == TexEnvMode::Combine) return unit;
  return {.envMode = unit.envMode, .target = unit.target, .format = unit.format};
}

LightKey ReduceLightKey(LightKey light) {
  // The light is a by-value copy, so the caller's key keeps its settings even where the result is
  // a default light.
  if (!light.contributes()) return {};
  light.attenuated &= light.positional;
  light.hasSpotExponent &= light.spot;
  return light;
}

void CopyLighting(const VertexProgramKey& key, VertexProgramKey& reduced) {
  reduced.lighting = true;
  reduced.localViewer = key.localViewer;
  reduced.separateSpecular = key.separateSpecular;
  reduced.twoSided = key.twoSided;
  reduced.backColorInSecondary = key.backColorInSecondary && key.twoSided && key.fragment.readsPrimaryColor;
  reduced.perVertexMaterial = key.perVertexMaterial;
  reduced.colorIndexBits = key.colorIndexBits;
  std::ranges::transform(key.lights, reduced.lights.begin(), ReduceLightKey);
  if (!key.colorMaterial) return;
  reduced.colorMaterial = true;
  reduced.colorMaterialFace = key.colorMaterialFace;
  reduced.colorMaterialMode = key.colorMaterialMode;
}

}  // namespace

void RefreshFixedFragmentKeyTextures(ProgramStateRecord& programs) {
  if (!programs.dirty.take(ProgramDirty::FixedFragmentTextures)) return;
  FragmentProgramKey& key = programs.keys.fragment;
  key.unitMask = 0;
  for (int index = 0; index < context::kMaxTextureCoordUnits; ++index) {
    FragmentUnitKey& unit = key.units[index];
    // Cleared before the search, so that a unit which finds no texture keeps nothing from the last
    // refresh.
    unit.target = {};
    unit.format = context::BaseFormat::None;
    // The strongest enabled target that has a texture wins.
    for (int enabled : SetBits(programs.keys.enabledTargets[index])) {
      const auto target = static_cast<shader::TextureTarget>(enabled);
      const context::BaseFormat format = StateCalls().describeProgramTexture(programs.links, index, target).format;
      // The loop goes on after a hit: a later target with a texture overwrites target and format,
      // and setting the unit's bit again changes nothing.
      if (format == context::BaseFormat::None) continue;
      unit.target = target;
      unit.format = format;
      key.unitMask |= 1 << index;
    }
  }
}

FragmentProgramKey ReduceFragmentKey(const FragmentProgramKey& key) {
  FragmentProgramKey reduced = key;
  reduced.units = {};
  reduced.options.shadows = {};
  for (int unit : SetBits(key.unitMask)) {
    reduced.units[unit] = ReduceUnitKey(key.units[unit]);
    reduced.options.shadows[unit].fill(key.depthTexture(unit));
  }
  // When every unit draws, no coordinate set is left for the fog coordinate: the vertex stage computes the factor,
  // which the hint allows whatever it asks.
  if (!key.fog || key.unitMask == kAllTextureUnits) reduced.fogPerFragment = false;
  // Without fog in the fragment stage, mode and depth option take one fixed value each, so keys
  // that differ only there become equal.
  if (!reduced.fogPerFragment) {
    reduced.fogMode = {};
    reduced.options.fogFromDepth = true;
  }
  return reduced;
}

VertexProgramKey ReduceVertexKey(const VertexProgramKey& key) {
  VertexProgramKey reduced;
  reduced.positionOnly = key.positionOnly;
  if (key.positionOnly) return reduced;

  FragmentInterface& fragment = reduced.fragment = key.fragment;
  // A slot that carries fog or position is no texture coordinate: with fogSlot 3, a mask of 0b1011
  // becomes 0b0011.
  for (uint8_t slot : {fragment.fogSlot, fragment.positionSlot})
    if (slot != kNoSlot) fragment.texCoordMask &= ~(1 << slot);
  // This has to follow the slot removal, which could clear bit 0 again, and precede the lighting
  // test, which looks at readsPrimaryColor.
  if (key.feedsBack) {
    fragment.readsPrimaryColor = true;
    fragment.texCoordMask |= 1;
  }
  reduced.fogFromCoordinate = key.fogFromCoordinate && fragment.fogSlot != kNoSlot;
  reduced.pointAttenuation = key.pointAttenuation;
  reduced.wholePointSizes = key.pointAttenuation && key.wholePointSizes;
  if (key.lighting && (fragment.readsPrimaryColor || fragment.readsSecondaryColor)) CopyLighting(key, reduced);

  bool needsNormal = reduced.lighting;
  for (int unit : SetBits(fragment.texCoordMask)) {
    reduced.units[unit] = key.units[unit];
    needsNormal |= key.units[unit].needsNormal();
  }
  reduced.normalize = needsNormal && key.normalize;
  // Normalising makes rescaling pointless, so at most one of the two flags is set.
  reduced.rescaleNormal = needsNormal && key.rescaleNormal && !key.normalize;
  return reduced;
}

}  // namespace vek::program
