// How long the GPU model takes for a fill and a clear on one worker, as a multiple of a plain scalar loop in the same
// run, how its time grows with pixels and with triangles, and how much of it eight workers take. Each figure is the
// median of ratios of runs made in turn, so that one run of the program gives a figure that holds.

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
double Seconds(Work& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// How long `measured` takes as a multiple of `baseline`: the two run in turn, each pair of runs gives one ratio, and
/// the median of the ratios is the figure, so that a change of the machine's pace during the run falls on both and a
/// pair that another process disturbed does not count. The order within a pair alternates, and a first pair warms
/// both up unseen.
template <class Baseline, class Measured>
double PairedRatio(Baseline&& baseline, Measured&& measured, double* baselineSeconds = nullptr) {
  constexpr int kPairs = 15;
  Seconds(baseline);
  Seconds(measured);
  std::vector<double> ratios, baselines;
  for (int pair = 0; pair < kPairs; ++pair) {
    double base = 0, time = 0;
    if (pair % 2 == 0) {
      base = Seconds(baseline);
      time = Seconds(measured);
    } else {
      time = Seconds(measured);
      base = Seconds(baseline);
    }
    ratios.push_back(time / base);
    baselines.push_back(base);
  }
  const auto median = [](std::vector<double>& values) {
    std::ranges::nth_element(values, values.begin() + values.size() / 2);
    return values[values.size() / 2];
  };
  if (baselineSeconds != nullptr) *baselineSeconds = median(baselines);
  return median(ratios);
}

/// A bilinear textured, depth-tested, blended fill.
[[gnu::noinline]] void ScalarFill(int side, const uint32_t* texels, uint32_t* colors, uint32_t* depths) {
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
      result |= static_cast<uint32_t>(mix(channel(colors[i], c), source[c], source[3] / 255) + 0.5f) << 8 * c;
    colors[i] = result;
  }
}

/// A rig whose targets are cleared, or filled with a textured, blended and depth-tested quad in `cellsAcross` x
/// `cellsAcross` cells, each time it runs.
class ModelScene {
 public:
  enum class Work { Clear, Fill };

  ModelScene(Work work, int side, int cellsAcross, const std::vector<uint32_t>& texels, unsigned workers = 1,
             const RigChip& chip = {})
      : rig_(chip), work_(work) {
    rig_.gpu.setWorkerCount(workers);
    const hw::RenderStateEntries& state = rig_.layer.state;
    rig_.makeTargets(side, side);
    state.setDepthTestEnable(rig_.context, true);
    // A clear passes the depth test wherever it lies, whatever function a chip starts with.
    state.setDepthFunc(rig_.context, hw::HwCompare::Always);
    // Cleared to the far depth, the fill's quad passes its test and is blended at every pixel each time.
    rig_.fillTarget({0, 0, 0, 1}, 1);
    rig_.submit();
    if (work == Work::Clear) return;
    const hw::SurfaceDescription texture = rig_.makeSurface({.width = kTextureSide, .height = kTextureSide});
    rig_.write(texture, std::as_bytes(std::span(texels)));
    rig_.bindTexture(texture, {.minFilter = hw::HwMinFilter::Linear});
    using enum hw::HwBlendFactor;
    state.setDepthFunc(rig_.context, hw::HwCompare::LessEqual);
    state.setBlendFunc(rig_.context, SrcAlpha, OneMinusSrcAlpha, SrcAlpha, OneMinusSrcAlpha);
    state.setBlendEnable(rig_.context, true);
    for (int cell = 0; cell < cellsAcross * cellsAcross; ++cell) {
      for (int corner : {0, 1, 3, 2}) {
        const float x = static_cast<float>(cell % cellsAcross + corner % 2) / static_cast<float>(cellsAcross);
        const float y = static_cast<float>(cell / cellsAcross + corner / 2) / static_cast<float>(cellsAcross);
        quads_.push_back({{2 * x - 1, 2 * y - 1, 0, 1}, {x, y, 0, 1}});
      }
    }
    rig_.setVertices(quads_);
  }

  ~ModelScene() {
    // A draw that faulted did not do the work that is timed.
    if (rig_.faults.count() != 0) std::printf("the model faulted: %s\n", rig_.faults.messages().front().c_str());
  }

  void operator()() {
    if (work_ == Work::Clear)
      rig_.fillTarget({0, 0, 0, 1}, 1);
    else
      rig_.layer.draw.drawAuto(rig_.context, hw::HwPrimitive::Quads, static_cast<uint32_t>(quads_.size()), false, 1);
    rig_.submit();
  }

 private:
  DrawRig rig_;
  Work work_;
  std::vector<RigVertex> quads_;
};

}  // namespace
}  // namespace vek::test

int main() {
  using namespace vek::test;
  using Work = ModelScene::Work;
  constexpr int kSide = 512;
  std::vector<uint32_t> texels(kTextureSide * kTextureSide);
  std::ranges::generate(texels, std::mt19937());
  std::vector<uint32_t> colors(kSide * kSide);
  std::vector<uint32_t> depths(kSide * kSide, 0xFFFFFF);
  const auto baseline = [&] { ScalarFill(kSide, texels.data(), colors.data(), depths.data()); };

  double baselineSeconds = 0;
  ModelScene fill(Work::Fill, kSide, 1, texels);
  const double fillRatio = PairedRatio(baseline, fill, &baselineSeconds);
  std::printf("baseline               %6.1f ns a pixel\n", 1e9 * baselineSeconds / (kSide * kSide));
  std::printf("fill                   %6.2f x baseline (aim: 2)\n", fillRatio);
  ModelScene clear(Work::Clear, kSide, 1, texels);
  std::printf("colour and depth clear %6.2f x baseline (aim: 0.5)\n", PairedRatio(baseline, clear));
  for (const vek::ChipFamily family : {4u, 10u}) {
    const RigChip chip{.family = family, .revision = 0};
    ModelScene vornFill(Work::Fill, kSide, 1, texels, 1, chip);
    std::printf("Vorn %2u fill           %6.2f x baseline (aim: 8)\n", family, PairedRatio(baseline, vornFill));
    ModelScene vornClear(Work::Clear, kSide, 1, texels, 1, chip);
    std::printf("Vorn %2u clear          %6.2f x baseline (aim: 1)\n", family, PairedRatio(baseline, vornClear));
  }
  {
    ModelScene large(Work::Fill, 2 * kSide, 1, texels);
    std::printf("4 x pixels             %6.2f x time\n", PairedRatio(fill, large));
  }
  {
    ModelScene small(Work::Fill, kSide / 2, 128, texels);
    ModelScene smaller(Work::Fill, kSide, 256, texels);
    std::printf("4 x small triangles    %6.2f x time\n", PairedRatio(small, smaller));
  }
  constexpr int kLargeSide = 1024;
  constexpr unsigned kWorkers = 8;
  ModelScene alone(Work::Fill, kLargeSide, 1, texels);
  ModelScene shared(Work::Fill, kLargeSide, 1, texels, kWorkers);
  std::printf("%u workers, %d x %d  %6.2f x one worker's time (aim: 0.2)\n", kWorkers, kLargeSide, kLargeSide,
              PairedRatio(alone, shared));
}
