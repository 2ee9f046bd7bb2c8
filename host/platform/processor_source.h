#pragma once

#include <cstdint>
#include <vector>

namespace vek::platform {

struct CpuidRegisters {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
};

/// Where the facts about the processor come from. Tests replace it to reach the scalar and one-core code.
class ProcessorSource {
 public:
  virtual ~ProcessorSource() = default;

  /// All zero for a leaf that the processor does not have.
  virtual CpuidRegisters cpuid(uint32_t leaf) const = 0;

  /// One entry for each logical processor that the process may use: a number that those of one core share.
  virtual std::vector<uint32_t> coreOfEachProcessor() const = 0;
};

const ProcessorSource& HostProcessorSource();
const ProcessorSource& CurrentProcessorSource();

/// The source must outlive its use; null brings the host's back. The driver asks once, when it is loaded.
void ReplaceProcessorSource(const ProcessorSource* source);

}  // namespace vek::platform
