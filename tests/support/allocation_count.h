#pragma once

#include <cstdint>

namespace vek::test {

/// How many allocations the program has made so far, for a test that shows that some work makes none. A program
/// that links this has its allocations counted and served as usual.
uint64_t AllocationCount();

/// Whether `AllocationCount` sees every allocation: every malloc, calloc and realloc, and with them every new. GCC's
/// sanitizers bring their own malloc, and then only the news are counted.
bool CountsEveryAllocation();

/// The size of the largest allocation since the last call, in bytes.
uint64_t TakeLargestAllocation();

}  // namespace vek::test
