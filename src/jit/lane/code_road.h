// The code road of a compiled context: the emitter, the lane registers and the translator that turn a stage program
// into a routine over groups of four vertices, and its fetch set-up into the routine that each group calls first.
#pragma once

#include <cstdint>

#include "jit/lane/translator.h"
#include "jit/x86/x86_emitter.h"

namespace vek::jit {

struct JitContext;
struct JitFetchStage;
struct JitStageProgram;

struct JitCodeRoad {
  x86::JitEmitter emitter;
  JitRegisterAllocator registers;
  JitTranslator translator;
  bool ready = false;
  /// Stages and fetch set-ups built, and those left to the interpreter.
  uint32_t stagesBuilt = 0;
  uint32_t stagesDeclined = 0;
  /// The instruction at which the last declined stage stopped, for tests and logs.
  il::Opcode declinedAt = il::Opcode::Nop;
};

/// 0 when the processor can take the code road; 2 when it cannot, and the context then takes the interpreter road.
JitResult InitCodeRoad(JitCodeRoad& road, JitState& state, uint32_t featureMask, uint32_t tuningWord, bool option);
void ReleaseCodeRoad(JitCodeRoad& road);

/// Sets the stage's `codeOffset` to its routine's place in the state's code heap, or leaves it at -1 when the stage
/// needs what the translator cannot do (it then runs on the interpreter). 3 when memory runs out.
JitResult TranslateStage(JitCodeRoad& road, JitState& state, JitStageProgram& stage);
/// The same for a fetch set-up: `codeOffset` of the routine that fetches a group's inputs.
JitResult TranslateFetch(JitCodeRoad& road, JitState& state, JitFetchStage& fetch);

/// The input routine of a chained run over `stage`, for indices of `indexSize` (2 or 4) bytes: its place in the
/// state's code heap, or -1 when it cannot be built here.
int64_t BuildIndexGatherRoutine(JitCodeRoad& road, JitState& state, const JitStageProgram& stage, uint32_t indexSize);

/// The routines as the run calls them.
using JitStageRoutine = void(__attribute__((ms_abi)) *)(std::byte* image, uint32_t vertexCount, void* record);

}  // namespace vek::jit
