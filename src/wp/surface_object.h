#pragma once

#include <span>

#include "context/visual.h"
#include "vek/window.h"
#include "wp/context.h"
#include "wp/surface/pbuffer_texture.h"

namespace vek::wp {

struct SurfaceRequest {
  /// Null for a pbuffer.
  HWND window = nullptr;
  /// The window cannot share the screen surface with GDI, and nor will any later one.
  bool forbidsGdi = false;

  int width = 0, height = 0;
  PbufferTexture texture;
};

/// The window platform's hold on a window or a pbuffer. Its display has one reference, and each thread that has it
/// current another.
class WpSurfaceObject final : public WpObject {
 public:
  WpSurfaceObject(WpDisplay& display, const WpConfig& config, const SurfaceRequest& request);

  const WpConfig& config() const { return config_; }
  wpSurface& surface() const { return *surface_; }

  /// These return how many entries lay inside the palette.
  int setPaletteEntries(int start, std::span<const uint32_t> colors);
  int getPaletteEntries(int start, std::span<uint32_t> colors) const;

  /// Presents with a context of the surface's own, which the calling thread is left bound to.
  bool swapWithOwnContext();

 private:
  ~WpSurfaceObject() override;

  WpDisplay& display_;
  const WpConfig& config_;
  context::PaletteRecord palette_;
  std::unique_ptr<wpSurface> surface_;
  OwnedContextRoot ownContext_;
};

/// With `largest`, settles for the largest size that the limits and the memory allow. 0 on failure.
WpHandle WpCreatePbufferSurface(WpDisplay& display, const WpConfig& config, SurfaceRequest request, bool largest);

/// A surface that is current lives on until its thread lets go of it.
bool WpDestroySurface(WpDisplay& display, WpHandle surface);

/// A swap, parted at the exported functions' lock. A surface that the calling thread has current to draw and to read
/// is shown once the lock is let go: its present, and the wait for the worker that runs it, touch only what the thread
/// holds and the surface, under the surface's own lock. Any other is swapped at once, with a context of its own.
struct WpSwap {
  /// Null when the swap is over.
  wpSurface* toPresent = nullptr;
  bool swapped = false;
};

/// Needs the exported functions' lock.
WpSwap WpSwapBuffers(WpDisplay& display, WpHandle surface);
/// Without the lock: shows the frame of a swap that left it to here. The result, and the thread's error, are the
/// swap's.
bool WpFinishSwap(const WpSwap& swap);

}  // namespace vek::wp
