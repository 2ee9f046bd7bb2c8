#include "gl/meta/target_passes.h"

#include "gl/meta/meta_modules.h"

namespace vek {

bool ExpandDepth(const ContextLinks& context, const TargetSurfaces& depth, const HwRect& rect) {
  return !depth.companionA ||
         Meta(context).draw({.target = {.depthStencil = AttachmentOf(depth), .mode = TargetProperty::DepthExpand},
                             .writes = {.colorMask = kNoColorWrites, .depth = 0, .stencilMask = UINT8_MAX},
                             .area = MetaRect::Of(rect)});
}

bool CopyDepthStencilToColor(const ContextLinks& context, const TargetSurfaces& depth,
                             const TargetSurfaces& destination, const HwRect& rect) {
  return Meta(context).draw({.target = {.depthStencil = AttachmentOf({depth.surface, depth.companionA}),
                                        .auxiliary = AttachmentOf(destination),
                                        .mode = TargetProperty::DepthCopy},
                             .area = MetaRect::Of(rect)});
}

}  // namespace vek
