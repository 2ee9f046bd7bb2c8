/*
 * Finds the display for a DC by trying the known DCs, then the known windows, and only then
 * opening one. The first call to find also settles, once for the process, whether a saved position
 * chooses the monitor. If there is one, open uses it for every window; otherwise the window's own
 * place decides.
 */
#include "icd/display_cache.h"

#include <algorithm>
#include <cstdio>

#include "config/application.h"
#include "config/settings.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "wp/platform.h"

namespace vek::icd {

using wp::WpDisplay;

namespace {

using platform::MonitorFallback;
using platform::RegistryType;

constexpr auto kHive = platform::RegistryHive::CurrentUser;
constexpr std::string_view kDesktopManagerKey = "Software\\VEK\\Quorvane2k";

/// Where the desktop manager last saw a window of this class, or else of this program.
std::optional<platform::Point> RememberedPosition(const std::string& className) {
  const auto enabled = platform::QueryRegistryValue(kHive, kDesktopManagerKey, "PositionMemory");
  if (!enabled || enabled->type != RegistryType::Dword || enabled->asDword() == 0u) return std::nullopt;

  const std::string memory = std::string(kDesktopManagerKey) + "\\Position Memory\\";
  std::string name = className;
  if (name.empty() || !platform::RegistryKeyExists(kHive, memory + name)) {
    name = platform::ExecutablePath();
    // A backslash separates the levels of a registry key, so a path can be a single key name only
    // with its slashes turned: C:\Apps\a.exe becomes C:/Apps/a.exe.
    std::replace(name.begin(), name.end(), '\\', '/');
  }
  const auto position = platform::QueryRegistryValue(kHive, memory + name, "LastPosition");
  platform::Point point;
  // Both numbers have to be read: "100,-20" gives a point, "100" gives none. The width of 9 keeps
  // each number within the range of an int.
  const bool read = position && position->type == RegistryType::Text &&
                    std::sscanf(position->asText().c_str(), "%9d,%9d", &point.x, &point.y) == 2;
  return read ? std::optional(point) : std::nullopt;
}

}  // namespace

std::optional<DisplayCache::SavedPosition> DisplayCache::LookUpSavedPosition(HDC dc,
                                                                             const config::SettingsRecord& settings) {
  const auto window = platform::GetWindowInfo(platform::WindowFromDc(dc));
  // Here the first window's origin serves the whole process, or 0,0 if the DC has no window, and
  // the registry is not asked.
  if ((settings.CapabilitiesEx2 & config::kCapsEx2MonitorOfFirstWindow) ||
      config::ApplicationId == config::Application::SewWhat)
    return SavedPosition{window ? window->client.origin() : platform::Point{}, MonitorFallback::Primary};
  const auto point = window ? RememberedPosition(window->className) : std::nullopt;
  return point ? std::optional(SavedPosition{*point, MonitorFallback::Nearest}) : std::nullopt;
}

WpDisplay* DisplayCache::open(HDC dc) const {
  std::optional<SavedPosition> position = savedPosition_;
  const auto window = platform::GetWindowInfo(platform::WindowFromDc(dc));
  if (!position && window) position = {window->client.origin(), MonitorFallback::Nearest};
  // With neither a saved position nor a window, there is no point to choose a monitor by.
  if (!position) return wp::GetWpDisplay(dc);
  const platform::OwnedDc monitor(platform::MonitorFromPoint(position->point, position->fallback).deviceName);
  return wp::GetWpDisplay(monitor ? monitor.get() : dc);
}

WpDisplay* DisplayCache::find(HDC dc, const config::SettingsRecord& settings) {
  // The flag is set even when the lookup finds nothing, so the registry is not searched again for
  // later DCs.
  if (!std::exchange(positionLooked_, true)) savedPosition_ = LookUpSavedPosition(dc, settings);
  if (const auto known = byDc_.find(dc); known != byDc_.end()) return known->second;
  const auto known = byWindow_.find(platform::WindowFromDc(dc));
  WpDisplay* display = known != byWindow_.end() ? known->second : open(dc);
  if (display) enter(dc, *display);
  return display;
}

void DisplayCache::enter(HDC dc, WpDisplay& display) {
  byDc_[dc] = &display;
  // A DC without a window is kept out of this map; otherwise all such DCs would share one entry
  // under null.
  if (const HWND window = platform::WindowFromDc(dc)) byWindow_[window] = &display;
}

// Windows reuses handle values, so an entry left behind could give a new window the display of an
// old one.
void DisplayCache::forgetStaleHandles() {
  std::erase_if(byDc_, [](const auto& entry) { return !platform::GetDcOrigin(entry.first); });
  std::erase_if(byWindow_, [](const auto& entry) { return !platform::GetWindowDc(entry.first); });
}

}  // namespace vek::icd
