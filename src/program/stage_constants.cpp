/*
 * Keeps a stage's register values on the processor and sends the changed ones to its constant
 * array. A caller reserves registers, sets values and loops, and then calls upload, which resets
 * the dirty marks.
 */
#include "program/stage_constants.h"

#include <algorithm>
#include <utility>

#include "device/resource/constant_array.h"
#include "device/state/render_state.h"
#include "program/program_object.h"

namespace vek::program {

using device::ConstantArray;

// Constructor and destructor are defined here because the header only declares ConstantArray,
// which its Ref members point to.
StageConstants::StageConstants() = default;
StageConstants::~StageConstants() = default;

void StageConstants::reserve(uint32_t slotCount) {
  // Added registers need no dirty mark: upload sees that the count has outgrown the array and
  // writes everything.
  if (slotCount > values_.size()) values_.resize(slotCount);
}

void StageConstants::setLoops(std::span<const uint32_t> words) {
  // A shorter list that matches the start of the held one changes nothing: {5} after {5, 6} keeps
  // both words. An empty list therefore never empties `loops_`.
  if (words.size() <= loops_.size() && std::equal(words.begin(), words.end(), loops_.begin())) return;
  loops_.assign(words.begin(), words.end());
  loopsDirty_ = true;
}

void StageConstants::upload(device::HwRenderState& state, ProgramStage stage) {
  device::HwContext& hw = state.context();
  const hw::HwLayerCaps& caps = hw.caps();
  // A program that runs in software may have left more values here than the hardware has registers.
  const uint32_t count = std::min(static_cast<uint32_t>(values_.size()),
                                  stage == ProgramStage::Fragment ? caps.pixel.maxConstants : caps.vertex.maxConstants);
  // Setting slots 3 and 9 gives first 3 and end 10, so seven registers go out, unchanged ones
  // between them included. With no change, first is UINT32_MAX and the run is empty.
  const uint32_t first = std::exchange(firstDirty_, UINT32_MAX), end = std::min(std::exchange(endDirty_, 0), count);
  // A new array holds none of the old values, so it is filled from 0 and bound in place of the
  // smaller one.
  if (count > (array_ ? array_->count() : 0)) {
    array_ = ConstantArray::Create(count);
    array_->write(hw, 0, values().first(count));
    state.bindConstants(ToHwStage(stage), array_.get());
  } else if (first < end) {
    array_->write(hw, first, values().subspan(first, end - first));
  }

  if (std::exchange(loopsDirty_, false)) {
    loopArray_ = ConstantArray::Create(static_cast<uint32_t>(loops_.size()), ConstantArray::kLoopFormat);
    loopArray_->writeLoops(hw, 0, loops_);
    state.bindLoopConstants(ToHwStage(stage), loopArray_.get());
  }
}

}  // namespace vek::program
