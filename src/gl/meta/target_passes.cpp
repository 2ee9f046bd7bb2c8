/*
 * Draws a rectangle with a depth surface bound in a special target mode, so that its tiles are
 * expanded in place or its contents are copied into another surface.
 */
#include "gl/meta/target_passes.h"

#include "gl/meta/meta_modules.h"
#include "gl/state/drawable.h"

namespace vek::gl {

bool ExpandDepth(const context::ContextLinks& context, const TargetSurfaces& depth, const hw::HwRect& rect) {
  // Whatever reads or writes the window's depth by itself starts from the frames before, wherever they were drawn.
  TakeWindowDepth(context, depth);
  // Without a companion nothing needs expanding, and the call succeeds without a draw.
  return !depth.companionA ||
         Meta(context).draw(
             {.target = {.depthStencil = AttachmentOf(depth), .mode = device::TargetProperty::DepthExpand},
              .writes = {.colorMask = kNoColorWrites, .depth = 0, .stencilMask = UINT8_MAX},
              .area = MetaRect::Of(rect)});
}

bool CopyDepthStencilToColor(const context::ContextLinks& context, const TargetSurfaces& depth,
                             const TargetSurfaces& destination, const hw::HwRect& rect) {
  // Only the surface and `companionA` are bound, so that whatever else `depth` holds stays out of
  // this draw. The destination is the auxiliary attachment, not the colour target.
  return Meta(context).draw({.target = {.depthStencil = AttachmentOf({depth.surface, depth.companionA}),
                                        .auxiliary = AttachmentOf(destination),
                                        .mode = device::TargetProperty::DepthCopy},
                             .area = MetaRect::Of(rect)});
}

}  // namespace vek::gl
