#include "gpu/gpu.h"

#include <algorithm>

#include "gpu/pipeline/tiler.h"
#include "gpu/pipeline/worker_pool.h"
#include "gpu/vorn/processors.h"
#include "gpu/yolt/processors.h"
#include "hw/chip/chip_family.h"

namespace vek::gpu {
namespace {

class IdleProcessor final : public CommandProcessor {
 public:
  size_t run(std::span<const uint32_t> stream, size_t) override { return stream.size(); }
};

}  // namespace

Gpu::Gpu(const GpuConfig& config, FaultList& faults)
    : config_(config),
      faults_(faults),
      workers_(std::make_unique<WorkerPool>(WorkerCountFor(config.workers))),
      tilerMemory_(std::make_unique<TilerMemory>()) {}

Gpu::~Gpu() = default;

unsigned Gpu::WorkerCountFor(unsigned workers) {
  return std::min(workers != 0 ? workers : WorkerPool::Cores(), kMostGpuWorkers);
}

void Gpu::setWorkerCount(unsigned workers) {
  config_.workers = workers;
  workers_ = std::make_unique<WorkerPool>(WorkerCountFor(workers));
}

void Gpu::waitForBlank() {
  if (clock_.waitForNext)
    clock_.waitForNext();
  else
    ++ownBlanks_;
  for (unsigned display = 0; display < kDisplayCount; ++display) takeDueFlip(display);
}

GpuAddress Gpu::scanOutAddress(unsigned display) const {
  const PendingFlip& flip = pendingFlips_[display];
  return isDue(flip) ? flip.address : scanOut_[display];
}

void Gpu::setScanOutAddress(unsigned display, GpuAddress address) {
  pendingFlips_[display].waiting = false;
  scanOut_[display] = address;
}

void Gpu::flipAtNextBlank(unsigned display, GpuAddress address) {
  takeDueFlip(display);
  pendingFlips_[display] = {.address = address, .since = blankCount(), .waiting = true};
}

bool Gpu::flipPending() const {
  return std::ranges::any_of(pendingFlips_, [&](const PendingFlip& flip) { return flip.waiting && !isDue(flip); });
}

void Gpu::takeDueFlip(unsigned display) {
  if (isDue(pendingFlips_[display])) setScanOutAddress(display, pendingFlips_[display].address);
}

std::unique_ptr<CommandProcessor> Gpu::createCommandProcessor(Engine engine) {
  if (IsYoltFamily(config_.chipFamily))
    return engine == Engine::Dma ? CreateYoltDmaEngine(*this) : CreateYoltCommandProcessor(*this);
  // Vorn chips have no DMA engine: its streams stay idle.
  return engine == Engine::Dma ? std::make_unique<IdleProcessor>() : CreateVornCommandProcessor(*this);
}

uint32_t Gpu::readRegister(uint32_t index) const {
  const auto found = registers_.find(index);
  return found == registers_.end() ? 0 : found->second;
}

}  // namespace vek::gpu
