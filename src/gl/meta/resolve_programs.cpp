#include "gl/meta/resolve_programs.h"

#include <algorithm>
#include <cmath>

#include "il/builder.h"

namespace vek {
namespace {

using namespace il;

constexpr float kTwoSamples[] = {0.25f, 0.75f, 0.75f, 0.25f};
constexpr float kFourSamples[] = {0.125f, 0.375f, 0.375f, 0.875f, 0.625f, 0.125f, 0.875f, 0.625f};
constexpr float kEightSamples[] = {0.375f,  0.1875f, 0.125f, 0.375f,  0.75f,   0.25f, 0.9375f, 0,
                                   0.5625f, 0.875f,  0.875f, 0.5625f, 0.1875f, 0.75f, 0.5f,    0.5f};

/// In pixels.
constexpr float kNarrowRadius = 0.875f;
constexpr float kWideRadius = 1.125f;

/// One sample of the pixel that lies `x` and `y` away.
struct Tap {
  int x, y;
  uint32_t sample;
  float weight;
};

float WeightOf(SampleFilter filter, uint32_t samples, const Tap& tap) {
  const int steps = std::abs(tap.x) + std::abs(tap.y);
  if (filter == SampleFilter::Box) return steps == 0;
  if (filter == SampleFilter::Cross) return steps == 0 ? 4 : steps == 1;
  const std::span<const float> at = TentSamplePositions(samples).subspan(2 * tap.sample, 2);
  const float radius = filter == SampleFilter::WideTent && samples > 2 ? kWideRadius : kNarrowRadius;
  return radius - std::hypot(static_cast<float>(tap.x) + at[0] - 0.5f, static_cast<float>(tap.y) + at[1] - 0.5f);
}

/// Their weights add up to 1.
std::vector<Tap> TapsOf(SampleFilter filter, uint32_t samples) {
  std::vector<Tap> taps;
  float total = 0;
  for (int y = -1; y <= 1; ++y) {
    for (int x = -1; x <= 1; ++x) {
      for (uint32_t sample = 0; sample < samples; ++sample) {
        Tap tap = {x, y, sample, 0};
        tap.weight = WeightOf(filter, samples, tap);
        if (tap.weight > 0) total += taps.emplace_back(tap).weight;
      }
    }
  }
  for (Tap& tap : taps) tap.weight /= total;
  return taps;
}

}  // namespace

std::span<const float> TentSamplePositions(uint32_t samples) {
  switch (samples) {
    case 2: return kTwoSamples;
    case 4: return kFourSamples;
    case 8: return kEightSamples;
    default: return {};
  }
}

MetaSource WriteResolveProgram(uint32_t program) {
  constexpr Register kCentre = {RegisterType::TexCoord, 0}, kTexelSize = Constant(0);
  constexpr Register kSum = Temp(0), kPlace = Temp(1), kSample = Temp(2), kLastCentre = Temp(3);
  Builder builder(Stage::Fragment);
  builder.declareInput(kCentre);
  builder.declareResource({.dimension = Dimension::Multisample});
  builder.mov(kSum, kZero);
  builder.emit(Opcode::Sub, kLastCentre.masked(kMaskXY), kOne, kTexelSize.swizzled("zwzw"));

  int literals = 0;
  for (const Tap& tap : TapsOf(static_cast<SampleFilter>(program >> 8), program & UINT8_MAX)) {
    const Register values = {RegisterType::Literal, literals++};
    const Vec4 numbers = {static_cast<float>(tap.x), static_cast<float>(tap.y), static_cast<float>(tap.sample),
                          tap.weight};
    builder.defineBits(values, std::bit_cast<std::array<uint32_t, 4>>(numbers));
    builder.mov(kPlace.masked(kMaskXY), kCentre);
    builder.mov(kPlace.masked(kMaskZ), values);
    if (tap.x != 0 || tap.y != 0) {
      // The pixels at the edges stand in for those beyond.
      builder.emit(Opcode::Mad, kPlace.masked(kMaskXY), values, kTexelSize, kPlace);
      builder.emit(Opcode::Max, kPlace.masked(kMaskXY), kPlace, kZero);
      builder.emit(Opcode::Min, kPlace.masked(kMaskXY), kPlace, kLastCentre);
    }
    builder.emit(Opcode::SampleMs, kSample, kPlace);
    builder.emit(Opcode::Mad, kSum, kSample, values.swizzled("w"), kSum);
  }
  builder.mov(Register{RegisterType::PColor, 0}, kSum);
  return builder.tokens();
}

MetaSource WriteMaskCombineProgram(uint32_t) {
  return std::string(R"(!!ARBfp1.0
TEMP tiles, earlier;
TEX tiles, fragment.texcoord[0], texture[0], 2D;
TEX earlier, fragment.texcoord[1], texture[1], 2D;
MAX earlier, earlier.x, earlier.w;
MAX result.color, tiles.w, earlier;
END)");
}

}  // namespace vek
