#pragma once

#include "gl/meta/meta_draw.h"
#include "gl/state/gl_error.h"

namespace vek::gl {

/// `buffers` is the mask of glClear. The values and masks are those of the GL state, which has been validated.
context::GlResult ClearBackEnd(const context::ContextLinks& context, GLbitfield buffers);

/// Marks the selected colour buffers as holding no compressed samples, which some applications' profiles ask for.
void ClearColorCompanions(const context::ContextLinks& context);

/// Gives a drawable's new colour buffer the clear colour, where the context or the settings ask for that.
void ClearNewColorSurface(const context::ContextLinks& context, const TargetSurfaces& surfaces);

/// `rect` is in the surface's window coordinates, y upwards.
bool FillSurfaceRect(const context::ContextLinks& context, const TargetSurfaces& surfaces, const hw::HwRect& rect,
                     const Vec4& color);

/// The application's scissor box, if the test is on.
std::optional<hw::HwRect> ScissorOf(const GLStateRecord& state);

}  // namespace vek::gl
