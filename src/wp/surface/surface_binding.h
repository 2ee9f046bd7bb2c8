#pragma once

#include <memory>

#include "context/fwd.h"
#include "vek/window.h"
#include "wp/surface/pbuffer_texture.h"

/// What the window platform's objects ask of their surfaces.
namespace vek {

/// A new surface has no buffers until it is first bound.
std::unique_ptr<wpSurface> CreateWindowSurface(const VisualRecord& visual, DeviceHandle& device, HWND window,
                                               bool forbidsGdi);
std::unique_ptr<wpSurface> CreatePbufferSurface(const VisualRecord& visual, DeviceHandle& device,
                                                const PbufferTexture& texture);

/// Frees the buffers, with whichever context of the surface's device is current.
void DetachSurfaceBuffers(wpSurface& surface);

/// Its buffers were asked for, and could not be made.
bool SurfaceLacksBuffers(const wpSurface& surface);

/// Lets the current context draw to a pbuffer without binding it anew. False for a window.
bool MakePbufferCurrent(wpSurface& draw, wpSurface& read);

/// Ends the frame of the current context's draw surface. False when it has no buffers to show, even after trying to
/// make them again.
bool SwapCurrentSurface(wpSurface& surface);

}  // namespace vek
