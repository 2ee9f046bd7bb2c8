/*
 * Picks the road at the first call and keeps it, so later changes to VEK_TEST_ROAD have no effect.
 */
#include "support/roads.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vek::test {

const Road& CurrentRoad() {
  static const Road& road = [&]() -> const Road& {
    const char* name = std::getenv("VEK_TEST_ROAD");
    // An empty value counts as unset.
    if (!name || !*name) return Roads().front();
    for (const Road& road : Roads())
      if (road.name == std::string_view(name)) return road;
    std::fprintf(stderr, "VEK_TEST_ROAD: there is no road %s in tests/support/roads.txt\n", name);
    std::exit(2);
  }();
  return road;
}

}  // namespace vek::test
