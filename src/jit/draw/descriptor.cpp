#include "jit/draw/descriptor.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "jit/chunk_workers.h"
#include "jit/compiler_hook.h"
#include "jit/draw/jit_object_store.h"
#include "jit/draw/object_owner.h"
#include "platform/memory.h"
#include "platform/processor.h"

namespace vek::jit {
namespace {

/// The register-file sizes by il register type that every context of the path gets.
constexpr JitLimits kPathLimits{32, 32, 32, 4096, 1, 256, 32, 32, 16, 16, 4, 15, 2};
/// A chunk's triangles: enough that handing it to another thread costs a small part of its assembly.
constexpr uint32_t kPathChunkTriangles = 8192;

struct FeatureRow {
  uint32_t bit;
  uint32_t mask;
};
/// The first row whose bit the processor has wins. The extended-operations row adds the packed-operations bit to the
/// row below it, so that such processors can take the code-generation road.
constexpr FeatureRow kFeatureRows[] = {
    {9, 0x187}, {8, 0x87}, {6, 0x6F}, {5, 0x2F}, {4, 0x0F}, {3, 0x07}, {2, 0x03}, {1, 0x01}, {7, 0x10},
};

struct TuningRow {
  uint32_t processorClass;
  uint32_t code;
};
constexpr TuningRow kTuningRows[] = {{8, 4}, {9, 5}, {18, 2}, {21, 2}, {23, 2}, {22, 1}, {24, 3}};

struct ChipRow {
  uint8_t chip;
  uint32_t code;
};
constexpr ChipRow kChipCodes[] = {{4, 4096}, {5, 24576}, {6, 16384}, {7, 32768}, {8, 512}};

uint32_t ChipCodeOf(uint8_t chipByte) {
  uint32_t code = 0;
  for (const ChipRow& row : kChipCodes)
    if (row.chip == (chipByte & 0x3F)) code = row.code;
  if (chipByte & 0x40) code |= 0x600;
  if (chipByte & 0x80) code |= 0xA00;
  return code;
}

uint32_t gEmptyBlock = 0;

/// Executable blocks are whole pages of their own, found again by their address when they are freed or change
/// between writable and runnable. They start writable.
class ExecutablePages {
 public:
  void* allocate(size_t size) {
    platform::Pages pages(size, platform::PageAccess::ReadWrite);
    if (!pages) return nullptr;
    std::byte* data = pages.data();
    const std::lock_guard lock(mutex_);
    pages_.emplace(data, std::move(pages));
    return data;
  }
  void free(void* block) {
    const std::lock_guard lock(mutex_);
    pages_.erase(static_cast<std::byte*>(block));
  }
  bool protect(void* block, bool runnable) {
    const std::lock_guard lock(mutex_);
    const auto found = pages_.find(static_cast<std::byte*>(block));
    return found != pages_.end() &&
           found->second.protect(runnable ? platform::PageAccess::ReadExecute : platform::PageAccess::ReadWrite);
  }

