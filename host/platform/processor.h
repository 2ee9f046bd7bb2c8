#pragma once

#include <cstdint>

#include "base/flags.h"

namespace vek::platform {

class ProcessorSource;

enum class ProcessorVendor : uint32_t { Other, Qel, Intel };

enum class ProcessorFeature : uint32_t {
  Mmx = 0x1,
  Sse = 0x2,
  Sse2 = 0x4,
  Sse3 = 0x8,
  Ssse3 = 0x10,
  Sse41 = 0x20,
  Sse42 = 0x40,
  QelPackedFloat = 0x80,
  QelSseAdditions = 0x100,
  QelExtendedOperations = 0x200,
};
VEK_FLAGS(ProcessorFeature);

struct ProcessorInfo {
  ProcessorVendor vendor = ProcessorVendor::Other;
  uint32_t processorClass = 0;  ///< Family and model, as the code generator tells them apart; 0 when unknown.
  Flags<ProcessorFeature> features;
  uint32_t logicalCount = 0;  ///< Logical processors that the process may use.
  uint32_t coreCount = 0;     ///< Distinct cores among them.
};

ProcessorInfo DescribeProcessor(const ProcessorSource& source);

/// Asks the current `ProcessorSource` anew. The driver does so when it is loaded, before any other thread reads.
void IdentifyProcessor();

const ProcessorInfo& Processor();

}  // namespace vek::platform
