// How long the GPU model takes for a fill and a clear on one worker, as a multiple of a plain scalar loop in the same
// run, how its time grows with pixels and with triangles, and how much of it eight workers take.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

#include "draw_rig.h"

namespace vek::test {
namespace {

constexpr int kTextureSide = 256;

template <class Work>
double BestSeconds(Work work) {
  double best = HUGE_VAL;
  for (int round = 0; round < 7; ++round) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

/// A bilinear textured, depth-tested, blended fill.
[[gnu::noinline]] void ScalarFill(int side, const uint32_t* texels, uint32_t* colours, uint32_t* depths) {
  const auto channel = [](uint32_t word, int c) { return static_cast<float>(word >> 8 * c & 0xFF); };
  const auto mix = [](float a, float b, float weight) { return a + (b - a) * weight; };
  const auto texel = [&](int s, int t) {
    return texels[(t & (kTextureSide - 1)) * kTextureSide + (s & (kTextureSide - 1))];
  };
  for (int i = 0; i < side * side; ++i) {
    if (0x800000 > depths[i]) continue;
    depths[i] = 0x800000;
    const float u =
        (static_cast<float>(i % side) + 0.5f) * kTextureSide / static_cast<float>(side) + kTextureSide - 0.5f;
    const float v =
        (static_cast<float>(i / side) + 0.5f) * kTextureSide / static_cast<float>(side) + kTextureSide - 0.5f;
    const int s = static_cast<int>(u);
    const int t = static_cast<int>(v);
    float source[4];
    for (int c = 0; c < 4; ++c) {
      const auto row = [&](int y) {
        return mix(channel(texel(s, y), c), channel(texel(s + 1, y), c), u - static_cast<float>(s));
      };
      source[c] = mix(row(t), row(t + 1), v - static_cast<float>(t));
    }
    uint32_t result = 0;
    for (int c = 0; c < 4; ++c)
      result |= static_cast<uint32_t>(mix(channel(colours[i], c), source[c], source[3] / 255) + 0.5f) << 8 * c;
    colours[i] = result;
  }
}

struct Times {
  double clear, fill;
};

Times MeasureModel(int side, int cellsAcross, const std::vector<uint32_t>& texels, unsigned workers = 1,
                   const RigChip& chip = {}) {
  DrawRig rig(chip);
  rig.gpu.setWorkerCount(workers);
  const RenderStateEntries& state = rig.layer.state;
  rig.makeTargets(side, side);
  state.setDepthTestEnable(rig.context, true);
  const double clear = BestSeconds([&] {
    rig.fillTarget({0, 0, 0, 1}, 1);
    rig.submit();
  });

  const SurfaceDescription texture = rig.makeSurface({.width = kTextureSide, .height = kTextureSide});
  rig.write(texture, std::as_bytes(std::span(texels)));
  rig.bindTexture(texture, {.minFilter = HwMinFilter::Linear});
  using enum HwBlendFactor;
  state.setDepthFunc(rig.context, HwCompare::LessEqual);
  state.setBlendFunc(rig.context, SrcAlpha, OneMinusSrcAlpha, SrcAlpha, OneMinusSrcAlpha);
  state.setBlendEnable(rig.context, true);
  std::vector<RigVertex> quads;
  for (int cell = 0; cell < cellsAcross * cellsAcross; ++cell) {
    for (int corner : {0, 1, 3, 2}) {
      const float x = static_cast<float>(cell % cellsAcross + corner % 2) / static_cast<float>(cellsAcross);
      const float y = static_cast<float>(cell / cellsAcross + corner / 2) / static_cast<float>(cellsAcross);
      quads.push_back({{2 * x - 1, 2 * y - 1, 0, 1}, {x, y, 0, 1}});
    }
  }
  rig.setVertices(quads);
  const double fill = BestSeconds([&] {
    rig.layer.draw.drawAuto(rig.context, HwPrimitive::Quads, static_cast<uint32_t>(quads.size()), false, 1);
    rig.submit();
  });
  // A draw that faulted did not do the work that is timed.
  if (rig.faults.count() != 0) std::printf("the model faulted: %s\n", rig.faults.messages().front().c_str());
  return {clear, fill};
}

}  // namespace
}  // namespace vek::test

int main() {
  using namespace vek::test;
  constexpr int kSide = 512;
  std::vector<uint32_t> texels(kTextureSide * kTextureSide);
  std::ranges::generate(texels, std::mt19937());
  std::vector<uint32_t> colours(kSide * kSide);
  std::vector<uint32_t> depths(kSide * kSide, 0xFFFFFF);
  const double baseline = BestSeconds([&] { ScalarFill(kSide, texels.data(), colours.data(), depths.data()); });

  const Times model = MeasureModel(kSide, 1, texels);
  std::printf("baseline               %6.1f ns a pixel\n", 1e9 * baseline / (kSide * kSide));
  std::printf("fill                   %6.2f x baseline (aim: 2)\n", model.fill / baseline);
  std::printf("colour and depth clear %6.2f x baseline (aim: 0.5)\n", model.clear / baseline);
  for (const vek::ChipFamily family : {4u, 10u}) {
    const Times vorn = MeasureModel(kSide, 1, texels, 1, {.family = family, .revision = 0});
    std::printf("Vorn %2u fill           %6.2f x baseline (aim: 8)\n", family, vorn.fill / baseline);
    std::printf("Vorn %2u clear          %6.2f x baseline (aim: 1)\n", family, vorn.clear / baseline);
  }
  std::printf("4 x pixels             %6.2f x time\n", MeasureModel(2 * kSide, 1, texels).fill / model.fill);
  std::printf("4 x small triangles    %6.2f x time\n",
              MeasureModel(kSide, 256, texels).fill / MeasureModel(kSide / 2, 128, texels).fill);
  constexpr int kLargeSide = 1024;
  constexpr unsigned kWorkers = 8;
  std::printf("%u workers, %d x %d  %6.2f x one worker's time (aim: 0.2)\n", kWorkers, kLargeSide, kLargeSide,
              MeasureModel(kLargeSide, 1, texels, kWorkers).fill / MeasureModel(kLargeSide, 1, texels).fill);
}
