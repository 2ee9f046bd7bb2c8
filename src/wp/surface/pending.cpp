// PENDING(wp/surface): all of these
#include "wp/surface/surface_calls.h"

namespace vek {

// Answers calls on a surface without touching it: queries give null, zero or false, and the rest
// return at once. Attaching succeeds exactly when the draw surface is null; the read surface is
// not looked at, so it makes no difference to the result.
bool AttachSurfacesToContext(ContextRoot&, wpSurface* draw, wpSurface*) { return !draw; }
void LeaveDrawSurface(wpSurface*) {}
HWND SurfaceWindow(const wpSurface&) { return nullptr; }
int SurfaceScreenHeight(const wpSurface&) { return 0; }
bool IsGdiSurface(const wpSurface&) { return false; }
void RefreshWindowGeometry() {}
void RequeryDrawable(wpSurface&, bool) {}
void UpdateFrontBufferMode(wpSurface*) {}
void SetSurfaceBufferSelection(wpSurface&, const DrawBufferSelection&) {}
void EnsureAccumBuffer(wpSurface&) {}
void ResolveSurfaceColour(wpSurface&, bool) {}
void BindReadBuffers(wpSurface&) {}
void AddSwapHintRect(wpSurface&, const WindowRect&) {}
void PresentDirtyRect(wpSurface&, const WindowRect&) {}
void SetSurfaceParameter(wpSurface&, uint32_t, uint32_t*) {}
void PresentSurface(wpSurface&) {}
void CallCurrentSurfaceHook(int) {}

}  // namespace vek
