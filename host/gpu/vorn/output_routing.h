#pragma once

#include <array>
#include <optional>

#include "gpu/fault_list.h"
#include "gpu/pipeline/draw_state.h"
#include "gpu/vorn/vorn_register_file.h"
#include "hw/chip/chip_family.h"

namespace vek::gpu::vorn {

/// Where one component of a varying comes from: a channel of a vertex output register, or a constant.
struct ComponentSource {
  bool constant = true;
  uint8_t output = 0;
  uint8_t channel = 0;
  float value = 0;
};

/// How the vertex unit's outputs reach the pixel unit's inputs. Varyings 0 and 1 are the colours (the ones that the
/// interpolator counts leave out read (0, 0, 0, 1)), 2-9 the texture sets up to the last one that is sent or replaced
/// by a sprite, and 10-11 the colours' back faces where the output format has them. The outputs are numbered as the
/// output formats lay them out: the position, the point size, each colour slot that is present, then one register
/// for each texture set with components.
struct OutputRouting {
  PixelInputs inputs;
  std::array<std::array<ComponentSource, 4>, kMaxVaryings> sources{};
  /// Bit n: varying n is a colour, which the interpolators hold in [0, 1] from the vertex on.
  uint32_t colorVaryings = 0;
};

/// Nothing when the words name a select without a meaning or a component that no output sends; the fault is
/// recorded.
std::optional<OutputRouting> DecodeOutputRouting(const RegisterFile& registers, ChipFamily family, FaultList& faults);

}  // namespace vek::gpu::vorn
