#pragma once

#include <optional>

#include "gpu/fault_list.h"
#include "gpu/pipeline/draw_state.h"
#include "gpu/vorn/vorn_register_file.h"
#include "gpu/vorn/vorn_surface_mapper.h"
#include "hw/chip/chip_family.h"

namespace vek::gpu::vorn {

/// The window, faces and fills of a draw, from the set-up unit's registers. The scissor is the register's alone:
/// the targets narrow it when they are decoded.
RasterState DecodeRasterState(const RegisterFile& registers);

/// What the colour unit does with each target that a draw writes, which the targets themselves do not say.
struct ColorWrites {
  uint32_t writeMask = 0;  ///< Red in bit 0, then green, blue and alpha.
  bool blends = false;
};

/// The alpha, depth and stencil tests, the blend functions and the logic operation. Nothing when a register holds a
/// code that the chip does not know; the fault is recorded.
std::optional<ColorWrites> DecodeFragmentTests(const RegisterFile& registers, ChipFamily family, FaultList& faults,
                                               FragmentState& state);

/// The colour targets that a draw writes and the depth target that its tests read, mapped as far as the scissor
/// reaches, which they narrow to their pitch. False when there is nothing to draw, or after a fault.
bool DecodeTargets(const RegisterFile& registers, ChipFamily family, const ColorWrites& writes, SurfaceMapper& surfaces,
                   FaultList& faults, DrawState& state);

}  // namespace vek::gpu::vorn
