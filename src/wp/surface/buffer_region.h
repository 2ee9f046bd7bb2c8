#pragma once

#include <cstdint>

#include "context/fwd.h"
#include "context/state/window_rect.h"

/// Buffer regions keep a rectangle of a surface's buffers, to be copied back later. They are named objects of a
/// context.
namespace vek::wp {

/// `buffers` has the WGL_..._BUFFER_BIT_ARB bits. 0 when the surface lacks one of them.
uint32_t NewBufferRegion(const context::ContextLinks& context, wpSurface& surface, uint32_t buffers);
void DeleteBufferRegion(const context::ContextLinks& context, uint32_t name);

/// Saves the part of `rect` that lies on the surface, in place of what the region held.
bool ReadBufferRegion(const context::ContextLinks& context, wpSurface& surface, uint32_t name,
                      context::WindowRect rect);

/// Copies the part of `rect` that the region holds to (x, y) of the surface, each pixel as far from (x, y) as it lies
/// from the corner of `rect`. `rect` counts from the corner of the rectangle that was saved, as it was asked for.
bool DrawBufferRegion(const context::ContextLinks& context, wpSurface& surface, uint32_t name, context::WindowRect rect,
                      int x, int y);

}  // namespace vek::wp
