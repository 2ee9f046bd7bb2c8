#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "context/fwd.h"
#include "context/names/object_lock.h"
#include "vek/window.h"
#include "wp/surface/pbuffer_texture.h"

/// What the window platform's objects ask of their surfaces.
namespace vek::wp {

/// A new surface has no buffers until it is first bound.
std::unique_ptr<wpSurface> CreateWindowSurface(const context::VisualRecord& visual, context::DeviceHandle& device,
                                               HWND window, bool forbidsGdi);
std::unique_ptr<wpSurface> CreatePbufferSurface(const context::VisualRecord& visual, context::DeviceHandle& device,
                                                const PbufferTexture& texture);

/// Binds the context's hardware context to the window and hands the surfaces' buffers to the back end, making them on
/// first use. Without a draw surface it only unbinds. False when the kernel refuses the window.
bool AttachSurfacesToContext(context::ContextRoot& root, wpSurface* draw, wpSurface* read);

/// The surface's side of its context ceasing to be current: shows what was drawn to the front buffer. Takes null.
void LeaveDrawSurface(wpSurface* surface);

/// The height of the screen that a window lies on; 0 for a pbuffer.
int SurfaceScreenHeight(const wpSurface& surface);

/// Whether the surface draws on the screen surface itself, so that window coordinates are offset by its position.
bool IsGdiSurface(const wpSurface& surface);

/// Frees the buffers, with whichever context of the surface's device is current.
void DetachSurfaceBuffers(wpSurface& surface);

/// Its buffers were asked for, and could not be made.
bool SurfaceLacksBuffers(const wpSurface& surface);

/// Lets the current context draw to a pbuffer without binding it anew. False for a window.
bool MakePbufferCurrent(wpSurface& draw, wpSurface& read);

/// Holds the frame locks of a draw and a read surface (either may be null, or both the same) while it lives. The
/// current context's objects are entered first: a draw reaches its surface from inside their section, and the
/// surface's work allocates and copies inside it, so every thread takes the two in that order.
class SurfaceFrameSection {
 public:
  explicit SurfaceFrameSection(wpSurface* draw, wpSurface* read = nullptr);

 private:
  std::optional<context::NamespaceSection> objects_;
  std::unique_lock<std::recursive_mutex> draw_, read_;
};

/// Ends the frame of the current context's draw surface. False when it has no buffers to show, even after trying to
/// make them again.
bool SwapCurrentSurface(wpSurface& surface);

}  // namespace vek::wp
