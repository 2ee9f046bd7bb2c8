#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "draw_rig.h"

namespace vek::test {

/// A Yolt chip, and Vorn chips of the three pixel-unit classes, for the tables that every generation must meet.
inline const RigChip kRigChips[] = {
    {.family = 19}, {.family = 0, .revision = 0}, {.family = 4, .revision = 0}, {.family = 10, .revision = 0}};
inline std::string RigChipName(const testing::TestParamInfo<RigChip>& info) {
  return (IsVornFamily(info.param.family) ? "Vorn" : "Yolt") + std::to_string(info.param.family);
}

inline constexpr Color kClear{0, 0, 0, 0};
inline constexpr Color kWhite{1, 1, 1, 1};

/// Compares the bound RGBA8 target, or another, with `expected(x, y)`, to within `tolerance` steps.
template <class Expected>
testing::AssertionResult Shows(DrawRig& rig, const hw::SurfaceDescription& surface, Expected expected,
                               float tolerance = 1) {
  const std::vector<uint32_t> pixels = rig.read(surface);
  if (rig.faults.count() != 0) return testing::AssertionFailure() << rig.faults.messages()[0];
  for (uint32_t i = 0; i < pixels.size(); ++i) {
    const int x = static_cast<int>(i % surface.width);
    const int y = static_cast<int>(i / surface.width);
    const Color color = expected(x, y);
    for (int c = 0; c < 4; ++c) {
      const auto got = static_cast<float>(pixels[i] >> 8 * c & 0xFF);
      const float wanted = std::clamp(color[c], 0.0f, 1.0f) * 255;
      if (std::abs(got - wanted) > tolerance)
        return testing::AssertionFailure()
               << "channel " << c << " at " << x << ", " << y << " is " << got << ", not " << wanted;
    }
  }
  return testing::AssertionSuccess();
}

template <class Expected>
testing::AssertionResult Shows(DrawRig& rig, Expected expected, float tolerance = 1) {
  return Shows(rig, rig.targets.color.targets[0].surface, expected, tolerance);
}

inline testing::AssertionResult ShowsOnly(DrawRig& rig, const Color& color, float tolerance = 1) {
  return Shows(
      rig, [&](int, int) { return color; }, tolerance);
}

/// White where `covered(x, y)`, and nothing elsewhere.
template <class Covered>
testing::AssertionResult Covers(DrawRig& rig, Covered covered) {
  return Shows(rig, [&](int x, int y) { return covered(x, y) ? kWhite : kClear; });
}

}  // namespace vek::test
