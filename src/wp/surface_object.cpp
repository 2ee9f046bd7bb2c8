#include "wp/surface_object.h"

#include <algorithm>

#include "trace/servers/settings_handoff.h"
#include "wp/lifecycle/lifecycle.h"
#include "wp/surface/surface.h"
#include "wp/surface/surface_binding.h"
#include "wp/wp_display.h"
#include "wp/wp_thread_state.h"

namespace vek::wp {
namespace {

template <class Palette>
auto EntriesInside(Palette& palette, int start, size_t count) {
  const auto rest = std::span(palette.entries).subspan(std::min<size_t>(start, palette.entries.size()));
  return rest.first(std::min(count, rest.size()));
}

/// A window that could not have buffers of its size ran out of memory; otherwise the window could not be drawn to.
bool SwapResult(const wpSurface& surface, bool swapped) {
  return swapped || WpFail(SurfaceLacksBuffers(surface) ? WpError::BadAlloc : WpError::BadSurface) != 0;
}

}  // namespace

WpSurfaceObject::WpSurfaceObject(WpDisplay& display, const WpConfig& config, const SurfaceRequest& request)
    : display_(display), config_(config) {
  context::VisualRecord visual = ConfigToVisual(config);
  visual.mipmapped = request.texture.mipmapped;
  visual.width = request.width;
  visual.height = request.height;
  visual.palette = &palette_;
  surface_ = request.window ? CreateWindowSurface(visual, display.device(), request.window, request.forbidsGdi)
                            : CreatePbufferSurface(visual, display.device(), request.texture);
}

WpSurfaceObject::~WpSurfaceObject() {
  ownContext_.reset();
  MakeCurrentCore(&display_.internalContext().root(), nullptr, nullptr, nullptr);
  DetachSurfaceBuffers(*surface_);
}

int WpSurfaceObject::setPaletteEntries(int start, std::span<const uint32_t> colors) {
  const auto entries = EntriesInside(palette_, start, colors.size());
  std::copy_n(colors.begin(), entries.size(), entries.begin());
  if (!entries.empty()) ++palette_.changeSerial;
  return static_cast<int>(entries.size());
}

int WpSurfaceObject::getPaletteEntries(int start, std::span<uint32_t> colors) const {
  const auto entries = EntriesInside(palette_, start, colors.size());
  std::copy(entries.begin(), entries.end(), colors.begin());
  return static_cast<int>(entries.size());
}

bool WpSurfaceObject::swapWithOwnContext() {
  if (!ownContext_) {
    const context::VisualRecord visual = ConfigToVisual(config_);
    ownContext_.reset(InitContextCore(display_.device(), nullptr, &visual));
  }
  if (!ownContext_ || !MakeCurrentCore(ownContext_.get(), nullptr, surface_.get(), surface_.get())) return false;
  const bool swapped = SwapCurrentSurface(*surface_);
  // The entry lock is still held, and the present is over: what the tool servers changed in it takes effect.
  trace::ApplyHandedOffSettings(*ownContext_->driver);
  return swapped;
}

bool WpDestroySurface(WpDisplay& display, WpHandle surface) {
  if (!display.removeSurface(surface)) return false;
  display.restoreThreadBinding();
  return true;
}

WpSwap WpSwapBuffers(WpDisplay& display, WpHandle handle) {
  const WpThreadState& thread = GetWpThreadState();
  WpSurfaceObject* object =
      thread.draw && thread.draw->handle() == handle ? thread.draw.get() : display.findSurface(handle);
  if (!object) return {.swapped = WpFail(WpError::BadSurface) != 0};
  // The thread's binding keeps the surface while it presents.
  if (thread.draw == object && thread.read == object) return {.toPresent = &object->surface()};
  const bool swapped = object->swapWithOwnContext();
  thread.bind();
  return {.swapped = SwapResult(object->surface(), swapped)};
}

bool WpFinishSwap(const WpSwap& swap) {
  if (!swap.toPresent) return swap.swapped;
  // The present failed only for want of buffers; another thread may have made them since it let go of the window.
  return SwapCurrentSurface(*swap.toPresent) || WpFail(WpError::BadAlloc) != 0;
}

}  // namespace vek::wp
