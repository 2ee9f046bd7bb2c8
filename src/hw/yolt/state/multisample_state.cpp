/*
 * Programs sample locations, the sample mask and alpha to coverage. Most setters store their input
 * in context.samples and then derive the register word from everything held there, so the mask
 * byte, the coverage value and its enable can arrive in any order. Standard locations come from a
 * table searched by sample count, and locationsFor remembers the count they were written for, to
 * avoid needless idle waits.
 */
#include <algorithm>

#include "hw/yolt/yolt_groups.h"

namespace vek::yolt {

using hw::HwSampleCode;

namespace {

/// The `multiGpuAaMode` in which two GPUs render the same pixels with different sample locations.
constexpr uint32_t kSamplesSplitBetweenGpus = 4;

// `single` is for ordinary rendering, while `split` has one set for each of two GPUs. Devices with
// the `first` trait have a location register for each sample count, named by configRegister; the
// others share one pair.
struct SamplePattern {
  uint32_t samples;
  HwSampleCode code;
  uint32_t configRegister;
  SampleLocationWords single;
  SampleLocationWords split[2];
};

constexpr SamplePattern kPatterns[] = {
    {2,
     HwSampleCode::Two,
     reg::kSampleLocations2,
     kSampleLocations2,
     {{0x6EEA6EEA, 0x6EEA6EEA}, {0x26A226A2, 0x26A226A2}}},
    {4,
     HwSampleCode::Four,
     reg::kSampleLocations4,
     kSampleLocations4,
     {{0x4C04C68E, 0x4C04C68E}, {0x6228E0AA, 0x6228E0AA}}},
    {8, HwSampleCode::Eight, reg::kSampleLocations8, kSampleLocations8, {kSampleLocations8, {0xF7D9BF93, 0x7555311D}}},
};

// A sample takes one byte, four bits for each coordinate, so a word holds four samples.
uint32_t WordsOf(const SamplePattern& pattern) { return pattern.samples > 4 ? 2 : 1; }

// Must match what EmitLocations writes, since a predicate covers exactly this many dwords. A
// register write costs two dwords besides its values: 3 or 4 in one packet, or 2 * 3 = 6 for two
// separate ones.
uint32_t LocationDwords(const LayerContext& context, const SamplePattern& pattern) {
  return context.traits.first ? 2 + WordsOf(pattern) : 6;
}

void EmitLocations(LayerContext& context, const SamplePattern& pattern, const SampleLocationWords& words) {
  PacketWriter out(context);
  if (context.traits.first) {
    out.set(pattern.configRegister, std::span(words).first(WordsOf(pattern)));
  } else {
    out.set(reg::kSampleLocations, words[0]);
    out.set(reg::kSampleLocations + 1, words[1]);
  }
}

// Switching off only records the flag, because UpdateSampleLocations then returns before writing.
void SetSampleLocationsEnable(LayerContext& context, bool on) {
  context.samples.locationsEnable = on;
  UpdateSampleLocations(context);
}

void SetSamplePositions(LayerContext& context, HwSampleCode code, std::span<const float> positions) {
  const auto pattern = std::ranges::find(kPatterns, code, &SamplePattern::code);
  // An unlisted code, or fewer than an x and a y for each sample, leaves the registers as they
  // are.
  if (pattern == std::end(kPatterns) || positions.size() < 2 * pattern->samples) return;
  // Two or four samples never reach the second word, so it starts from the state image and keeps
  // its value where both are written.
  SampleLocationWords words{0, context.image(reg::kSampleLocations + 1)};
  for (unsigned i = 0; i < 2 * pattern->samples; ++i) {
    // A position of 1 would wrap round to the opposite edge.
    const float sixteenths = positions[i] > 0 ? std::min(positions[i] * 16 - 8, 7.0f) : -8.0f;
    // Coordinates are signed sixteenths from the pixel's centre, -8 to 7: 0.25 gives -4, stored as
    // 0xC. The cast goes through a signed type because converting a negative float straight to
    // unsigned is undefined.
    words[i / 8] = InsertBits(words[i / 8], i % 8 * 4, 4, static_cast<uint32_t>(static_cast<int32_t>(sixteenths)));
  }
  PacketWriter out(context);
  out.waitUntilIdle();
  EmitLocations(context, *pattern, words);
}

/// What is left over of whole samples is dithered over the four pixels of a quad.
uint32_t CoverageMask(uint32_t count, float value, bool invert) {
  // With 4 samples and a value of 0.6 there are 10 quarters: 2 whole samples and 2 quarters over.
  // Pixels 0 and 2 meet their thresholds and get a third sample, giving 0x03070307. The remainder
  // is at most 3, so pixel 3 never gets an extra one.
  constexpr uint32_t kDitherThresholds[] = {1, 3, 2, 4};
  // The comparison is false for NaN, which therefore counts as 0.
  const auto quarters = static_cast<uint32_t>(count * (value > 0 ? std::min(value, 1.0f) : 0.0f) * 4.0 + 0.5);
  uint32_t mask = 0;
  for (unsigned pixel = 0; pixel < 4; ++pixel) {
    const uint32_t covered = LowMask(quarters / 4 + (quarters % 4 >= kDitherThresholds[pixel]));
    // Inverting within LowMask(count) keeps bits of samples that do not exist clear.
    mask = InsertBits(mask, 8 * pixel, 8, invert ? covered ^ LowMask(count) : covered);
  }
  return mask;
}

void EmitSampleMask(LayerContext& context) {
  PacketWriter(context).write(reg::kSampleMask, SampleMaskWord(context.samples, kAllSamples));
}

void SetSampleMaskByte(LayerContext& context, uint8_t mask) {
  // Repeats the byte for the four pixels of a quad, so 0x0F becomes 0x0F0F0F0F.
  context.samples.drawnSamples = mask * 0x01010101u;
  EmitSampleMask(context);
}

void SetSampleMaskEnable(LayerContext& context, bool on) {
  context.samples.maskEnable = on;
  EmitSampleMask(context);
}

void SetSampleCoverage(LayerContext& context, float value, bool invert) {
  context.samples.coverageValue = value;
  context.samples.coverageInvert = invert;
  EmitSampleMask(context);
}

void SetAlphaToCoverage(LayerContext& context, bool on) {
  using namespace reg::alpha_to_coverage;
  PacketWriter out(context);
  context.samples.alphaToMask = on && context.traits.late;
  // Dual export and alpha to mask exclude each other, so the stored shader control word is changed
  // along with the flag.
  reg::shader_control::DualExport::set(context.pixelProgram.shaderControl, !context.samples.alphaToMask);
  out.write(reg::kShaderControl, context.pixelProgram.shaderControl);
  uint32_t word = context.image(reg::kAlphaToCoverage);
  Enable::set(word, on);
  // Otherwise the offsets and rounding stay as the state image has them, and only Enable changes.
  if (context.samples.alphaToMask) {
    Offsets::set(word, 0xAA);
    Rounds::set(word, false);
  }
  out.set(reg::kAlphaToCoverage, word);
}

}  // namespace

// `uncovered` stands in for the coverage mask while that is disabled; drawnSamples limits the
// result either way.
uint32_t SampleMaskWord(const SampleState& samples, uint32_t uncovered) {
  const uint32_t covered =
      samples.maskEnable ? CoverageMask(samples.count, samples.coverageValue, samples.coverageInvert) : uncovered;
  return covered & samples.drawnSamples;
}

void UpdateSampleLocations(LayerContext& context) {
  SampleState& samples = context.samples;
  if (!samples.locationsEnable || samples.count == 1 || samples.count == samples.locationsFor) return;
  const bool split = samples.multiGpuAaMode == kSamplesSplitBetweenGpus;
  // The state image holds only the second GPU's locations, so they are written every time.
  samples.locationsFor = split ? 0 : samples.count;
  // locationsFor is already set here, so a count without a pattern is not looked up again until it
  // changes, unless the GPUs split the samples.
  const auto pattern = std::ranges::find(kPatterns, samples.count, &SamplePattern::samples);
  if (pattern == std::end(kPatterns)) return;

  PacketWriter out(context);
  out.waitUntilIdle();
  if (!split) return EmitLocations(context, *pattern, pattern->single);
  for (unsigned gpu = 0; gpu < 2; ++gpu) {
    // Bit 0 selects the first GPU and bit 1 the second, so each executes only its own set of
    // locations.
    out.predicate(1u << gpu, LocationDwords(context, *pattern));
    EmitLocations(context, *pattern, pattern->split[gpu]);
  }
}

void InstallMultisampleEntries(hw::RenderStateEntries& entries) {
  entries.setSampleLocationsEnable = hw::Bind<SetSampleLocationsEnable>;
  entries.setSamplePositions = hw::Bind<SetSamplePositions>;
  entries.setSampleMaskByte = hw::Bind<SetSampleMaskByte>;
  entries.setSampleMaskEnable = hw::Bind<SetSampleMaskEnable>;
  entries.setSampleCoverage = hw::Bind<SetSampleCoverage>;
  entries.setAlphaToCoverage = hw::Bind<SetAlphaToCoverage>;
}

}  // namespace vek::yolt
