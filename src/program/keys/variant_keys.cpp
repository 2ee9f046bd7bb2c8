/*
 * Reduces the validated state in the program keys to small option records, and copies such a
 * record into the one that a compile is run with. Fields set under a condition otherwise keep
 * their defaults, so states that differ only in what the program ignores give equal bytes and
 * share a variant. The `AddToCompileRecord` overloads see nothing but the options, so state that
 * is to shape a compile must enter the options first.
 */
#include "program/keys/variant_keys.h"

#include "base/bits.h"
#include "program/program_state.h"

namespace vek::program {

using shader::ProgramCompileRecord;

namespace {

std::optional<uint8_t> ToOptional(uint8_t slot) { return slot == kNoSlot ? std::nullopt : std::optional(slot); }

// The key holds this state by texture unit, the result by sampler: if sampler 2 reads unit 5,
// entry 5 goes to entry 2. Samplers that the program lacks keep the initial value, so unrelated
// units cannot split variants.
DepthTextureStates ShadowsBySampler(const ProgramKeys& keys, const ProgramObject& program) {
  DepthTextureStates shadows{};
  for (int sampler : SetBits(program.info().samplerMask)) {
    // The owner's assignment counts, not the variant's own copy. A sampler without a unit holds
    // -1, which must not become an index.
    const int unit = program.owner().samplerUnits[sampler];
    if (unit >= 0 && unit < context::kMaxTextureImageUnits) shadows[sampler] = keys.fragment.options.shadows[unit];
  }
  return shadows;
}

}  // namespace

FragmentOptions FragmentVariantKey(const ProgramKeys& keys, const ProgramObject& program) {
  FragmentOptions options = keys.fragment.options;
  const shader::FragmentInputs& inputs = program.info().fragmentInputs;
  // A program with neither fog input gets the option whatever the state says, so for it both
  // settings lead to one variant.
  options.fogFromDepth |= !inputs.fogSlot && !inputs.fogCoordinate;
  options.shadows = ShadowsBySampler(keys, program);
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
                           .clampsColors = key.clamp == context::ColorClamp::On,
                           .colorIndexBits = key.colorIndexBits};
  // For a fixed-function vertex stage these three stay false. Rounding is tied to writing a size,
  // so `wholePointSizes` alone never makes a second variant.
  if (programs.stages.vertex.source != ProgramSource::FixedFunction) {
    options.writesPointSize = key.programPointSize;
    options.roundsPointSize = key.programPointSize && key.wholePointSizes;
    options.writesBackColors = key.programTwoSide;
  }
  // The driver's own fragment programs can blend with a factor from the vertex stage, which need not have a slot.
  const ProgramSource fragmentSource = programs.stages.fragment.source;
  // Without a slot for the fog coordinate, the fixed fragment stage blends with the factor, whatever the hint.
  const bool fixedWithoutFogSlot = fragmentSource == ProgramSource::FixedFunction && fragment.fogSlot == kNoSlot;
  // With fog on and wanted per fragment, a fixed-function fragment stage whose `fogSlot` is 63
  // still gets a factor; with slot 4 it gets none. The comparison relies on the order of the
  // `ProgramSource` enumerators.
  options.computesFog =
      key.fog && (!key.fogPerFragment || fixedWithoutFogSlot) && fragmentSource <= ProgramSource::Extension;
  if (options.computesFog) {
    options.fogMode = key.fogMode;
    // A vertex stage that is not fixed-function takes the coordinate as its source, whatever the
    // state says.
    options.fogFromCoordinate = key.fogFromCoordinate || programs.stages.vertex.source != ProgramSource::FixedFunction;
  }
  if (options.computesFog || fragment.fogSlot != kNoSlot) {
    options.fixedFragmentStage = fragmentSource == ProgramSource::FixedFunction;
    options.fogPerFragment = key.fogPerFragment;
  }
  return options;
}

SamplingVertexOptions SamplingVertexVariantKey(const ProgramStateRecord& programs, const ProgramObject& program) {
  return {VertexVariantKey(programs), ShadowsBySampler(programs.keys, program)};
}

void AddToCompileRecord(const SamplingVertexOptions& options, ProgramCompileRecord& record) {
  AddToCompileRecord(options.options, record);
  record.depthTextures = options.shadows;
}

void AddToCompileRecord(const FragmentOptions& options, ProgramCompileRecord& record) {
  // Only `usesPattern` is merged, here and in the vertex overload: a true already in the record
  // survives. The other fields are overwritten.
  record.usesPattern |= options.patternUses.any();
  record.patternUses = options.patternUses;
  record.absoluteFogCoordinate = options.fogFromDepth;
  record.colorSources = options.targetOutputs;
  record.selectsColorByFacing = options.twoSidedColor;
  record.alphaFromColorLength = options.blendIgnoresBlack;
  record.alphaFromColorProduct = options.blendIgnoresWhite;
  record.alphaIsOne = options.alphaIsOne;
  record.clampsFragmentColors = options.clamp == context::ColorClamp::On;
  record.clampsFogColor = options.clampsForTarget();
  record.depthTextures = options.shadows;
}

void AddToCompileRecord(const VertexOptions& options, ProgramCompileRecord& record) {
  record.positionSlot = ToOptional(options.positionSlot);
  record.fogSlot = ToOptional(options.fogSlot);
  record.patternSlot = ToOptional(options.patternSlot);
  record.usesPattern |= options.usesPattern;
  record.divideTexCoordsByW = options.divideTexCoordsByW;
  // Without a computed factor the record's `vertexFog` is left as it was.
  if (options.computesFog) record.vertexFog = shader::VertexFog{options.fogMode, options.fogFromCoordinate};
  record.fogPerFragment = options.fogPerFragment;
  record.fixedFragmentStage = options.fixedFragmentStage;
  record.writesPointSize = options.writesPointSize;
  record.roundsPointSize = options.roundsPointSize;
  record.writesBackColors = options.writesBackColors;
  record.clampsVertexColors = options.clampsColors;
  record.colorIndexBits = options.colorIndexBits;
}

}  // namespace vek::program
