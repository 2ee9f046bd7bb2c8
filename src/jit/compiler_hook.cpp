/*
 * Bridges the JIT to the shader compiler through a table of three type-erased functions: create,
 * compile and destroy. CreateJitShaderCompiler must have succeeded on a context before
 * CompileWithShaderCompiler can do anything but fail. A compile wraps the tokens and the wanted
 * part in a HookProgram, from which the compile hook builds the compiler's input, and gets IL
 * records back. The result joins two sources: declarations come from the caller's tokens,
 * instructions from the records.
 */
#include "jit/compiler_hook.h"

#include "il/codec.h"
#include "il/validate.h"
#include "jit/jit_context.h"
#include "sc/shader_compiler.h"
#include "sc/targets/il/il_record_writer.h"

namespace vek::jit {
namespace {

// The host's user data comes back here as an untyped pointer, so it must be the JitCallbacks that
// creation was given. Blocks are aligned for any standard type, as the compiler names only a size.
void* CompilerAllocate(void* callbacks, size_t bytes) {
  return JitAllocate(*static_cast<const JitCallbacks*>(callbacks), bytes, kPlainBlock, alignof(std::max_align_t));
}

void CompilerFree(void* callbacks, void* block) { JitFree(*static_cast<const JitCallbacks*>(callbacks), block); }

/// `options` is the context's callbacks, which outlive the compiler.
void* CreateCompiler(const void* options, uint32_t, uint32_t) {
  ShaderCompilerHostRecord host{.chipFamily = kIlOutputChipFamily,
                                .userData = const_cast<void*>(options),
                                .allocate = CompilerAllocate,
                                .free = CompilerFree};
  // The file functions are stubs that report failure or zero bytes, so the compiler gets no file
  // through this host.
  host.query = [](void*, uint32_t, uint32_t*) { return 1; };
  host.open = [](void*, const char*, HostFileMode) -> void* { return nullptr; };
  host.close = [](void*, void*) { return false; };
  host.write = [](void*, void*, const void*, size_t) { return size_t{0}; };
  host.read = [](void*, void*, void*, size_t) { return size_t{0}; };
  return ShaderCompilerCreate(&host);
}

/// The integer constants of this path that the program neither defines nor reads. The compiler keeps the counts of the
/// loops that it makes there, and the records define them; without any, a program with a while loop is refused.
ConstantSet FreeIntConstants(std::span<const il::Token> tokens) {
  // Tokens that do not decode yield an empty set, which offers the compiler no constant at all.
  const std::optional<il::Program> program = il::Decode(tokens);
  if (!program) return {};
  ConstantSet free;
  // Starts with every constant below the limit free and strikes out those in use: with a limit of
  // 4, a program that touches only constant 1 leaves 0, 2 and 3.
  for (uint32_t n = 0; n < JitLimits{}.intConstCount; ++n) free.set(n);
  const auto take = [&](const il::Register& reg) {
    // The range check comes first because the number indexes the set; a negative one would turn
    // into a huge index.
    if (reg.type == il::RegisterType::ConstInt && reg.number >= 0 && reg.number < kConstantPoolSize)
      free.reset(static_cast<size_t>(reg.number));
  };
  for (const il::Instruction& instruction : program->instructions) {
    // Destinations count as well as sources, since a constant that the program defines is as taken
    // as one that it reads.
    if (instruction.info().hasDest) take(instruction.dest.reg);
    for (const il::Source& source : instruction.sources()) take(source.reg);
  }
  return free;
}

/// `program` is a `HookProgram`, `result` the compile's output.
uint32_t CompileProgram(void* compiler, const void* program, void* result) {
  const ShaderCompileInput input = HookCompileRequest(*static_cast<const HookProgram*>(program));
  return static_cast<uint32_t>(ShaderCompilerCompile(static_cast<ShaderCompilerHandle*>(compiler), input,
                                                     *static_cast<ShaderCompileOutput*>(result)));
}

void DestroyCompiler(void* compiler) { ShaderCompilerDestroy(static_cast<ShaderCompilerHandle*>(compiler)); }

bool HasAllHooks(const JitCompilerHooks& hooks) { return hooks.create && hooks.compile && hooks.destroy; }

}  // namespace

ShaderCompileInput HookCompileRequest(const HookProgram& program) {
  ShaderCompileInput input{.tokens = program.tokens, .freeIntConstants = FreeIntConstants(program.tokens)};
  ShaderCompilerSetOption(input.flags, RequestFlag::PositionOnly, program.part == HookPart::PositionOnly);
  ShaderCompilerSetOption(input.flags, RequestFlag::OmitPosition, program.part == HookPart::OmitPosition);
  ShaderCompilerSetOption(input.flags, RequestFlag::ScalarChannels, true);
  return input;
}

JitCompilerHooks ShaderCompilerHooks() {
  return {.create = CreateCompiler, .compile = CompileProgram, .destroy = DestroyCompiler};
}

bool CreateJitShaderCompiler(JitContext& context) {
  // A second call keeps the existing compiler, so callers may ask before each use.
  if (context.compilerHandle) return true;
  if (!HasAllHooks(context.compiler)) return false;
  context.compilerHandle = context.compiler.create(&context.callbacks, 0, 0);
  return context.compilerHandle != nullptr;
}

JitResult CompileWithShaderCompiler(JitContext& context, std::span<const il::Token> tokens, il::Program& program,
                                    HookPart part) {
  if (!context.compilerHandle || !HasAllHooks(context.compiler)) return JitResult::Failed;
  // Decoded here for the stage and the declarations; the hook is still handed the raw tokens,
  // which must stay valid through the call.
  const std::optional<il::Program> source = il::DecodeAndValidate(tokens);
  if (!source || source->stage != il::Stage::Vertex) return JitResult::Unsupported;
  ShaderCompileOutput output;
  const HookProgram request{tokens, part};
  // The hook returns a plain number, so a value outside the named results also ends up as
  // Unsupported.
  switch (static_cast<ShaderCompileResult>(context.compiler.compile(context.compilerHandle, &request, &output))) {
    case ShaderCompileResult::Ok: break;
    case ShaderCompileResult::OutOfMemory: return JitResult::OutOfMemory;
    case ShaderCompileResult::InternalError: return JitResult::Failed;
    default: return JitResult::Unsupported;
  }
  const il::Program* records = std::get_if<il::Program>(&output.record);
  if (!records) return JitResult::Failed;
  // Replaces whatever the caller's program held. Returns above leave it untouched, while a failure
  // in the record loop below leaves it partly filled.
  program = {.stage = source->stage};
  for (const il::Instruction& instruction : source->instructions) {
    // Literal definitions of the source are left out, so the only ones in the result are those
    // that the records bring.
    if (instruction.isDeclaration() && instruction.opcode != il::Opcode::DefLiteral)
      program.instructions.push_back(instruction);
  }
  // Each record is taken by value because its destination may be rewritten, and the compile's
  // output is only read through a const pointer.
  for (il::Instruction record : records->instructions) {
    if (record.dest.reg.type == il::RegisterType::VOutput) {
      const std::optional<il::Register> output = sc::RecordOutputRegister(record.dest.reg.number);
      // An output number that maps back to no register fails the whole compile instead of dropping
      // the write.
      if (!output) return JitResult::Failed;
      record.dest.reg = *output;
    }
    program.instructions.push_back(std::move(record));
  }
  return JitResult::Ok;
}

}  // namespace vek::jit
