// A vertex program compiled for the processor: `JitCompile` turns a descriptor into a `JitContext`, which the run
// interface (run.h) then serves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "jit/il_analysis.h"
#include "jit/interp/interpreter.h"
#include "jit/jit_memory.h"
#include "jit/lane/code_road.h"
#include "jit/state.h"
#include "jit/variant.h"

namespace vek::jit {

/// How the JIT reaches its caller. The allocators give zeroed memory or null; the executable one gives memory that
/// may be written and run.
struct JitCallbacks {
  void* (*allocate)(size_t size) = nullptr;
  void* (*allocateExecutable)(size_t size) = nullptr;
  void (*free)(void* block, size_t size) = nullptr;
  void (*freeExecutable)(void* block, size_t size) = nullptr;
  /// Makes a block from `allocateExecutable` writable or runnable, never both: code is written, then run.
  /// Without it, executable blocks are taken to be both.
  bool (*protectExecutable)(void* block, size_t size, bool runnable) = nullptr;
  void* owner = nullptr;
  /// A store of compiled objects by key: its key size in bytes and kind.
  void* (*createObjectStore)(void* owner, uint32_t keyBytes, uint32_t kind) = nullptr;
  void (*releaseObjectStore)(void* store, void* owner, uint32_t kind) = nullptr;
  void (*storeObject)(void* store, const void* data, size_t size, const uint32_t* key) = nullptr;
  void* (*lookupObject)(void* store, const uint32_t* key) = nullptr;
  void (*removeObject)(void* store, const uint32_t* key) = nullptr;
  // Profiling: every hook gets a null first argument.
  void* (*registerSection)(void* unused, const char* name) = nullptr;
  void (*unregisterSection)(void* unused, void* section) = nullptr;
  void (*enterSection)(void* unused, void* section) = nullptr;
  void (*leaveSection)(void* unused, void* section) = nullptr;
  uint32_t activeSections = 0;
};

/// The shader compiler, for the road that has it compile stage programs.
struct JitCompilerHooks {
  void* (*create)(const void* options, uint32_t a, uint32_t b) = nullptr;
  uint32_t (*compile)(void* compiler, const void* program, void* result) = nullptr;
  void (*destroy)(void* compiler) = nullptr;
};

/// `JitDescriptor::flags`.
enum JitCompileFlag : uint32_t {
  kCompileInterpreter = 0x1,
  kCompileTranslatorOption = 0x2,
  /// On the code road, a variant may be built in stages: what the position needs apart from the rest.
  kCompileSplitStages = 0x4,
  kCompileDenormalsAsZero = kFlagDenormalsAsZero,
  kCompileHookSelectA = 0x20,
  /// Stages are the whole program, which is not analysed.
  kCompileWholeStages = 0x200000,
  kCompileNoMatrixCombining = kAnalysisNoMatrixCombining,
  kCompileHookSelectB = 0x2000000,
  /// Set in the program flags when the caller has no object store: variants are then never cached.
  kProgramNoVariantCache = 0x800000,
  /// The clipper computes every step itself, though the code road has routines for them.
  kCompilePortableClipper = 0x40000000,
};

/// What `JitCompile` is asked to build.
struct JitDescriptor {
  uint32_t flags = 0;
  uint32_t chipCode = 0;
  JitLimits limits;
  uint32_t featureMask = 0;
  uint32_t tuningCode = 0;
  JitCallbacks callbacks;
  JitCompilerHooks compiler;
  std::array<uint32_t, 3> readerOptions{};
  /// The code road's worker threads and how its triangle batches are cut for them.
  JitParallelRun parallel;
  JitContext* result = nullptr;  ///< Out.
};

/// A profiling section that the caller's hooks know by a handle.
struct JitProfileSection {
  void* handle = nullptr;
  bool registered = false;
  uint32_t mask = 0;
  std::array<char, 16> name{};
};

/// The whole compiled program: one JIT allocation, made and freed by `JitCompile` and `JitDestroy`.
struct JitContext {
  uint32_t flags = 0;
  uint32_t programFlags = 0;
  uint32_t chipCode = 0;
  bool interpreterRoad = true;
  JitCallbacks callbacks;
  JitCompilerHooks compiler;
  void* compilerHandle = nullptr;
  JitState state;
  JitClipper clipper;
  IlInterpreter interpreter;
  JitTranslationState translation;
  /// Splits programs into their position part and the rest; only on the code road.
  std::optional<JitIlAnalysis> analysis;
  /// The emitter and translator of the code road; not ready on the interpreter road.
  JitCodeRoad code;
  JitProfileSection profile;
};

/// 0 with the context in `descriptor.result`, else the error with nothing stored.
JitResult JitCompile(JitDescriptor& descriptor);

}  // namespace vek::jit
