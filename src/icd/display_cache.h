#pragma once

#include <map>
#include <optional>

#include "platform/desktop.h"

namespace vek::config {
struct SettingsRecord;
}  // namespace vek::config

namespace vek::wp {
class WpDisplay;
}  // namespace vek::wp

namespace vek::icd {

/// Which display serves a DC. A window keeps the display of the monitor that it was first seen on.
class DisplayCache {
 public:
  /// Null when the adapter cannot be opened; that is not remembered.
  wp::WpDisplay* find(HDC dc, const config::SettingsRecord& settings);

  void enter(HDC dc, wp::WpDisplay& display);
  void forgetStaleHandles();

 private:
  /// The point of the desktop that chooses the monitor for every window of the process.
  struct SavedPosition {
    platform::Point point;
    platform::MonitorFallback fallback;
  };

  static std::optional<SavedPosition> LookUpSavedPosition(HDC dc, const config::SettingsRecord& settings);
  wp::WpDisplay* open(HDC dc) const;

  bool positionLooked_ = false;
  std::optional<SavedPosition> savedPosition_;
  std::map<HDC, wp::WpDisplay*> byDc_;
  std::map<HWND, wp::WpDisplay*> byWindow_;
};

}  // namespace vek::icd
