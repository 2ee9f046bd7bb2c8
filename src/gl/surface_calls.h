#pragma once

#include <cstdint>

#include "context/fwd.h"
#include "gl/state/groups/window_rect.h"
#include "vek/window.h"

/// What the GL code asks of the window or pbuffer that a context draws to. All of it works with the calling thread's
/// current context. The window platform defines it (`wp/surface/`), which GL does not include.
namespace vek {

struct DrawBufferSelection;

/// Binds the context's hardware context to the window and hands the surfaces' buffers to the back end, making them on
/// first use. Without a draw surface it only unbinds. False when the kernel refuses the window.
bool AttachSurfacesToContext(ContextRoot& root, wpSurface* draw, wpSurface* read);

/// The surface's side of its context ceasing to be current: shows what was drawn to the front buffer. Takes null.
void LeaveDrawSurface(wpSurface* surface);

/// Null for a pbuffer.
HWND SurfaceWindow(const wpSurface& surface);

/// The height of the screen that a window lies on; 0 for a pbuffer.
int SurfaceScreenHeight(const wpSurface& surface);

/// Whether the surface draws on the screen surface itself, so that window coordinates are offset by its position.
bool IsGdiSurface(const wpSurface& surface);

/// Follows the current window's size and position, if a check has been asked for since the last time, and makes the
/// buffers that could not be made before. False while the current draw surface has none.
bool RefreshWindowGeometry();
/// The same for any surface; with `force`, even when no check has been asked for.
bool RequeryDrawable(wpSurface& surface, bool force);

/// A flush point: submits the hardware context's work and shows what was drawn to the front buffer. Takes null.
void UpdateFrontBufferMode(wpSurface* surface);

/// Tells the surface which of its buffers are drawn to; selecting a front buffer may have to make one.
void SetSurfaceBufferSelection(wpSurface& surface, const DrawBufferSelection& selection);

/// Makes the accumulation buffer, if the format has one, and hands it to the back end.
void EnsureAccumBuffer(wpSurface& surface);

/// The present step, on whichever thread runs the context's commands. All pending work must have been flushed.
void PresentSurface(wpSurface& surface);

/// For application behaviours: switches the current window between its own depth buffer (0) and a single-sampled one.
void CallCurrentSurfaceHook(int depthMode);

/// The GL commands that work on the draw surface: swap hints, buffer regions and the choice of a multi-GPU mode.
void InstallSurfaceEntries(EntryTemplates& templates);

}  // namespace vek
