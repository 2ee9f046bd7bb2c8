/*
 * Turns a compile's result into a program object that can be drawn with: its constants sorted by
 * origin, its hardware program if it has one, and a fresh revision. `ProgramCache` files variants
 * under their base's revision, so each load or unload makes the older variants unfindable.
 */
#include "program/program_object.h"

#include <algorithm>
#include <atomic>

#include "base/bits.h"
#include "context/context_links.h"
#include "context/names/object_namespace.h"
#include "device/hw_context.h"
#include "shader/tracked_state_layout.h"

namespace vek::program {

using shader::ProgramStatus;

namespace {

// Counts from 1, since 0 is the revision of an object never loaded and of a null base. Being
// atomic, it gives no two threads the same number.
uint64_t NextRevision() {
  static std::atomic<uint64_t> last = 0;
  return ++last;
}

// The count is split: its low byte goes lowest, its next byte on top. Count 300, start 0 and step
// 1 give 0x0101002C.
uint32_t PackLoopConstant(const shader::ConstantRecord& constant) {
  const std::array<int32_t, 4> values = shader::LoopConstantValues(constant);
  uint32_t word = static_cast<uint32_t>(values[0]) >> 8 << 24;
  for (unsigned i = 0; i < 3; ++i) word = InsertBits(word, 8 * i, 8, static_cast<uint32_t>(values[i]));
  return word;
}

ConstantLayout BindProgramParameters(const shader::CompiledProgram& compiled) {
  ConstantLayout layout;
  layout.slotCount = static_cast<uint32_t>(compiled.highestConstantRegister + 1);
  for (const auto& [kind, index, slot, value] : compiled.constants) {
    if (kind == shader::ParameterKind::Literal) {
      layout.literals.push_back({slot, value});
    } else if (kind == shader::ParameterKind::Local) {
      layout.locals.push_back({slot, index});
    } else if (index < shader::kFirstTrackedBindingCode) {
      // Indices below the first tracked code are environment entries; from that code on they are
      // rebased, so the code itself becomes tracked entry 0.
      layout.environment.push_back({slot, index});
    } else if (index - shader::kFirstTrackedBindingCode < shader::kTrackedEntryCount) {
      layout.tracked.push_back({slot, index - shader::kFirstTrackedBindingCode});
    }
  }
  // Loop registers without a constant hold zero.
  layout.loops.resize(compiled.highestLoopRegister + 1);
  for (const shader::ConstantRecord& constant : compiled.loopConstants)
    layout.loops[constant.slot] = PackLoopConstant(constant);
  return layout;
}

}  // namespace

// Both failing exits come before the first member is changed, which is what leaves the object as
// it was.
bool ProgramObject::load(const context::ContextLinks& context, shader::CompiledProgram compiled) {
  if (compiled.status == ProgramStatus::Failed) return false;
  const bool forHardware =
      compiled.status == ProgramStatus::Compiled || compiled.status == ProgramStatus::SoftwareVertexPath;
  Ref<device::HwProgram> hardware;
  if (forHardware && !(hardware = device::CreateHwProgram(*context.hw, ToHwStage(stage_), compiled.binary)))
    return false;
  // The code goes to GPU memory by a copy in this context's stream, but a context that shares the program may draw
  // with it as soon as the object lock is let go: the copy reaches the GPU first.
  if (hardware && context.names->isShared()) context.hw->flushIfWritten();

  constants_ = BindProgramParameters(compiled);
  // Must precede the move of `compiled` below.
  samplerUnits = compiled.info.samplerUnits;
  compiled_ = std::move(compiled);
  hardware_ = std::move(hardware);
  readiness_ = forHardware ? ProgramReadiness::Hardware : ProgramReadiness::Software;
  revision_ = NextRevision();
  return true;
}

void ProgramObject::unload() {
  compiled_ = {};
  constants_ = {};
  hardware_.reset();
  readiness_ = ProgramReadiness::NotLoaded;
  revision_ = NextRevision();
}

context::ObjectRef<ProgramObject> CreateInternalProgram(const context::ContextLinks& context, ProgramStage stage,
                                                        ProgramObject* base) {
  context::ObjectRef<ProgramObject> program =
      context.names->createUnnamed<ProgramObject>(context::ObjectKind::ArbProgram, stage);
  // The new object is not loaded yet; the caller does that, with `base` already in place.
  program->base = base;
  return program;
}

}  // namespace vek::program
