// How the software vertex path asks for a JIT context: the descriptor with its limits, its processor features and the
// callbacks through which the context gets its memory and keeps its objects.
#pragma once

#include <cstdint>

#include "jit/jit_context.h"

namespace vek::jit {

class JitObjectOwner;

/// The processor feature word as the JIT reads it: `platform::ProcessorFeature` in the low bits.
inline constexpr uint32_t kFeatureSse2 = 1u << 2;
inline constexpr uint32_t kFeature64BitCode = 1u << 31;
/// The feature mask bit that asks for 64-bit code.
inline constexpr uint32_t kMask64BitCode = 0x800000;

/// The option word's bits that the builder reads.
enum JitOptionBit : uint32_t {
  kOptionNoCompilerHooks = 1u << 6,
  kOptionInterpreter = 1u << 7,
  kOptionCompilerHooks = 1u << 8,
  /// The clipper computes every step itself. The word's high half goes on into the compile flags.
  kOptionPortableClipper = kCompilePortableClipper,
};

/// The caller's flag word bit that a processor with no usable feature loses.
inline constexpr uint32_t kCallerLoadBalanced = 1u << 3;

/// The feature mask and tuning code of a processor, written into `descriptor`.
void SelectProcessorFeatures(uint32_t processorClass, uint32_t featureWord, JitDescriptor& descriptor);

/// The running processor's feature word, with the request for 64-bit code.
uint32_t LiveProcessorFeatures();

struct JitDescriptorSource {
  JitObjectOwner* owner = nullptr;
  uint32_t sourceOptions = 0;  ///< Its bit 6 leaves the compiler hooks out.
  uint8_t chipByte = 0;
  uint32_t* callerFlags = nullptr;
  uint32_t* callerOptions = nullptr;
  uint32_t processorClass = 0;
  uint32_t featureWord = 0;
};

/// Fills a descriptor and compiles it; null when the compile fails.
JitContext* CreateJitDescriptor(const JitDescriptorSource& source);
/// The descriptor that `CreateJitDescriptor` compiles, for callers that want to see or change it first.
JitDescriptor FillJitDescriptor(const JitDescriptorSource& source);

// The callbacks that every descriptor gets.
void* JitAllocPlainCallback(size_t size);
void* JitAllocExecCallback(size_t size);
void JitFreeCallback(void* block, size_t size);
void JitFreeExecCallback(void* block, size_t size);
bool JitProtectExecCallback(void* block, size_t size, bool runnable);
/// Stands for every allocation of no bytes, and is never freed.
void* SharedEmptyBlock();

}  // namespace vek::jit
