/*
 * Copies pixels between callers and the monitors' adapters, and keeps the count of vertical
 * blanks. Both copy directions split an image in desktop coordinates into one share per monitor,
 * which the registered display driver reads or writes. Blanks follow the performance counter until
 * the first StepVerticalBlank; from then on the count moves only by steps. A hold stops threads in
 * WaitForVerticalBlank, whichever of the two drives the count.
 */
#include "platform/screen.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/display_driver.h"

namespace vek::platform {
namespace {

/// Calls `visit` (adapter, area on the monitor, index of its first pixel) for each monitor's share of `visible`,
/// which is a portion of the image that covers `image`.
template <class Visit>
void ForEachMonitorShare(const Rect& image, const Rect& visible, Visit visit) {
  for (const Monitor& monitor : Monitors()) {
    const Rect share = visible.intersection(monitor.bounds);
    if (share.empty()) continue;
    // With a monitor at x 1920 and an image from x 1900 to 2000, the share runs from 0 to 80 on
    // the monitor and its first pixel has index 20.
    const auto [x, y] = monitor.bounds.origin();
    visit(monitor.adapter, Rect{share.left - x, share.top - y, share.right - x, share.bottom - y},
          size_t(share.top - image.top) * size_t(image.width()) + size_t(share.left - image.left));
  }
}

size_t PixelCount(const Rect& area) { return area.empty() ? 0 : size_t(area.width()) * size_t(area.height()); }

/// The area of the desktop that drawing on the DC can reach.
std::optional<Rect> DrawableArea(HDC dc) {
  // A minimized window gives an empty area rather than nothing, so drawing on it is no error.
  if (const auto window = GetWindowInfo(WindowFromDc(dc))) return window->minimized ? Rect{} : window->client;
  if (const auto monitor = MonitorOfDc(dc)) return monitor->bounds;
  return std::nullopt;
}

// WaitForVerticalBlank takes these ticks as nanoseconds, which needs a counter of a billion ticks
// a second; a blank then lasts 16,666,666.
constexpr int64_t kTicksPerBlank = GetPerformanceFrequency() / 60;
constexpr int64_t kOnRealClock = -1;
constinit std::atomic<int64_t> steppedBlanks = kOnRealClock;

struct BlankHold {
  std::mutex mutex;
  std::condition_variable released;
  bool held = false;
  int waiting = 0;
};
// Mirrors `held`, so that a wait takes no lock while nothing is held.
constinit std::atomic<bool> blanksHeld = false;

BlankHold& Hold() {
  static BlankHold& hold = *new BlankHold;
  return hold;
}

void AwaitRelease() {
  BlankHold& hold = Hold();
  std::unique_lock lock(hold.mutex);
  ++hold.waiting;
  // The wait gives up the mutex, so others can read `waiting` meanwhile. Testing `held` under the
  // mutex catches a release that came just before.
  hold.released.wait(lock, [&] { return !hold.held; });
  --hold.waiting;
}

}  // namespace

bool ReadScreenPixels(Rect area, std::span<uint32_t> pixels) {
  DisplayDriver* driver = RegisteredDisplayDriver();
  if (!driver || pixels.size() < PixelCount(area)) return false;
  // Parts of the area that lie on no monitor get no pixels from the driver and stay zero.
  std::fill_n(pixels.begin(), PixelCount(area), 0u);
  ForEachMonitorShare(area, area, [&](int adapter, Rect share, size_t first) {
    driver->readScreen(adapter, share, &pixels[first], size_t(area.width()));
  });
  return true;
}

// The buffer must have room for four bytes per pixel of the client area.
bool ReadWindowPixels(HWND window, uint8_t* rgba) {
  const auto info = GetWindowInfo(window);
  if (!info || !rgba) return false;
  std::vector<uint32_t> pixels(PixelCount(info->client));
  if (!ReadScreenPixels(info->client, pixels)) return false;
  for (const uint32_t pixel : pixels)
    for (const int shift : {16, 8, 0, 24}) *rgba++ = static_cast<uint8_t>(pixel >> shift);
  return true;
}

bool SetDibitsToDevice(HDC dc, Rect area, const uint32_t* pixels, int stride) {
  DisplayDriver* driver = RegisteredDisplayDriver();
  const auto drawable = DrawableArea(dc);
  if (!driver || !drawable || !pixels || stride < area.width()) return false;
  if (area.empty()) return true;

  std::vector<uint32_t> topDown;
  topDown.reserve(PixelCount(area));
  // The source's first row is the bottom one, so rows are copied from the last to the first,
  // leaving out the padding between width and stride.
  for (int row = area.height() - 1; row >= 0; --row) {
    const uint32_t* first = pixels + size_t(row) * size_t(stride);
    topDown.insert(topDown.end(), first, first + area.width());
  }
  const auto [x, y] = drawable->origin();
  const Rect image{area.left + x, area.top + y, area.right + x, area.bottom + y};
  // Clipping leaves the index counted from the whole image: if its left edge lies 10 pixels
  // outside the drawable area, the first visible pixel of the top row is number 10.
  ForEachMonitorShare(image, image.intersection(*drawable), [&](int adapter, Rect share, size_t first) {
    driver->writeScreen(adapter, share, &topDown[first], size_t(area.width()));
  });
  return true;
}

uint32_t VerticalBlankCount() {
  const int64_t stepped = steppedBlanks;
  return static_cast<uint32_t>(stepped == kOnRealClock ? ReadPerformanceCounter() / kTicksPerBlank : stepped);
}

void StepVerticalBlank(uint32_t blanks) {
  int64_t expected = kOnRealClock;
  // The first step freezes the clock's count, and later ones find a count already there: at 500, a
  // step of 1 gives 501.
  steppedBlanks.compare_exchange_strong(expected, VerticalBlankCount());
  steppedBlanks += blanks;
}

void WaitForVerticalBlank() {
  if (blanksHeld.load(std::memory_order_acquire)) AwaitRelease();
  // In stepped mode the wait itself moves the count on instead of sleeping.
  if (steppedBlanks != kOnRealClock) return StepVerticalBlank(1);
  std::this_thread::sleep_for(std::chrono::nanoseconds(kTicksPerBlank - ReadPerformanceCounter() % kTicksPerBlank));
}

void HoldVerticalBlanks(bool hold) {
  BlankHold& blanks = Hold();
  {
    // Changing `held` under the mutex keeps a thread from missing the release between its test and
    // its sleep.
    const std::lock_guard lock(blanks.mutex);
    blanks.held = hold;
    blanksHeld.store(hold, std::memory_order_release);
  }
  if (!hold) blanks.released.notify_all();
}

// Counts threads stopped by a hold, not those sleeping until the next blank.
int ThreadsAwaitingHeldBlank() {
  BlankHold& hold = Hold();
  const std::lock_guard lock(hold.mutex);
  return hold.waiting;
}

}  // namespace vek::platform
