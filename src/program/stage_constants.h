#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/ref.h"
#include "base/vec4.h"
#include "program/program_stage.h"

namespace vek::device {
class ConstantArray;
class HwRenderState;
}  // namespace vek::device

namespace vek::program {

/// The constant registers of one stage in one context. Values are compared as they are set, and what has changed goes
/// to the hardware as one run; so a new program that expects the same matrix in the same place sends nothing for it.
///
/// They belong to the context and not to the program, because contexts that share a program do not share their state.
class StageConstants {
 public:
  StageConstants();
  ~StageConstants();

  /// Makes sure that there are this many registers. There are never fewer afterwards.
  void reserve(uint32_t slotCount);

  void set(uint32_t slot, const Vec4& value) {
    if (!StoreIfChanged(values_[slot], value)) return;
    firstDirty_ = std::min(firstDirty_, slot);
    endDirty_ = std::max(endDirty_, slot + 1);
  }
  void setLoops(std::span<const uint32_t> words);

  /// For the software paths.
  std::span<const Vec4> values() const { return values_; }
  std::span<const uint32_t> loops() const { return loops_; }

  void upload(device::HwRenderState& state, ProgramStage stage);

 private:
  std::vector<Vec4> values_;
  std::vector<uint32_t> loops_;
  uint32_t firstDirty_ = UINT32_MAX;
  uint32_t endDirty_ = 0;
  bool loopsDirty_ = false;
  Ref<device::ConstantArray> array_;
  Ref<device::ConstantArray> loopArray_;
};

}  // namespace vek::program
