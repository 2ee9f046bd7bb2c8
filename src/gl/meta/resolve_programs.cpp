#include "gl/meta/resolve_programs.h"

#include <algorithm>
#include <cmath>

#include "il/builder.h"

namespace vek::gl {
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

// The pixel's coordinate is the rectangle's corner (p0.xy) plus the texture coordinate times its size (p0.zw). Its
// bits pick the word: bits 0 and 1 of x and of y its place among the first samples of its block of 4 x 4 pixels, bit 2
// of y and the rest of x the block in its band of eight rows, the rest of y the band. The word's index is then split
// into a column and a row of the view, which is 1 / p2.y words wide and 1 / p5.z rows high.
MetaSource WriteRawFetchProgram(uint32_t) {
  return std::string(R"(!!ARBfp1.0
PARAM x_y_w_h = program.local[0];
PARAM samples_xn_x4 = program.local[1];
PARAM mspitch_rcpPiPRawMSAAZ = program.local[2];
PARAM shift_x1_y1_msX = program.local[3];
PARAM c_rcp_2_4_8_16 = program.local[4];
PARAM c_2_32_rcpH1x = program.local[5];
PARAM c_epsilon = program.local[6];
TEMP coord, ms, pixelOffset_LSBs, x1_y1_x2, t;
TEMP x_frc, y_frc;
MAD coord.x, fragment.texcoord[0].x, x_y_w_h.b, x_y_w_h.x;
FLR coord.x, coord.x;
ADD coord.x, coord.x, c_epsilon.x;
MAD coord.y, fragment.texcoord[0].y, x_y_w_h.a, x_y_w_h.y;
FLR coord.y, coord.y;
ADD coord.y, coord.y, c_epsilon.x;
MUL x_frc.r, coord.x, c_rcp_2_4_8_16.x;
FRC x_frc.r, x_frc.r;
MUL x_frc.g, coord.x, c_rcp_2_4_8_16.y;
FRC x_frc.g, x_frc.g;
MUL y_frc.r, coord.y, c_rcp_2_4_8_16.x;
FRC y_frc.r, y_frc.r;
MUL y_frc.g, coord.y, c_rcp_2_4_8_16.y;
FRC y_frc.g, y_frc.g;
MUL y_frc.b, coord.y, c_rcp_2_4_8_16.z;
FRC y_frc.b, y_frc.b;
MUL ms.x, coord.x, c_rcp_2_4_8_16.y;
FLR ms.x, ms.x;
MUL ms.x, ms.x, c_2_32_rcpH1x.x;
SGE t.y, y_frc.b, c_rcp_2_4_8_16.x;
ADD ms.x, ms.x, t.y;
MUL ms.x, ms.x, samples_xn_x4.x;
MUL ms.y, coord.y, c_rcp_2_4_8_16.z;
FLR ms.y, ms.y;
SGE x1_y1_x2.x, x_frc.g, c_rcp_2_4_8_16.x;
SGE x1_y1_x2.y, y_frc.g, c_rcp_2_4_8_16.x;
MUL t.y, x1_y1_x2.y, shift_x1_y1_msX.y;
MAD pixelOffset_LSBs.x, x1_y1_x2.x, shift_x1_y1_msX.x, t.y;
SGE t.x, x_frc.r, c_rcp_2_4_8_16.x;
SGE t.y, y_frc.r, c_rcp_2_4_8_16.x;
MUL t.y, t.y, c_2_32_rcpH1x.x;
ADD pixelOffset_LSBs.x, pixelOffset_LSBs.x, t.x;
ADD pixelOffset_LSBs.x, pixelOffset_LSBs.x, t.y;
MAD pixelOffset_LSBs.y, ms.x, shift_x1_y1_msX.z, pixelOffset_LSBs.x;
ADD pixelOffset_LSBs.y, pixelOffset_LSBs.y, c_rcp_2_4_8_16.x;
MUL t.y, pixelOffset_LSBs.y, mspitch_rcpPiPRawMSAAZ.y;
FRC t.x, t.y;
MAD t.y, ms.y, samples_xn_x4.y, t.y;
FLR t.y, t.y;
ADD t.y, t.y, c_rcp_2_4_8_16.x;
MUL t.y, t.y, c_2_32_rcpH1x.z;
TEX result.color, t, texture[0], 2D;
END)");
}

}  // namespace vek::gl
