// The way from a vertex program's IL to a stage program that the interpreter runs.
#pragma once

#include <span>

#include "il/program.h"
#include "jit/jit_memory.h"

namespace vek::jit {

struct JitState;
struct JitStageProgram;

/// 1 when the stream does not decode, 2 when it holds what this road cannot run; `std::bad_alloc` when the context's
/// memory runs out.
JitResult ReadIlProgram(const JitState& state, std::span<const il::Token> tokens, bool floatColors,
                        JitStageProgram& program);
/// The same for a program that is decoded already.
JitResult ReadIlProgram(const JitState& state, const il::Program& decoded, bool floatColors, JitStageProgram& program);

/// Finds the flow targets and case tables of a program's instructions again, after they moved; 2 when they no longer
/// pair up or nest too deep.
JitResult LinkIlFlow(const JitState& state, JitStageProgram& program);

}  // namespace vek::jit
