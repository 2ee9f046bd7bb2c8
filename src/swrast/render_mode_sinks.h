#pragma once

#include <memory>

#include "context/fwd.h"
#include "swrast/raster/primitive_sink.h"
#include "vek/gl.h"

namespace vek::swrast {

/// What takes the place of the rasterisers in selection and feedback. Null while rendering.
std::unique_ptr<PrimitiveSink> MakeRenderModeSink(const context::ContextLinks& links);

/// Writes a token and one vertex, in the form that the application asked for, to the feedback buffer.
void FeedBackVertex(const context::ContextLinks& links, GLenum token, const SwVertex& vertex);

}  // namespace vek::swrast
