#include "gpu/gpu.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstring>
#include <type_traits>

#include "gpu/pipeline/tiler.h"
#include "gpu/pipeline/worker_pool.h"
#include "gpu/vorn/vorn_processors.h"
#include "gpu/yolt/yolt_processors.h"
#include "hw/chip/chip_family.h"

namespace vek::gpu {
namespace {

class IdleProcessor final : public CommandProcessor {
 public:
  size_t run(std::span<const uint32_t> stream, size_t) override { return stream.size(); }
};

}  // namespace

// Every field is a count of 64 bits, so the record adds up as one row of words and a field that joins it later is
// added without being named here.
GpuCounters& GpuCounters::operator+=(const GpuCounters& other) {
  using Words = std::array<uint64_t, sizeof(GpuCounters) / sizeof(uint64_t)>;
  static_assert(sizeof(GpuCounters) % sizeof(uint64_t) == 0 && std::has_unique_object_representations_v<GpuCounters>,
                "GpuCounters holds 64-bit counts and nothing else");
  Words sum = std::bit_cast<Words>(*this);
  const Words added = std::bit_cast<Words>(other);
  for (size_t i = 0; i < sum.size(); ++i) sum[i] += added[i];
  return *this = std::bit_cast<GpuCounters>(sum);
}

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

std::byte* ResolveOrFault(Gpu& gpu, GpuAddress address, uint64_t bytes, const char* what) {
  std::byte* const memory = gpu.memory().resolve(address, bytes);
  if (memory == nullptr)
    gpu.faults().record("%s of %" PRIu64 " bytes has the stray address 0x%" PRIx64, what, bytes, address);
  return memory;
}

const std::byte* ReadOrFault(Gpu& gpu, GpuAddress address, uint64_t bytes, const char* what) {
  const std::byte* const memory = ResolveOrFault(gpu, address, bytes, what);
  if (memory != nullptr) gpu.noteRead(address, {memory, bytes}, what);
  return memory;
}

std::byte* WriteOrFault(Gpu& gpu, GpuAddress address, uint64_t bytes, const char* what) {
  std::byte* const memory = ResolveOrFault(gpu, address, bytes, what);
  if (memory != nullptr) gpu.noteWrite({memory, bytes});
  return memory;
}

void CopyBytes(Gpu& gpu, GpuAddress from, GpuAddress to, uint64_t bytes) {
  if (bytes == 0) return;
  const std::byte* source = ReadOrFault(gpu, from, bytes, "a copy's source");
  std::byte* destination = WriteOrFault(gpu, to, bytes, "a copy's destination");
  if (source != nullptr && destination != nullptr) std::memmove(destination, source, bytes);
}

}  // namespace vek::gpu
