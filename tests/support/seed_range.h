#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

namespace vek::test {

/// The seeds that a random test runs: VEK_TEST_FIRST_SEED and VEK_TEST_SEEDS ask for another or a longer run, so that
/// one long run can be shared out among processes.
struct SeedRange {
  explicit SeedRange(uint32_t count, uint32_t first = 0)
      : first(FromEnvironment("VEK_TEST_FIRST_SEED", first)),
        end(this->first + FromEnvironment("VEK_TEST_SEEDS", count)) {}

  static uint32_t FromEnvironment(const char* name, uint32_t otherwise) {
    const char* text = std::getenv(name);
    return text ? static_cast<uint32_t>(std::stoul(text)) : otherwise;
  }

  uint32_t first, end;
};

}  // namespace vek::test
