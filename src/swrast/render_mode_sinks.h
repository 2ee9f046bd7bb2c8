#pragma once

#include <memory>

#include "context/fwd.h"
#include "swrast/raster/primitive_sink.h"

namespace vek {

/// What takes the rasterisers' place in GL_SELECT or GL_FEEDBACK.
std::unique_ptr<swrast::PrimitiveSink> MakeRenderModeSink(const ContextLinks& context);

}  // namespace vek
