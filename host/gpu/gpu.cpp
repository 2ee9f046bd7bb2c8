#include "gpu/gpu.h"

namespace vek::gpu {
namespace {

class IdleProcessor final : public CommandProcessor {
 public:
  size_t run(std::span<const uint32_t> stream, size_t) override { return stream.size(); }
};

}  // namespace

std::unique_ptr<CommandProcessor> Gpu::createCommandProcessor(Engine) {
  return std::make_unique<IdleProcessor>();  // PENDING(gpu/yolt): the command processor and the DMA engine
}

uint32_t Gpu::readRegister(uint32_t index) const {
  const auto found = registers_.find(index);
  return found == registers_.end() ? 0 : found->second;
}

}  // namespace vek::gpu
