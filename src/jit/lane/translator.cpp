/*
 * Prepares a JitTranslator for one emitter: it binds the allocator and state, picks the generator
 * set and fills the opcode-indexed handler table. InitLaneTranslator has to run before a stage is
 * translated and wipes whatever the translator held. GenLoadStreamBase emits the two loads that
 * fetch a stream's stride and address.
 */
#include "jit/lane/translator.h"

#include "jit/gen/generators.h"
#include "jit/state.h"

namespace vek::jit {

using namespace x86;

JitResult InitLaneTranslator(JitTranslator& t, JitRegisterAllocator& allocator, JitEmitter& emitter,
                             const JitState& state, bool option) {
  t = {};
  t.allocator = &allocator;
  t.emitter = &emitter;
  t.state = &state;
  allocator.translator = &t;
  // Four lanes are tried first and two lanes only when the emitter's instruction set has no such
  // generators; with neither, no handler is installed.
  const GeneratorSet* set = gen::FourLaneGenerators(emitter.isa);
  if (!set) set = gen::TwoLaneGenerators(emitter.isa);
  if (!set) return JitResult::Unsupported;
  t.generators = *set;
  InstallLaneHandlers(t);
  InstallOutputWriters(t);
  t.flags = kRefinedReciprocal | (option ? uint32_t{kTranslatorOption} : 0u);
  // The interpreter's float mode: a NaN loses to a number in MIN and MAX, and 0 / 0 gives the default NaN.
  t.nanAware = state.stateFlags & kFlagDenormalsAsZero;
  return JitResult::Ok;
}

void InstallLaneHandlers(JitTranslator& t) {
  t.handlers.fill(nullptr);
  InstallArithmeticHandlers(t);
  InstallDotHandlers(t);
  InstallFloatHandlers(t);
  InstallFlowHandlers(t);
  InstallIntegerHandlers(t);
  InstallTranscendentalHandlers(t);
  // Instructions that generate nothing.
  const auto nothing = [](JitTranslator&, const IlInstruction&) {};
  for (il::Opcode opcode : {il::Opcode::Nop, il::Opcode::Comment}) t.handlers[static_cast<unsigned>(opcode)] = nothing;
}

void GenLoadStreamBase(JitTranslator& t, uint32_t stream) {
  // Strides lie 4 bytes apart and base addresses 8, so stream 3 reads them at +12 and +24.
  JitEmit(t.e(), Op::MovLoad, eax, At(esi, gen::kInputStride + 4 * static_cast<int32_t>(stream)));
  JitEmit(t.e(), Op::MovLoad, Ptr(edx), At(esi, gen::kInputBase + 8 * static_cast<int32_t>(stream)).pointerSized());
}

}  // namespace vek::jit
