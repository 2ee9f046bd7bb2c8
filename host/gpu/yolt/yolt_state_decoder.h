#pragma once

#include "gpu/pipeline/draw_state.h"
#include "gpu/yolt/yolt_register_file.h"
#include "gpu/yolt/yolt_surface_mapper.h"

namespace vek::gpu {

RasterState DecodeRasterState(const RegisterFile& registers, ChipFamily family);
PixelInputs DecodePixelInputs(const RegisterFile& registers);

/// Also narrows the scissor to the targets. False when there is nothing to draw, or after a fault.
bool DecodeFragmentState(const RegisterFile& registers, Gpu& gpu, SurfaceMapper& surfaces, DrawState& state);

}  // namespace vek::gpu
