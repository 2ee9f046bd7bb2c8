/*
 * Keeps one in-memory desktop of monitors, windows and device contexts behind a single mutex.
 * Public functions reach it through `LockedDesktop`, look handles up in its maps and return
 * copies, so nothing they hand out points into it, apart from the change counter. Moving,
 * minimising and destroying a window go through `ChangeWindow`, which unlocks before it calls the
 * display driver. `AdapterOfDc` and `ReachesAnotherAdapter` compare the change count with a
 * per-thread answer to skip the lock.
 */
#include "platform/desktop.h"

#include <atomic>
#include <map>
#include <mutex>

#include "base/text.h"
#include "platform/display_driver.h"
#include "platform/lasting.h"

namespace vek::platform {
namespace {

struct Window {
  WindowInfo info;
  HDC dc = nullptr;
};

struct DeviceContext {
  HWND window = nullptr;
  size_t monitor = 0;  ///< Only without a window.
  int pixelFormat = 0;
};

// The bounds must not be empty, as `clamp` needs left <= right - 1; `SetMonitors` drops empty
// ones. The right edge lies outside, so for bounds 0 to 1280 an x of 1300 clamps to 1279 and gives
// dx = 21.
int64_t SquaredDistance(const Rect& bounds, Point point) {
  const int64_t dx = int64_t{point.x} - std::clamp(point.x, bounds.left, bounds.right - 1);
  const int64_t dy = int64_t{point.y} - std::clamp(point.y, bounds.top, bounds.bottom - 1);
  return dx * dx + dy * dy;
}

struct Desktop {
  std::mutex mutex;
  std::vector<Monitor> monitors = {{.bounds = {0, 0, 1280, 1024}, .deviceName = "\\\\.\\DISPLAY1"}};
  std::map<HWND, Window> windows;
  std::map<HDC, DeviceContext> dcs;
  HWND foreground = nullptr;
  uintptr_t lastHandle = 0x10000;
  // `addDc` uses `dcs` and `lastHandle`, so both must be declared above this. The screen's DC thus
  // gets the first handle, 0x10001.
  HDC screenDc = addDc({});

  template <class Handle>
  Handle newHandle() {
    return reinterpret_cast<Handle>(++lastHandle);
  }

  HDC addDc(DeviceContext dc) { return dcs.emplace(newHandle<HDC>(), dc).first->first; }

  Window* find(HWND window) {
    const auto found = windows.find(window);
    return found == windows.end() ? nullptr : &found->second;
  }

  DeviceContext* find(HDC dc) {
    const auto found = dcs.find(dc);
    return found == dcs.end() ? nullptr : &found->second;
  }

  const Monitor& nearestMonitor(Point point) const {
    // On a tie the monitor listed first wins.
    return *std::min_element(monitors.begin(), monitors.end(), [&](const Monitor& a, const Monitor& b) {
      return SquaredDistance(a.bounds, point) < SquaredDistance(b.bounds, point);
    });
  }

  const Monitor& monitorOf(const DeviceContext& dc) {
    // The window is found without a check: `DestroyWindow` erases a window and its DC under one
    // lock, so a DC never names a dead window.
    if (dc.window) return nearestMonitor(find(dc.window)->info.client.origin());
    // `SetMonitors` may have shortened the list since the DC was made; an index past its end falls
    // back to the primary monitor.
    return monitors[dc.monitor < monitors.size() ? dc.monitor : 0];
  }

  /// Counted under the lock after each change of the monitors, the windows, the foreground or the DCs. It is read
  /// without the lock, and lies on a line of its own, which only those changes write.
  alignas(64) std::atomic<uint64_t> changes = 0;
  void changed() { changes.fetch_add(1, std::memory_order_release); }
};

/// The desktop, locked for as long as this lives.
class LockedDesktop {
 public:
  Desktop* operator->() const { return &desktop_; }

