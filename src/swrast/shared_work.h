#pragma once

#include <functional>

namespace vek::swrast {

/// Runs `work(index)` on the calling thread as index 0 and on up to `threads - 1` others, each index once, and returns
/// when all are done. The calls take their pieces from a count that they share, so that a thread which the system
/// could not give, or which has not started by the time the calling thread is through, leaves its pieces to the
/// others. The other threads stay for the next call; a call made while they serve another starts threads of its own.
void ShareAmongThreads(unsigned threads, const std::function<void(unsigned)>& work);

}  // namespace vek::swrast