 private:
  std::mutex mutex_;
  std::map<std::byte*, platform::Pages> pages_;
};

/// Never destroyed: made at a first compile, after the driver's teardown at unload was arranged, a static would go
/// first at exit and leave the code of the contexts still to be torn down in unmapped pages.
ExecutablePages& Executable() {
  static auto* const pages = new ExecutablePages;
  return *pages;
}

uint32_t gProfilePlaceholder = 0;
void* ProfileRegisterHook(void*, const char*) { return &gProfilePlaceholder; }
void ProfileNothing(void*, void*) {}

}  // namespace

void* SharedEmptyBlock() { return &gEmptyBlock; }

void* JitAllocPlainCallback(size_t size) { return size == 0 ? SharedEmptyBlock() : std::calloc(1, size); }

void* JitAllocExecCallback(size_t size) { return size == 0 ? SharedEmptyBlock() : Executable().allocate(size); }

void JitFreeCallback(void* block, size_t) {
  if (block != SharedEmptyBlock()) std::free(block);
}

void JitFreeExecCallback(void* block, size_t) {
  if (block && block != SharedEmptyBlock()) Executable().free(block);
}

bool JitProtectExecCallback(void* block, size_t, bool runnable) {
  return block && block != SharedEmptyBlock() && Executable().protect(block, runnable);
}

void SelectProcessorFeatures(uint32_t processorClass, uint32_t featureWord, JitDescriptor& descriptor) {
  // Every x86-64 processor has SSE2, so an unclassified one keeps its features and only gets no tuning.
  uint32_t mask = 0;
  for (const FeatureRow& row : kFeatureRows) {
    if (featureWord & (1u << row.bit)) {
      mask = row.mask;
      break;
    }
  }
  if (featureWord & kFeature64BitCode) mask |= kMask64BitCode;
  descriptor.featureMask = mask;
  descriptor.tuningCode = 0;
  for (const TuningRow& row : kTuningRows)
    if (row.processorClass == processorClass) descriptor.tuningCode = row.code;
}

uint32_t LiveProcessorFeatures() {
  return static_cast<uint32_t>(platform::Processor().features.bits()) | kFeature64BitCode;
}

JitDescriptor FillJitDescriptor(const JitDescriptorSource& source) {
  JitDescriptor descriptor;
  descriptor.limits = kPathLimits;
  descriptor.callbacks = {.allocate = JitAllocPlainCallback,
                          .allocateExecutable = JitAllocExecCallback,
                          .free = JitFreeCallback,
                          .freeExecutable = JitFreeExecCallback,
                          .protectExecutable = JitProtectExecCallback,
                          .owner = source.owner,
                          .createObjectStore = CreateObjectStore,
                          .releaseObjectStore = ReleaseObjectStore,
                          .storeObject = StoreObjectBlob,
                          .lookupObject = LookupObjectBlob,
                          .removeObject = RemoveObjectBlob,
                          .registerSection = ProfileRegisterHook,
                          .unregisterSection = ProfileNothing,
                          .enterSection = ProfileNothing,
                          .leaveSection = ProfileNothing};
  const uint32_t options = source.callerOptions ? *source.callerOptions : 0;
  const bool hooks = !(source.sourceOptions & kOptionNoCompilerHooks);
  if (hooks && (options & kOptionCompilerHooks)) {
    descriptor.flags = kCompileHookSelectA;
    descriptor.compiler = ShaderCompilerHooks();
  }

  SelectProcessorFeatures(source.processorClass, source.featureWord, descriptor);
  if (descriptor.featureMask == 0 && source.callerFlags) *source.callerFlags &= ~kCallerLoadBalanced;
  if (!(source.featureWord & kFeatureSse2) || (options & kOptionInterpreter)) descriptor.flags |= kCompileInterpreter;
  // Code splits programs off their position: a balanced context runs only the position of the triangles that it
  // hands the GPU, and the batches of others run the rest only for the vertices that surviving primitives use.
  if (!(descriptor.flags & kCompileInterpreter)) descriptor.flags |= kCompileSplitStages;
  descriptor.flags |= options & 0xFFFF0000;
  descriptor.chipCode = ChipCodeOf(source.chipByte);
  // The code road's triangle batches are assembled in chunks on the worker threads that every context of the path
  // shares, where the process has more than one core.
  if (platform::Processor().logicalCount > 1)
    descriptor.parallel = {
        .workers = &SharedChunkWorkers(), .chunkPrimitives = kPathChunkTriangles, .banks = kRunBanks};
  return descriptor;
}

JitContext* CreateJitDescriptor(const JitDescriptorSource& source) {
  JitDescriptor descriptor = FillJitDescriptor(source);
  return JitCompile(descriptor) == JitResult::Ok ? descriptor.result : nullptr;
}

}  // namespace vek::jit
