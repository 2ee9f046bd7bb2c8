#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_geometry.h"
#include "vek/window.h"

/// The in-memory desktop: monitors, windows and device contexts. Every function may be called from any thread.
/// Handles fit in 32 bits and are never reused, so a stale one just fails.
namespace vek::platform {

struct Monitor {
  Rect bounds;
  int bitsPerPixel = 32;
  std::string deviceName;
  int adapter = 0;  ///< Which adapter of the display driver scans it out.
};

/// The monitors, the primary one first. Until `SetMonitors` is called there is one of 1280 x 1024.
std::vector<Monitor> Monitors();

/// Plugs in other monitors. Must come before the driver is loaded; an empty list is ignored.
void SetMonitors(std::vector<Monitor> monitors);

enum class MonitorFallback { Primary, Nearest };
Monitor MonitorFromPoint(Point point, MonitorFallback fallback);

struct WindowInfo {
  std::string className;
  Rect client;  ///< In desktop coordinates.
  bool transparent = false;
  bool minimized = false;
};

/// The new window becomes the foreground window and the calling thread's active one.
HWND CreateWindow(WindowInfo info);
bool MoveWindow(HWND window, Rect client);
bool MinimizeWindow(HWND window, bool minimized);
bool DestroyWindow(HWND window);
std::optional<WindowInfo> GetWindowInfo(HWND window);

HWND GetActiveWindow();
HWND GetForegroundWindow();
bool SetForegroundWindow(HWND window);

/// Grows with every change of the monitors, a window, the foreground or the DCs, and is read without the desktop's
/// lock: whoever remembers what it asked of the desktop may keep the answer while the count stays.
uint64_t DesktopChangeCount();
/// The count itself, for a caller that looks at it on every draw and so keeps its address.
const std::atomic<uint64_t>& DesktopChangeCounter();

/// A window's handle as escape requests carry it.
inline uint32_t WindowNumber(HWND window) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)); }
inline HWND WindowFromNumber(uint32_t number) { return reinterpret_cast<HWND>(uintptr_t{number}); }

/// The window's own DC, which lives as long as the window; for no window, the screen's.
HDC GetWindowDc(HWND window);

/// The device name that stands for the primary monitor.
inline constexpr std::string_view kDisplayDevice = "DISPLAY";

/// A new DC without a window, for `kDisplayDevice` or a monitor's device name; null for any other name.
HDC CreateDc(std::string_view deviceName = kDisplayDevice);
bool DeleteDc(HDC dc);

/// A DC from `CreateDc` that is deleted with its owner.
class OwnedDc {
 public:
  OwnedDc() = default;
  explicit OwnedDc(std::string_view deviceName) : dc_(CreateDc(deviceName)) {}
  OwnedDc(OwnedDc&& other) noexcept { std::swap(dc_, other.dc_); }
  OwnedDc& operator=(OwnedDc&& other) noexcept {
    std::swap(dc_, other.dc_);
    return *this;
  }
  ~OwnedDc() {
    if (dc_) DeleteDc(dc_);
  }

  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HDC dc_ = nullptr;
};

HWND WindowFromDc(HDC dc);

/// The monitor that a DC draws on: for a window, the one nearest to its client origin. Nothing for a stale DC.
std::optional<Monitor> MonitorOfDc(HDC dc);

/// The adapter that scans out the DC's monitor, as `MonitorOfDc` gives it. A thread that asks again about the same DC
/// while the desktop has not changed takes no lock: every escape asks it.
std::optional<int> AdapterOfDc(HDC dc);

/// Whether the window's client area reaches a monitor that an adapter other than `adapter` scans out; false for a
/// minimised window or none. Like `AdapterOfDc`, a thread that asks again while the desktop has not changed takes no
/// lock.
bool ReachesAnotherAdapter(HWND window, int adapter);

/// Where the DC's (0, 0) lies on the desktop.
std::optional<Point> GetDcOrigin(HDC dc);

/// The pixel format that was set on the DC, or 0.
int GetDcPixelFormat(HDC dc);

/// Records the DC's pixel format. It is set once: a different second one is refused.
bool SetDcPixelFormat(HDC dc, int format);

}  // namespace vek::platform
