#pragma once

#include "hw/vorn/core/vorn_layer_context.h"

namespace vek::vorn {

/// A large multisampled target laid out to the adapter's banks and channels, as one level whose address descriptor
/// goes into the request's format block; size 0 when the target takes the ordinary layout.
hw::SurfaceLayoutResult LayOutLargeSurface(LayerContext& context, const hw::SurfaceLayoutRequest& request,
                                           hw::SurfaceLevels& levels);

}  // namespace vek::vorn
