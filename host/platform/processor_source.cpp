/*
 * Answers questions about the processor from cpuid, the scheduler's affinity mask and the system's
 * topology files. An atomic pointer can put another source in place of this one;
 * CurrentProcessorSource looks at it anew on each call.
 */
#include "platform/processor_source.h"

#include <cpuid.h>
#include <sched.h>

#include <atomic>
#include <charconv>
#include <string>

#include "platform/files.h"
#include "platform/lasting.h"

namespace vek::platform {
namespace {

class HostProcessor final : public ProcessorSource {
 public:
  CpuidRegisters cpuid(uint32_t leaf) const override {
    CpuidRegisters r;
    return __get_cpuid_count(leaf, 0, &r.eax, &r.ebx, &r.ecx, &r.edx) ? r : CpuidRegisters{};
  }

  std::vector<uint32_t> coreOfEachProcessor() const override {
    cpu_set_t allowed;
    // When the mask cannot be read, one entry stands for one processor on one core.
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return {0};
    std::vector<uint32_t> cores;
    for (uint32_t processor = 0; processor < CPU_SETSIZE; ++processor)
      if (CPU_ISSET(processor, &allowed)) cores.push_back(FirstSibling(processor));
    return cores;
  }

 private:
  /// The lowest-numbered processor of the same core; the processor itself where the system does not tell.
  static uint32_t FirstSibling(uint32_t processor) {
    const std::string siblings =
        ReadFile("/sys/devices/system/cpu/cpu" + std::to_string(processor) + "/topology/thread_siblings_list")
            .value_or("");
    // Parsing stops at the first character that is no digit, so "2,10" gives 2. Empty text leaves
    // the argument as it was, which makes the processor its own sibling.
    std::from_chars(siblings.data(), siblings.data() + siblings.size(), processor);
    return processor;
  }
};

constinit std::atomic<const ProcessorSource*> replacement = nullptr;

}  // namespace

const ProcessorSource& HostProcessorSource() { return Lasting<HostProcessor>(); }

const ProcessorSource& CurrentProcessorSource() {
  // Loaded once, so that the test and the use see the same pointer.
  const ProcessorSource* source = replacement;
  return source ? *source : HostProcessorSource();
}

void ReplaceProcessorSource(const ProcessorSource* source) { replacement = source; }

}  // namespace vek::platform
