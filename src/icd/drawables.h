#pragma once

#include <map>
#include <tuple>

#include "context/fwd.h"
#include "platform/desktop.h"
#include "wp/object.h"

namespace vek::wp {
class WpDisplay;
class WpSurfaceObject;
}  // namespace vek::wp

namespace vek::icd {

struct IcdGlobalRecord;

/// A surface of the window platform, and the DC through which the application first named it.
struct Drawable {
  wp::WpDisplay* display = nullptr;
  wp::WpHandle surface = 0;
  HDC dc = nullptr;

  /// Null when there is no surface, or none any more.
  wp::WpSurfaceObject* object() const;
  explicit operator bool() const { return surface != 0; }
};

struct PbufferRecord {
  platform::OwnedDc dc;
  /// As the application asked; the DC has format 1 in place of one that the system does not know.
  int format = 0;
};

struct BufferRegionRecord {
  Drawable drawable;
  uint32_t name = 0;
  /// The names of the contexts that can reach the region: those of the one that made it and of its share group. Under
  /// another context the same name is another region, or none.
  const context::ObjectNamespace* names = nullptr;
};

/// The surfaces behind the application's windows and pbuffers.
class Drawables {
 public:
  Drawable find(HDC dc, int layerPlane) const;
  /// The surface of a window's plane is made on first use, from the window's pixel format.
  Drawable findOrCreate(IcdGlobalRecord& icd, HDC dc, int layerPlane);
  void enter(int layerPlane, const Drawable& drawable);
  /// Destroys the surface too.
  bool destroy(HDC dc, int layerPlane);

  /// Destroys the surfaces of windows that are gone, and says whether there were any. Looks only when the desktop
  /// has changed since it last looked.
  bool sweep();

  HDC dcOf(wp::WpHandle surface) const;
  int pixelFormatOf(HDC dc) const;

  /// What the last make-current of any thread bound; a swap looks here first.
  Drawable bound;
  int boundLayerPlane = 0;

  std::map<uintptr_t, PbufferRecord> pbuffers;
  uintptr_t lastPbuffer = 1;
  std::map<uintptr_t, BufferRegionRecord> regions;
  uintptr_t lastRegion = 0;

 private:
  /// All DCs of a window share its surfaces, so the DC counts only where there is no window.
  using Key = std::tuple<HWND, HDC, int>;
  static Key MakeDrawableKey(HDC dc, int layerPlane);

  std::map<Key, Drawable> surfaces_;
  uint64_t sweptAtDesktopChange_ = 0;
};

}  // namespace vek::icd