 private:
  Desktop& desktop_ = Lasting<Desktop>();
  // Declared after `desktop_`, whose mutex it takes. The mutex is not recursive, so a thread must
  // not create a second `LockedDesktop` while it holds one.
  std::lock_guard<std::mutex> lock_{desktop_.mutex};
};

thread_local HWND activeWindow = nullptr;

/// Keeps every size and distance on the desktop far from overflow.
bool IsValidClientArea(const Rect& client) {
  // Edges stay within 16,777,216 of the origin, so a width or height is at most 33,554,432 and
  // fits in an int. Empty areas pass, reversed ones do not.
  constexpr int kLimit = 1 << 24;
  return client.left >= -kLimit && client.top >= -kLimit && client.right <= kLimit && client.bottom <= kLimit &&
         client.right >= client.left && client.bottom >= client.top;
}

/// Changes a window, then tells the display driver, which may ask the desktop about it.
template <class Change>
bool ChangeWindow(HWND handle, Change change) {
  {
    LockedDesktop desktop;
    Window* window = desktop->find(handle);
    if (!window) return false;
    change(desktop, *window);
    desktop->changed();
  }
  // Outside the lock, since a driver that calls `GetWindowInfo` here would otherwise wait for the
  // mutex its own thread holds. After `DestroyWindow` that call finds nothing.
  if (DisplayDriver* driver = RegisteredDisplayDriver()) driver->windowChanged(handle);
  return true;
}

}  // namespace

std::vector<Monitor> Monitors() { return LockedDesktop()->monitors; }

void SetMonitors(std::vector<Monitor> monitors) {
  std::erase_if(monitors, [](const Monitor& monitor) { return monitor.bounds.empty(); });
  if (monitors.empty()) return;
  LockedDesktop desktop;
  desktop->monitors = std::move(monitors);
  desktop->changed();
}

Monitor MonitorFromPoint(Point point, MonitorFallback fallback) {
  LockedDesktop desktop;
  const Monitor& nearest = desktop->nearestMonitor(point);
  // A monitor that contains the point has distance 0, so when the nearest one does not contain it,
  // none does and the primary stands in.
  return fallback == MonitorFallback::Nearest || nearest.bounds.contains(point) ? nearest : desktop->monitors.front();
}

HWND CreateWindow(WindowInfo info) {
  if (!IsValidClientArea(info.client)) return nullptr;
  LockedDesktop desktop;
  const auto window = desktop->newHandle<HWND>();
  desktop->windows[window] = {std::move(info), desktop->addDc({.window = window})};
  desktop->foreground = activeWindow = window;
  desktop->changed();
  return window;
}

bool MoveWindow(HWND window, Rect client) {
  return IsValidClientArea(client) && ChangeWindow(window, [&](LockedDesktop&, Window& w) { w.info.client = client; });
}

bool MinimizeWindow(HWND window, bool minimized) {
  return ChangeWindow(window, [&](LockedDesktop&, Window& w) { w.info.minimized = minimized; });
}

bool DestroyWindow(HWND window) {
  return ChangeWindow(window, [&](LockedDesktop& desktop, Window& w) {
    if (desktop->foreground == window) desktop->foreground = nullptr;
    // `w` lies in the map, so its DC must be erased before the window is. `activeWindow` may keep
    // the stale handle, in this thread or another, because `GetActiveWindow` looks it up first.
    desktop->dcs.erase(w.dc);
    desktop->windows.erase(window);
  });
}

std::optional<WindowInfo> GetWindowInfo(HWND handle) {
  LockedDesktop desktop;
  const Window* window = desktop->find(handle);
  return window ? std::optional(window->info) : std::nullopt;
}

HWND GetActiveWindow() { return LockedDesktop()->find(activeWindow) ? activeWindow : nullptr; }

HWND GetForegroundWindow() { return LockedDesktop()->foreground; }

bool SetForegroundWindow(HWND window) {
  LockedDesktop desktop;
  // Null passes, and clears both the foreground and this thread's active window.
  if (window && !desktop->find(window)) return false;
  desktop->foreground = activeWindow = window;
  desktop->changed();
  return true;
}

uint64_t DesktopChangeCount() { return DesktopChangeCounter().load(std::memory_order_acquire); }
const std::atomic<uint64_t>& DesktopChangeCounter() { return Lasting<Desktop>().changes; }

HDC GetWindowDc(HWND handle) {
  LockedDesktop desktop;
  if (!handle) return desktop->screenDc;
  const Window* window = desktop->find(handle);
  return window ? window->dc : nullptr;
}

HDC CreateDc(std::string_view deviceName) {
  LockedDesktop desktop;
  desktop->changed();
  if (EqualsIgnoringCase(deviceName, kDisplayDevice)) return desktop->addDc({});
  // The DC stores the monitor's index, not its name, so after `SetMonitors` it stands for whatever
  // monitor then has that index.
  for (size_t i = 0; i < desktop->monitors.size(); ++i)
    if (EqualsIgnoringCase(deviceName, desktop->monitors[i].deviceName)) return desktop->addDc({.monitor = i});
  return nullptr;
}

bool DeleteDc(HDC handle) {
  LockedDesktop desktop;
  const DeviceContext* dc = desktop->find(handle);
  if (!dc || dc->window || handle == desktop->screenDc) return false;
  desktop->dcs.erase(handle);
  desktop->changed();
  return true;
}

HWND WindowFromDc(HDC handle) {
  LockedDesktop desktop;
  const DeviceContext* dc = desktop->find(handle);
  return dc ? dc->window : nullptr;
}

std::optional<Monitor> MonitorOfDc(HDC handle) {
  LockedDesktop desktop;
  const DeviceContext* dc = desktop->find(handle);
  return dc ? std::optional(desktop->monitorOf(*dc)) : std::nullopt;
}

std::optional<int> AdapterOfDc(HDC handle) {
  // Trivially destroyed, since the system may still send escapes while the thread ends.
  struct Answer {
    HDC dc = nullptr;
    uint64_t changes = 0;
    bool found = false;
    int adapter = 0;
  };
  constinit thread_local Answer last;
  const uint64_t changes = DesktopChangeCount();
  // Each thread remembers one answer, so alternating between two DCs takes the lock every time. A
  // failed lookup is remembered too.
  if (last.dc != handle || last.changes != changes || !handle) {
    // Counted before the answer is taken: a change in between makes the next call ask again.
    const std::optional<Monitor> monitor = MonitorOfDc(handle);
    last = {handle, changes, monitor.has_value(), monitor ? monitor->adapter : 0};
  }
  return last.found ? std::optional(last.adapter) : std::nullopt;
}

bool ReachesAnotherAdapter(HWND handle, int adapter) {
  struct Answer {
    HWND window = nullptr;
    int adapter = 0;
    uint64_t changes = 0;
    bool reaches = false;
  };
  constinit thread_local Answer last;
  const uint64_t changes = Lasting<Desktop>().changes.load(std::memory_order_acquire);
  if (handle && last.window == handle && last.adapter == adapter && last.changes == changes) return last.reaches;
  bool reaches = false;
  {
    LockedDesktop desktop;
    // With adapter 1 scanning out x from 1280 to 2560, a window from 1200 to 1400 in the same rows
    // overlaps it by 120 columns and so reaches beyond adapter 0. Edges that merely touch give an
    // empty intersection.
    if (const Window* window = desktop->find(handle); window && !window->info.minimized)
      for (const Monitor& monitor : desktop->monitors)
        reaches = reaches || (monitor.adapter != adapter && !monitor.bounds.intersection(window->info.client).empty());
  }
  last = {handle, adapter, changes, reaches};
  return reaches;
}

std::optional<Point> GetDcOrigin(HDC handle) {
  LockedDesktop desktop;
  const DeviceContext* dc = desktop->find(handle);
  if (!dc) return std::nullopt;
  return dc->window ? desktop->find(dc->window)->info.client.origin() : desktop->monitorOf(*dc).bounds.origin();
}

int GetDcPixelFormat(HDC handle) {
  LockedDesktop desktop;
  const DeviceContext* dc = desktop->find(handle);
  return dc ? dc->pixelFormat : 0;
}

bool SetDcPixelFormat(HDC handle, int format) {
  LockedDesktop desktop;
  DeviceContext* dc = desktop->find(handle);
  if (!dc || format <= 0) return false;
  // Zero means no format yet, so the first positive one sticks: after 3, setting 3 again succeeds
  // and 5 is refused.
  if (dc->pixelFormat == 0) dc->pixelFormat = format;
  return dc->pixelFormat == format;
}

}  // namespace vek::platform
