/*
 * Works out the sample mask and the sample positions and writes them to their registers. The
 * setters first record what was asked in the context, then call EmitSampleMask or
 * EmitSamplePositions, which derive the words from the recorded state as a whole. A setter must
 * therefore store its value before it emits. The mask holds six bits for each of four pixels, and
 * the positions are kept as one pattern for each sample count.
 */
#include <algorithm>
#include <cmath>

#include "hw/vorn/state/state_common.h"
#include "hw/vorn/vorn_groups.h"

namespace vek::vorn {
namespace {

using reg::kSampleMask;
using reg::kSamplePositions;
// Every position nibble is 6, the middle of a grid of twelve. The top nibble of the second word is
// zero, as in the words that SetSamplePositions builds.
constexpr uint32_t kCentreA = 0x66666666, kCentreB = 0x06666666;
constexpr uint32_t kAllSamples = 0xFFFFFF;

// Repeats one pixel's mask for all four pixels: 0b11 becomes 0xC30C3.
constexpr uint32_t Groups(uint32_t mask) { return mask | mask << 6 | mask << 12 | mask << 18; }

void SetSampleMaskByte(LayerContext& context, uint8_t mask) {
  context.state.drawnSamples = Groups(mask);
  PacketWriter out(context);
  EmitSampleMask(out, false);
}

void SetMultisampleEnable(LayerContext& context, bool enable) {
  context.state.multisampleEnable = enable;
  PacketWriter out(context);
  EmitSamplePositions(out, false);
  if (context.state.explicitSampleMask && context.state.maskFromCoverage) EmitSampleMask(out, false);
}

/// Rounds the covered share to quarters of a sample; the groups that are not whole take one sample more in turn.
uint32_t CoverageMaskWord(uint32_t samples, float value, bool invert) {
  // Four samples at 0.6 give 10 quarters, so q is 2 and r is 2. The groups become 7, 3, 7 and 3,
  // which is 10 of the 16 samples. At full coverage r is 0, so no group grows past the sample
  // count.
  const auto v = static_cast<uint32_t>(static_cast<float>(samples) * std::clamp(value, 0.0f, 1.0f) * 4.0f + 0.5f);
  const uint32_t q = v >> 2, r = v & 3;
  // Flips only the bits of samples that exist: with four samples, a group of 7 turns into 8.
  const uint32_t flip = invert ? (1u << samples) - 1 : 0;
  const auto group = [&](bool extra) { return (((1u << (q + extra)) - 1) ^ flip) & 63; };
  return group(r >= 1) | group(r >= 3) << 6 | group(r >= 2) << 12 | group(false) << 18;
}

void SetSampleCoverage(LayerContext& context, float value, bool invert) {
  StateWords& state = context.state;
  state.maskFromCoverage = true;
  state.coverageValue = value;
  state.coverageInvert = invert;
  PacketWriter out(context);
  EmitSampleMask(out, false);
}

void SetExplicitSampleMask(LayerContext& context, bool enable) {
  context.state.explicitSampleMask = enable;
  PacketWriter out(context);
  EmitSampleMask(out, false);
}

/// Samples beyond those given repeat the last one given, or the first; each coordinate becomes four bits of twelfths.
void SetSamplePositions(LayerContext& context, hw::HwSampleCode code, std::span<const float> pairs) {
  constexpr uint32_t kGiven[] = {1, 1, 2, 4, 6, 0};
  constexpr uint32_t kSampleCounts[] = {1, 1, 2, 4, 6, 0};
  const uint32_t mode = ToUnderlying(code);
  if (mode > 4) return;
  // A trailing half pair is dropped by the division, and without one whole pair the old pattern
  // stays.
  const uint32_t given = std::min<uint32_t>(kGiven[mode], static_cast<uint32_t>(pairs.size() / 2));
  if (given == 0) return;
  std::array<uint8_t, 12> offsets{};
  for (uint32_t sample = 0; sample < 6; ++sample) {
    const uint32_t from = std::min(sample, given - 1);
    for (uint32_t axis = 0; axis < 2; ++axis) {
      const float position = std::clamp(pairs[2 * from + axis], 0.0f, 1.0f);
      // On a grid of 12, 0.5 becomes 6. The cap of 15 keeps the value within its four bits.
      offsets[2 * sample + axis] =
          static_cast<uint8_t>(std::min(15u, static_cast<uint32_t>(position * static_cast<float>(context.sampleGrid))));
    }
  }
  const uint32_t count = kSampleCounts[mode];
  const uint32_t distance = SampleBorderDistance(offsets, count);
  uint32_t a = distance << 24 | distance << 28, b = distance << 24;
  // The first word takes samples 0 to 2 and the second samples 3 to 5, with the first axis in the
  // lower nibble of each pair.
  for (uint32_t v = 0; v < 6; ++v) {
    a |= uint32_t{offsets[v]} << (4 * v);
    b |= uint32_t{offsets[6 + v]} << (4 * v);
  }
  // Filed under the sample count, so modes 0 and 1 share an entry. The emit below writes the
  // pattern of the current count, which may be another one.
  context.samplePatterns.first[0][count] = a;
  context.samplePatterns.second[0][count] = b;
  PacketWriter out(context);
  EmitSamplePositions(out, false);
}

}  // namespace

void EmitSampleMask(PacketWriter& out, bool resolving) {
  const StateWords& state = out.context().state;
  uint32_t mask = kAllSamples;
  if (state.explicitSampleMask) {
    // Without multisampling every sample of a pixel is covered, whatever glSampleCoverage asks.
    if (state.maskFromCoverage && state.multisampleEnable)
      mask = CoverageMaskWord(std::min(state.sampleCount, 6u), state.coverageValue, state.coverageInvert);
  } else if (state.multisampleEnable && !resolving && state.sampleCount != 1) {
    // Four samples give 0x3CF3CF.
    mask = Groups((1u << std::min(state.sampleCount, 6u)) - 1);
  }
  // The drawn samples narrow every case, a resolve included.
  out.write(kSampleMask, mask & state.drawnSamples);
}

void EmitSamplePositions(PacketWriter& out, bool resolving) {
  const LayerContext& context = out.context();
  const StateWords& state = context.state;
  // Keeps the index within the patterns, which go up to six samples.
  const uint32_t count = std::min(state.sampleCount, 6u);
  const SamplePatterns& patterns = context.samplePatterns;
  if (!state.multisampleEnable || resolving) {
    out.write(kSamplePositions, {kCentreA, kCentreB});
  } else if (state.multiGpuMode == 4 && count >= 2) {
    // Each GPU draws alternate samples, at positions of its own.
    for (uint32_t gpu = 1; gpu <= 2; ++gpu) {
      out.select(gpu, 2);
      out.write(kSamplePositions, patterns.first[gpu][count]);
      // Each select covers two words, a single register write, so the second register needs its
      // own.
      out.select(gpu, 2);
      out.write(kSamplePositions + 4, patterns.second[gpu][count]);
    }
  } else {
    out.write(kSamplePositions, {patterns.first[0][count], patterns.second[0][count]});
  }
}

void InstallSampleEntries(const Device&, hw::RenderStateEntries& entries) {
  entries.setSampleMaskByte = hw::Bind<SetSampleMaskByte>;
  entries.setSampleLocationsEnable = hw::Bind<SetMultisampleEnable>;
  entries.setSampleCoverage = hw::Bind<SetSampleCoverage>;
  entries.setSampleMaskEnable = hw::Bind<SetExplicitSampleMask>;
  entries.setSamplePositions = hw::Bind<SetSamplePositions>;
}

}  // namespace vek::vorn
