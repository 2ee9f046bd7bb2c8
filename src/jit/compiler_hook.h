// The road on which the shader compiler prepares the JIT's stage programs: it optimises them as it would for a GPU and
// hands them back as IL records, which the JIT then reads as it reads a program of its own.
#pragma once

#include <span>

#include "il/program.h"
#include "jit/jit_memory.h"

namespace vek {
struct ShaderCompileInput;
}

namespace vek::jit {

struct JitContext;
struct JitCompilerHooks;

/// What part of a program the compiler keeps: the whole, what the position needs, or what the other outputs need.
enum class HookPart : uint8_t { Whole, PositionOnly, OmitPosition };

/// What the hooks' compile takes as its program.
struct HookProgram {
  std::span<const il::Token> tokens;
  HookPart part = HookPart::Whole;
};

/// What the hooks' compile asks of the compiler for `program`: the integer constants that the program leaves free, the
/// part that it keeps, and results channel by channel.
ShaderCompileInput HookCompileRequest(const HookProgram& program);

/// The hooks over this driver's shader compiler, with IL records as its output. The compiler takes its memory through
/// the context's callbacks.
JitCompilerHooks ShaderCompilerHooks();

/// Creates the context's compiler through its hooks, once; true when the context has one.
bool CreateJitShaderCompiler(JitContext& context);

/// The program, or the part of it that `part` names, as the compiler writes it, behind the declarations of `tokens`,
/// each output in its own register again. 1 without a compiler or when the compiler fails, 2 when it refuses the
/// program, 3 when memory runs out.
JitResult CompileWithShaderCompiler(JitContext& context, std::span<const il::Token> tokens, il::Program& program,
                                    HookPart part = HookPart::Whole);

}  // namespace vek::jit
