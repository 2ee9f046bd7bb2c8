#pragma once

#include <span>

namespace vek::test {

/// An adapter and settings that every test of tests/gl/ runs on, as roads.txt lists them.
struct Road {
  const char* name;
  /// As `VEK_ADAPTER` takes it.
  const char* adapter;
  /// Elements of the section OpenGL:Private of vekogl.conf, which go before a test's own.
  const char* settings;
};

/// Every road, the default one first.
std::span<const Road> Roads();

/// The road that VEK_TEST_ROAD names, or the default one where it is unset. A name that no road has ends the program:
/// its tests would run on a road that nobody asked for.
const Road& CurrentRoad();

}  // namespace vek::test
