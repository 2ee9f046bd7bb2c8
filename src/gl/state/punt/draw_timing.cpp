/*
 * Holds the one timer that all contexts share; release and acquire make a timer's setup visible to
 * the threads that draw.
 */
#include "gl/state/punt/draw_timing.h"

#include <atomic>

namespace vek::gl {
namespace {

constinit std::atomic<DrawTimer*> gInstalledTimer{nullptr};

}  // namespace

void InstallDrawTimer(DrawTimer* timer) { gInstalledTimer.store(timer, std::memory_order_release); }

DrawTimer* InstalledDrawTimer() { return gInstalledTimer.load(std::memory_order_acquire); }

}  // namespace vek::gl
