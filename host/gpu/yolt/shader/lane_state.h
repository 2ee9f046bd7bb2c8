/*
 * Holds the registers and lane masks that the engines work on, with the helpers that route
 * channels between vectors. A write goes through a channel select and then a lane mask, so skipped
 * channels and other lanes keep their values.
 */
#pragma once

#include <algorithm>

#include "base/bits.h"
#include "gpu/yolt/shader/control_stack.h"
#include "gpu/yolt/shader/shader_bindings.h"
#include "hw/chip/isa/alu_word.h"

namespace vek::gpu {

/// What the engines of the shader core share during a run.
struct LaneState {
  std::array<LaneVector, yolt::select::kRegisterCount> registers{};
  ControlStack control;
  const ShaderBindings* bindings = nullptr;
  unsigned laneCount = 0;
  LaneMask present = 0;
  LaneMask killed = 0;

  LaneMask executing(bool wholeQuad) const {
    // Widening to quads can add lanes beyond the lane count, which `present` removes again.
    return wholeQuad ? WholeQuads(control.active()) & present : control.active();
  }

  void write(LaneRow& to, const LaneRow& from, LaneMask lanes) const {
    if (lanes == present) return ForEachLane(laneCount, [&](size_t i) { to.lane[i] = from.lane[i]; });
    for (unsigned i : SetBits(lanes)) to[i] = from[i];
  }

  static const LaneRow& select(const LaneVector& from, yolt::Select select) {
    static constexpr auto kUniform = [](float value) {
      LaneRow row{};
      std::fill_n(row.lane, kLaneCount, value);
      return row;
    };
    static constexpr LaneRow kZeros = kUniform(0), kOnes = kUniform(1);
    // Selects past W other than One, Skip included, read as zeros.
    return select <= yolt::Select::W ? from[ToUnderlying(select)] : select == yolt::Select::One ? kOnes : kZeros;
  }

  /// `to` and `from` must be different vectors.
  void writeSelected(LaneVector& to, const LaneVector& from, const yolt::Selects& selects, LaneMask lanes) const {
    // Channels are written one after another, so swapping X and Y in place would leave the old Y
    // in both.
    for (unsigned c = 0; c < 4; ++c) {
      if (selects[c] != yolt::Select::Skip) write(to[c], select(from, selects[c]), lanes);
    }
  }
};

}  // namespace vek::gpu
