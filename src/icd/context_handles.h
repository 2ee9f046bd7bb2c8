#pragma once

#include <deque>
#include <map>

#include "vek/wgl.h"
#include "wp/object.h"

namespace vek::wp {
class WpDisplay;
}  // namespace vek::wp

namespace vek::icd {

/// The application's contexts. The runtime names them to the driver by id, but the WGL extension functions get the
/// runtime's own handles from the application, so those are predicted here: generation << 16 | slot, with freed slots
/// reused oldest first.
class ContextHandles {
 public:
  void add(wp::WpHandle id, wp::WpDisplay& display);
  void remove(wp::WpHandle id);

  /// Null and 0 for what is not a living context.
  wp::WpDisplay* displayOf(wp::WpHandle id) const;
  wp::WpHandle idOf(HGLRC context) const;

 private:
  struct Entry {
    uint32_t runtimeHandle;
    wp::WpDisplay* display;
  };

  std::map<wp::WpHandle, Entry> contexts_;
  std::deque<uint32_t> freedHandles_;
};

}  // namespace vek::icd
