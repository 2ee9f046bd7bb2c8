#include "program/keys/variant_keys.h"

#include "base/bits.h"
#include "program/program_state.h"

namespace vek {
namespace {

std::optional<uint8_t> ToOptional(uint8_t slot) { return slot == kNoSlot ? std::nullopt : std::optional(slot); }

}  // namespace

FragmentOptions FragmentVariantKey(const ProgramKeys& keys, const ProgramObject& program) {
  const FragmentOptions& current = keys.fragment.options;
  FragmentOptions options = current;
  options.shadows = {};
  for (int sampler : SetBits(program.info().samplerMask)) {
    const int unit = program.owner().samplerUnits[sampler];
    if (unit >= 0 && unit < kMaxTextureImageUnits) options.shadows[sampler] = current.shadows[unit];
  }
  return options;
}

VertexOptions VertexVariantKey(const ProgramStateRecord& programs) {
  const VertexProgramKey& key = programs.keys.vertex;
  const FragmentInterface& fragment = key.fragment;
  VertexOptions options = {.positionSlot = fragment.positionSlot,
                           .fogSlot = fragment.fogSlot,
                           .patternSlot = fragment.patternSlot,
                           .usesPattern = key.usesPattern,
                           .divideTexCoordsByW = fragment.patternBesideOtherCoords,
                           .clampsColors = key.clamp == ColorClamp::On};
  if (programs.stages.vertex.source != ProgramSource::FixedFunction) {
    options.writesPointSize = key.programPointSize;
    options.writesBackColors = key.programTwoSide;
  }
  const bool fixedFragmentStage = programs.stages.fragment.source == ProgramSource::FixedFunction;
  // With all coordinate sets in use, fixed-function fog has no slot and travels in the secondary colour.
  if (fragment.fogSlot == kNoSlot && !fragment.readsFogCoord && !(fixedFragmentStage && key.fog)) return options;

  options.fixedFragmentStage = fixedFragmentStage;
  options.fogPerFragment = key.fogPerFragment;
  options.computesFog = key.fog && options.fixedFragmentStage && !key.fogPerFragment;
  if (options.computesFog) {
    options.fogMode = key.fogMode;
    options.fogFromCoordinate = key.fogFromCoordinate;
  }
  return options;
}

void AddToCompileRecord(const FragmentOptions& options, ProgramCompileRecord& record) {
  record.usesPattern |= options.patternUses.any();
  record.patternUses = options.patternUses;
  record.absoluteFogCoordinate = options.fogFromDepth;
  record.colorSources = options.targetOutputs;
  record.selectsColorByFacing = options.twoSidedColor;
  record.alphaFromColorLength = options.blendIgnoresBlack;
  record.alphaFromColorProduct = options.blendIgnoresWhite;
  record.clampsFragmentColors = options.clamp == ColorClamp::On;
  record.depthTextures = options.shadows;
}

void AddToCompileRecord(const VertexOptions& options, ProgramCompileRecord& record) {
  record.positionSlot = ToOptional(options.positionSlot);
  record.fogSlot = ToOptional(options.fogSlot);
  record.patternSlot = ToOptional(options.patternSlot);
  record.usesPattern |= options.usesPattern;
  record.divideTexCoordsByW = options.divideTexCoordsByW;
  if (options.computesFog) record.vertexFog = VertexFog{options.fogMode, options.fogFromCoordinate};
  record.fogPerFragment = options.fogPerFragment;
  record.fixedFragmentStage = options.fixedFragmentStage;
  record.writesPointSize = options.writesPointSize;
  record.writesBackColors = options.writesBackColors;
  record.clampsVertexColors = options.clampsColors;
}

}  // namespace vek
