/*
 * Prints a failed assertion's place and text to stderr, then aborts the process.
 */
#include "base/assert.h"

#include <cstdio>
#include <cstdlib>

namespace vek {

void AssertionFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace vek
