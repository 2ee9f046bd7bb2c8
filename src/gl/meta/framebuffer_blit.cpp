/*
 * Copies a rectangle of colour, depth or stencil between surfaces by drawing. Single-sampled
 * colour is copied straight from the source; the rest first goes through a readable form of the
 * whole source image.
 */
#include "gl/meta/framebuffer_blit.h"

#include "context/context_links.h"
#include "gl/meta/read_source.h"
#include "gl/meta/region_copy.h"

namespace vek::gl {

bool BlitSurfaceRegions(const context::ContextLinks& context, const SurfaceRegion& destination,
                        const SurfaceRegion& source, const BlitOptions& options) {
  CopyOptions copy{.program = CopyProgramFor(*context.hw, source.format()),
                   .linear = options.linear,
                   .flipX = options.flipX,
                   .flipY = options.flipY,
                   .scissor = options.scissor,
                   .fromReadDrawable = true};
  const bool color = options.aspects & GL_COLOR_BUFFER_BIT;
  if (color && source.samples() == 1) return CopySurfaceRegion(context, source, destination, copy);

  if (!color) {
    // Stencil counts only if the source format's program handles it. Asking for stencil alone from
    // another format therefore copies nothing and succeeds.
    const bool stencil = copy.program == MetaProgram::DepthStencil && (options.aspects & GL_STENCIL_BUFFER_BIT);
    const bool depth = options.aspects & GL_DEPTH_BUFFER_BIT;
    if (!depth && !stencil) return true;
    copy.program = !stencil ? MetaProgram::Depth : depth ? MetaProgram::DepthStencil : MetaProgram::Stencil;
  }
  const hw::HwRect image = source.surface->resource->originRect(*context.hw);
  const hw::HwRect whole{0, 0, image.width, image.height};
  const WindowReadSection window(context);
  SurfaceRegion readable = color ? PrepareReadSurface(context, whole) : PrepareDepthSource(context, source, whole);
  // The whole image was prepared, so the source's offset still applies, added to wherever the
  // readable image begins in its surface.
  readable = {readable, readable.x + source.x, readable.y + source.y, source.width, source.height};
  return CopySurfaceRegion(context, readable, destination, copy);
}

}  // namespace vek::gl
