#pragma once

#include <system_error>
#include <thread>
#include <vector>

namespace vek::swrast {

/// Runs `work(index)` on the calling thread as index 0 and on `threads - 1` others, and returns when all are done. The
/// calls take their pieces from a count that they share, so that a thread which the system could not give leaves its
/// pieces to the others.
template <class Work>
void ShareAmongThreads(unsigned threads, Work work) {
  std::vector<std::jthread> helpers;
  try {
    for (unsigned index = 1; index < threads; ++index) helpers.emplace_back(work, index);
  } catch (const std::system_error&) {
  }
  work(0u);
}

}  // namespace vek::swrast
