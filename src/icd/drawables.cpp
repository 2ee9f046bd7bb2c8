/*
 * Maps a window and layer plane, or a DC where there is no window, to a surface of the window
 * platform. Lookups go through one key function, so callers may pass whichever DC they hold. A
 * surface is made on first use, from the DC's pixel format, and stays in the map until destroy or
 * a sweep takes it out. The map has no lock of its own; the exports reach it through WithIcd,
 * under the entry lock.
 */
#include "icd/drawables.h"

#include <utility>

#include "config/application.h"
#include "icd/icd.h"
#include "wp/surface_object.h"
#include "wp/wp_display.h"

namespace vek::icd {
namespace {

bool ForbidsGdi(HDC dc, const platform::WindowInfo& window) {
  const auto monitor = platform::MonitorOfDc(dc);
  return (monitor && monitor->bitsPerPixel == 16) ||
         (config::ApplicationId == config::Application::Acad && window.transparent);
}

// Returns early when both modes are off already, so that the settings are not applied again for
// each further window.
void TurnSharedBuffersOff(wp::WpDisplay& display) {
  if (config::LiveSettings.SharedBufferMode0 == config::kSharedBufferOff &&
      config::LiveSettings.SharedBufferMode1 == config::kSharedBufferOff)
    return;
  config::SettingsRecord settings = config::LiveSettings;
  settings.SharedBufferMode0 = settings.SharedBufferMode1 = config::kSharedBufferOff;
  display.applySettings(settings);
}

}  // namespace

// Looks the handle up afresh, so a Drawable kept after its surface was destroyed gives null, not a
// stale pointer.
wp::WpSurfaceObject* Drawable::object() const { return display ? display->findSurface(surface) : nullptr; }

// Two DCs of window W on plane 0 both give {W, null, 0}; a DC without a window gives {null, dc,
// 0}.
Drawables::Key Drawables::MakeDrawableKey(HDC dc, int layerPlane) {
  const HWND window = platform::WindowFromDc(dc);
  return {window, window ? nullptr : dc, layerPlane};
}

Drawable Drawables::find(HDC dc, int layerPlane) const {
  const auto found = surfaces_.find(MakeDrawableKey(dc, layerPlane));
  return found == surfaces_.end() ? Drawable{} : found->second;
}

Drawable Drawables::findOrCreate(IcdGlobalRecord& icd, HDC dc, int layerPlane) {
  if (const Drawable known = find(dc, layerPlane)) return known;
  const HWND window = platform::WindowFromDc(dc);
  const auto info = platform::GetWindowInfo(window);
  const PixelFormatList* formats = info ? icd.formatsOf(dc) : nullptr;
  const wp::WpConfig* config = formats ? formats->config(platform::GetDcPixelFormat(dc), layerPlane) : nullptr;
  // Generic formats have accelerated 0 and get no surface here. A config also implies a format
  // list, which the next line relies on.
  if (!config || !config->accelerated) return {};

  wp::WpDisplay& display = formats->display();
  const wp::SurfaceRequest request{.window = window, .forbidsGdi = ForbidsGdi(dc, *info)};
  // Must come before createSurface, so that the surface is made with the shared buffers already
  // off.
  if (request.forbidsGdi) TurnSharedBuffersOff(display);
  const Drawable drawable{&display, display.createSurface(*config, request), dc};
  if (drawable) enter(layerPlane, drawable);
  return drawable;
}

void Drawables::enter(int layerPlane, const Drawable& drawable) {
  surfaces_[MakeDrawableKey(drawable.dc, layerPlane)] = drawable;
}

bool Drawables::destroy(HDC dc, int layerPlane) {
  // The entry leaves the map whatever the destruction returns, so a second call for the same DC
  // gives false.
  const auto entry = surfaces_.extract(MakeDrawableKey(dc, layerPlane));
  return entry && wp::WpDestroySurface(*entry.mapped().display, entry.mapped().surface);
}

bool Drawables::sweep() {
  // Counted before the windows are looked at: one destroyed meanwhile is found by the next sweep.
  const uint64_t changes = platform::DesktopChangeCount();
  // Stores the new count while comparing the old: after a look at count 5, a call at 5 returns at
  // once, and one at 7 looks again and stores 7.
  if (std::exchange(sweptAtDesktopChange_, changes) == changes) return false;
  // Entries without a window are passed over here and need destroy. One whose destruction fails
  // stays in the map.
  return 0 != std::erase_if(surfaces_, [](const auto& entry) {
           const HWND window = std::get<HWND>(entry.first);
           return window && !platform::GetWindowDc(window) &&
                  wp::WpDestroySurface(*entry.second.display, entry.second.surface);
         });
}

HDC Drawables::dcOf(wp::WpHandle surface) const {
  for (const auto& entry : surfaces_)
    if (entry.second.surface == surface) return entry.second.dc;
  return nullptr;
}

// Pbuffers come first because their DC may carry another format than the application asked for.
int Drawables::pixelFormatOf(HDC dc) const {
  for (const auto& entry : pbuffers)
    if (entry.second.dc.get() == dc) return entry.second.format;
  return platform::GetDcPixelFormat(dc);
}

}  // namespace vek::icd
