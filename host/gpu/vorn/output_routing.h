#pragma once

#include <array>
#include <optional>

#include "gpu/fault_list.h"
#include "gpu/pipeline/draw_state.h"
#include "gpu/vorn/register_file.h"
#include "hw/chip/chip_family.h"

namespace vek::gpu::vorn {

/// Where one component of a varying comes from: a channel of a vertex output register, or a constant.
struct ComponentSource {
  bool constant = true;
  uint8_t output = 0;
  uint8_t channel = 0;
  float value = 0;
};

/// How the vertex unit's outputs reach the pixel unit's inputs. Varyings 0 and 1 are the interpolated colours (as
/// many as the interpolator counts), then come the texture sets up to the last one that is sent or replaced by a
/// sprite. The outputs are numbered as the output formats lay them out: the position, each colour slot that is
/// present, then one register for each texture set with components.
struct OutputRouting {
  PixelInputs inputs;
  std::array<std::array<ComponentSource, 4>, kMaxVaryings> sources{};
};

/// Nothing when the words name a select without a meaning or a component that no output sends; the fault is
/// recorded.
std::optional<OutputRouting> DecodeOutputRouting(const RegisterFile& registers, ChipFamily family, FaultList& faults);

}  // namespace vek::gpu::vorn
