#pragma once

#include <map>
#include <optional>

#include "platform/desktop.h"

namespace vek {

class WpDisplay;
struct SettingsRecord;

/// Which display serves a DC. A window keeps the display of the monitor that it was first seen on.
class DisplayCache {
 public:
  /// Null when the adapter cannot be opened; that is not remembered.
  WpDisplay* find(HDC dc, const SettingsRecord& settings);

  void enter(HDC dc, WpDisplay& display);
  void forgetStaleHandles();

 private:
  /// The point of the desktop that chooses the monitor for every window of the process.
  struct SavedPosition {
    platform::Point point;
    platform::MonitorFallback fallback;
  };

  static std::optional<SavedPosition> LookUpSavedPosition(HDC dc, const SettingsRecord& settings);
  WpDisplay* open(HDC dc) const;

  bool positionLooked_ = false;
  std::optional<SavedPosition> savedPosition_;
  std::map<HDC, WpDisplay*> byDc_;
  std::map<HWND, WpDisplay*> byWindow_;
};

}  // namespace vek
