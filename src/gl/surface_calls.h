#pragma once

#include <cstdint>
#include <mutex>

#include "context/fwd.h"
#include "context/state/window_rect.h"
#include "vek/gl.h"
#include "vek/window.h"

// What the GL code, the command queue and the behaviours ask of the window or pbuffer that a context draws to. The
// window platform makes every surface, and installs its `SurfaceCalls` as it makes the first one; until then no
// context has a surface, and the calls do what they do for a context without one.

namespace vek::context {
struct DrawBufferSelection;
enum class ColorBuffer : uint8_t;
}  // namespace vek::context

namespace vek::gl {

struct SurfaceCalls {
  /// Null for a pbuffer.
  HWND (*window)(const wp::wpSurface& surface);
  /// Follows the current window's size and position, if a check has been asked for since the last time, and makes
  /// the buffers that could not be made before. False while the current draw surface has none.
  bool (*refreshCurrentWindow)();
  /// The same for any surface; with `force`, even when no check has been asked for.
  bool (*requery)(wp::wpSurface& surface, bool force);
  /// Shows what was drawn to the front buffer.
  void (*updateFrontBuffer)(wp::wpSurface& surface);
  /// Tells the surface which of its buffers are drawn to; selecting a front buffer may have to make one.
  void (*selectBuffers)(wp::wpSurface& surface, const context::DrawBufferSelection& selection);
  /// Before a read of one of the surface's multisampled buffers: samples that hold an older picture than the buffer's
  /// image take it from there.
  void (*prepareRead)(wp::wpSurface& surface, context::ColorBuffer buffer);
  /// The lock that the surface's present and every call of the window platform on its buffers hold; take it after the
  /// current context's objects, as every thread takes the two.
  std::recursive_mutex& (*frameLock)(const wp::wpSurface& surface);
  /// Before the first command since a swap that reads or keeps part of the window's depth and stencil: where another
  /// GPU drew them last, they come over to this one. `replaced` is the rectangle of both that the command writes whole,
  /// null when it writes none of them whole.
  void (*takeDepthOntoThisGpu)(wp::wpSurface& surface, const context::WindowRect* replaced);
  /// Makes the accumulation buffer, if the format has one, and hands it to the back end. False when it could not be
  /// made.
  bool (*ensureAccumBuffer)(wp::wpSurface& surface);
  /// Switches the current window between its own depth buffer (0) and a single-sampled one.
  void (*setCurrentDepthMode)(int depthMode);

  // The buffer regions of the draw surface: `buffers` is a mask of the region types, a name is 0 when none could be
  // made, and reads and draws are false when the name has no region.
  uint32_t (*newBufferRegion)(const context::ContextLinks& context, wp::wpSurface& surface, uint32_t buffers);
  void (*deleteBufferRegion)(const context::ContextLinks& context, uint32_t name);
  bool (*readBufferRegion)(const context::ContextLinks& context, wp::wpSurface& surface, uint32_t name,
                           context::WindowRect rect);
  bool (*drawBufferRegion)(const context::ContextLinks& context, wp::wpSurface& surface, uint32_t name,
                           context::WindowRect rect, int x, int y);
  /// A window's swap may show only the hinted rectangles; a pbuffer takes no hints.
  void (*addSwapHint)(wp::wpSurface& surface, const context::WindowRect& rect);
  /// Asks for a window's share in the GPUs' frames and writes back what was granted into the three words of `block`.
  /// False, with nothing written, for a pbuffer.
  bool (*requestMultiGpu)(wp::wpSurface& surface, GLint* block);
  /// Whether more than one context has been bound to the surface, any of which may have written its stencil.
  bool (*boundByManyContexts)(const wp::wpSurface& surface);
};

/// From now on the calls below go to `calls`, which must live as long as the process.
void InstallSurfaceCalls(const SurfaceCalls& calls);
const SurfaceCalls& InstalledSurfaceCalls();

inline HWND SurfaceWindow(const wp::wpSurface& surface) { return InstalledSurfaceCalls().window(surface); }
inline bool RefreshWindowGeometry() { return InstalledSurfaceCalls().refreshCurrentWindow(); }
inline bool RequeryDrawable(wp::wpSurface& surface, bool force) {
  return InstalledSurfaceCalls().requery(surface, force);
}
/// A flush point: shows what was drawn to the front buffer. Takes null.
inline void UpdateFrontBufferMode(wp::wpSurface* surface) {
  if (surface) InstalledSurfaceCalls().updateFrontBuffer(*surface);
}
inline void SetSurfaceBufferSelection(wp::wpSurface& surface, const context::DrawBufferSelection& selection) {
  InstalledSurfaceCalls().selectBuffers(surface, selection);
}
inline void PrepareSurfaceRead(wp::wpSurface& surface, context::ColorBuffer buffer) {
  InstalledSurfaceCalls().prepareRead(surface, buffer);
}
inline bool EnsureAccumBuffer(wp::wpSurface& surface) { return InstalledSurfaceCalls().ensureAccumBuffer(surface); }
/// For application behaviours.
inline void CallCurrentSurfaceHook(int depthMode) { InstalledSurfaceCalls().setCurrentDepthMode(depthMode); }

/// The GL commands that work on the draw surface: swap hints, buffer regions and the choice of a multi-GPU mode.
void InstallSurfaceEntries(context::EntryTemplates& templates);

}  // namespace vek::gl
