/*
 * Builds a compiled-program context in one block from the caller's allocator and publishes it only
 * once it is whole. The set-up prepares the interpreter first and then tries to add the code road,
 * so a processor without a template set still gets a working context. Running out of memory fails
 * the compile, whether a callback returns null or a container throws. The shader compiler and the
 * profiling section come last, after the set-up can no longer fail.
 */
#include "jit/jit_context.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "jit/compiler_hook.h"
#include "jit/run.h"
#include "jit/x86/fixed_routines.h"

namespace vek::jit {
namespace {

constexpr uint32_t kProfileMask = 0x8000000;

void RegisterProfileSection(JitContext& context, const char* name) {
  JitProfileSection& section = context.profile;
  // `registered` turns true only once a handle exists. A missing hook or a null handle leaves the
  // section unregistered and does not fail the compile.
  section.registered = false;
  if (!context.callbacks.registerSection) return;
  section.handle = context.callbacks.registerSection(nullptr, name);
  if (!section.handle) return;
  section.mask = kProfileMask;
  section.registered = true;
  // At most 15 characters are copied. The last byte keeps the zero it was initialised with, so a
  // longer name is cut but still terminated.
  std::strncpy(section.name.data(), name, section.name.size() - 1);
}

/// The code road when the processor has a template set for it; otherwise the context stays on the interpreter road,
/// which also runs every stage that the translator cannot take.
JitResult SetUpCodeRoad(JitContext& context, const JitDescriptor& descriptor) {
  JitState& state = context.state;
  const JitResult road = InitCodeRoad(context.code, state, descriptor.featureMask, descriptor.tuningCode,
                                      descriptor.flags & kCompileTranslatorOption);
  if (road == JitResult::OutOfMemory) return road;
  if (road != JitResult::Ok) {
    // Whatever the failed attempt built is released, and Ok is answered because the interpreter
    // can do the work.
    ReleaseCodeRoad(context.code);
    return JitResult::Ok;
  }
  if (const JitResult fixed = x86::BuildFixedRoutines(state, context.code.emitter); fixed != JitResult::Ok)
    return fixed;
  // The switch comes after both fallible steps, so an early return leaves the context marked as
  // interpreting.
  context.interpreterRoad = false;
  state.interpreterMode = false;
  state.operationTable = &RunOperations(SelectRunGroup(false, context.code.emitter.isa));
  state.parallel = descriptor.parallel;
  // A count of 0 becomes 1, and one above `kRunBanks` is cut to it.
  state.parallel.banks = std::clamp(state.parallel.banks, 1u, kRunBanks);
  context.clipper.useRoutines = !(descriptor.flags & kCompilePortableClipper);
  context.analysis.emplace(context.callbacks, descriptor.flags);
  return JitResult::Ok;
}

/// The road and its set-up; the context is whole once this answers 0.
JitResult SetUp(JitContext& context, const JitDescriptor& descriptor) {
  context.interpreterRoad = true;
  context.programFlags = descriptor.flags & kInterpreterStateFlags;
  // Caching needs all three hooks, so a single missing one turns it off.
  if (!descriptor.callbacks.createObjectStore || !descriptor.callbacks.storeObject ||
      !descriptor.callbacks.lookupObject)
    context.programFlags |= kProgramNoVariantCache;
  if (const JitResult result =
          InitJitState(context.state, descriptor.limits, &context.interpreter, context.callbacks, context.programFlags);
      result != JitResult::Ok)
    return result;
  JitInitClipper(context.clipper);
  InstallIlHandlers(context.interpreter, context.state, descriptor.flags & kCompileTranslatorOption);
  if (!(descriptor.flags & kCompileInterpreter)) {
    if (const JitResult result = SetUpCodeRoad(context, descriptor); result != JitResult::Ok) return result;
  }
  return InitTranslationState(context.translation, context);
}

}  // namespace

JitResult JitCompile(JitDescriptor& descriptor) {
  void* block = JitAllocate(descriptor.callbacks, sizeof(JitContext), kPlainBlock, alignof(JitContext));
  if (!block) return JitResult::OutOfMemory;
  auto* context = new (block) JitContext;
  // The copy must precede the set-up, which allocates through it.
  context->callbacks = descriptor.callbacks;
  context->callbacks.activeSections = 0;
  context->flags = descriptor.flags;
  context->chipCode = descriptor.chipCode;
  // The compiler hooks are taken when exactly one of the two select flags is set. With both or
  // neither they stay null.
  if ((descriptor.flags & (kCompileHookSelectA | kCompileHookSelectB)) != 0 &&
      (descriptor.flags & (kCompileHookSelectA | kCompileHookSelectB)) != (kCompileHookSelectA | kCompileHookSelectB))
    context->compiler = descriptor.compiler;
  JitResult result;
  try {
    result = SetUp(*context, descriptor);
  } catch (const std::bad_alloc&) {
    result = JitResult::OutOfMemory;
  }
  if (result != JitResult::Ok) {
    // Every part tolerates the state that a failed set-up leaves.
    JitDestroy(context);
    return result;
  }
  // Generated code has its stage programs prepared by the shader compiler when the descriptor gives its hooks.
  if (!context->interpreterRoad) CreateJitShaderCompiler(*context);
  RegisterProfileSection(*context, "JIT_IF");
  descriptor.result = context;
  return JitResult::Ok;
}

}  // namespace vek::jit
