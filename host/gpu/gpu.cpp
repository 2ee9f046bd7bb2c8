#include "gpu/gpu.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstddef>
#include <cstring>
#include <functional>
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
  explicit IdleProcessor(Gpu& gpu) : CommandProcessor(gpu) {}

 private:
  size_t runStream(std::span<const uint32_t> stream, size_t) override { return stream.size(); }
};

// Every field is a count of 64 bits, so the record combines as one row of words and a field that joins it later is
// combined without being named here. `into` gains, word by word, what `delta` makes of the words of `other`, and is
// read and written only where that is not 0.
template <class Delta>
void AddInPlace(GpuCounters& into, const GpuCounters& other, Delta delta) {
  static_assert(sizeof(GpuCounters) % sizeof(uint64_t) == 0 && std::has_unique_object_representations_v<GpuCounters>,
                "GpuCounters holds 64-bit counts and nothing else");
  auto* const words = reinterpret_cast<std::byte*>(&into);
  const auto* const others = reinterpret_cast<const std::byte*>(&other);
  for (size_t at = 0; at < sizeof(GpuCounters); at += sizeof(uint64_t)) {
    uint64_t otherWord;
    std::memcpy(&otherWord, others + at, sizeof otherWord);
    const uint64_t added = delta(otherWord);
    if (added == 0) continue;
    uint64_t word;
    std::memcpy(&word, words + at, sizeof word);
    word += added;
    std::memcpy(words + at, &word, sizeof word);
  }
}

constexpr size_t kCounterWords = sizeof(GpuCounters) / sizeof(uint64_t);

/// A word of the counts and what a run added to it.
struct AddedWord {
  uint32_t at;
  uint64_t added;
};

/// The words in which `counted` differs from `atStart`, with the difference. A run's end finds them before it takes
/// the GPU's lock, since only its own thread writes either record, and the record is about 2 KB: the lock then covers
/// the adding alone, and only the words that the run changed are written where the counts of every run lie.
size_t FindAddedWords(const GpuCounters& counted, const GpuCounters& atStart, std::span<AddedWord, kCounterWords> out) {
  const auto* const now = reinterpret_cast<const std::byte*>(&counted);
  const auto* const before = reinterpret_cast<const std::byte*>(&atStart);
  size_t count = 0;
  for (size_t at = 0; at < sizeof(GpuCounters); at += sizeof(uint64_t)) {
    uint64_t nowWord, beforeWord;
    std::memcpy(&nowWord, now + at, sizeof nowWord);
    std::memcpy(&beforeWord, before + at, sizeof beforeWord);
    if (nowWord != beforeWord) out[count++] = {static_cast<uint32_t>(at), nowWord - beforeWord};
  }
  return count;
}

void AddWords(GpuCounters& into, std::span<const AddedWord> words) {
  auto* const bytes = reinterpret_cast<std::byte*>(&into);
  for (const AddedWord& word : words) {
    uint64_t value;
    std::memcpy(&value, bytes + word.at, sizeof value);
    value += word.added;
    std::memcpy(bytes + word.at, &value, sizeof value);
  }
}

constinit thread_local const Gpu::StreamRun* t_run = nullptr;

}  // namespace

GpuCounters& GpuCounters::operator+=(const GpuCounters& other) {
  AddInPlace(*this, other, [](uint64_t added) { return added; });
  return *this;
}

GpuCounters& GpuCounters::operator-=(const GpuCounters& other) {
  AddInPlace(*this, other, [](uint64_t taken) { return 0 - taken; });
  return *this;
}

/// The workers that one run draws with, and the storage that their draws keep between runs.
struct Gpu::StreamRun::Lane {
  explicit Lane(unsigned workers) : workers(std::make_unique<WorkerPool>(workers)) {}

  std::unique_ptr<WorkerPool> workers;
  TilerMemory tilerMemory;
  bool taken = false;
};

size_t CommandProcessor::run(std::span<const uint32_t> stream, size_t position, const WriteClip* clip) {
  const Gpu::StreamRun running(owner_, clip);
  return runStream(stream, position);
}

Gpu::Gpu(const GpuConfig& config, FaultList& faults) : config_(config), faults_(faults) {
  lanes_.push_back(std::make_unique<StreamRun::Lane>(WorkerCountFor(config.workers)));
}

Gpu::~Gpu() = default;

unsigned Gpu::WorkerCountFor(unsigned workers) {
  return std::min(workers != 0 ? workers : WorkerPool::Cores(), kMostGpuWorkers);
}

void Gpu::setWorkerCount(unsigned workers) {
  config_.workers = workers;
  lanes_.front()->workers = std::make_unique<WorkerPool>(WorkerCountFor(workers));
}

// The totals that a run reads as the GPU's; the table of opcodes after them only grows, and a run counts its own part.
constexpr size_t kTotalBytes = offsetof(GpuCounters, packetsByOpcode);

Gpu::StreamRun::StreamRun(Gpu& gpu, const WriteClip* clip) : gpu_(gpu), former_(t_run), clip_(clip) {
  {
    const std::lock_guard lock(gpu.shared_);
    const auto free = std::ranges::find_if(gpu.lanes_, [](const auto& lane) { return !lane->taken; });
    lane_ = free != gpu.lanes_.end() ? free->get() : gpu.lanes_.emplace_back(std::make_unique<Lane>(1)).get();
    lane_->taken = true;
    // Runs on other threads write the GPU's counts as they end: a few words read here cost less than the table.
    std::memcpy(reinterpret_cast<std::byte*>(&atStart_), reinterpret_cast<const std::byte*>(&gpu.counters_),
                kTotalBytes);
  }
  counted_ = atStart_;
  t_run = this;
}

Gpu::StreamRun::~StreamRun() {
  t_run = former_;
  // What the run did is added where the counts lie. Levels such as the programs held add up too, since each change
  // to them is counted once.
  std::array<AddedWord, kCounterWords> added;
  const size_t addedCount = FindAddedWords(counted_, atStart_, added);
  const std::lock_guard lock(gpu_.shared_);
  AddWords(gpu_.counters_, std::span(added).first(addedCount));
  lane_->taken = false;
}

const Gpu::StreamRun* Gpu::runHere() const {
  for (const StreamRun* run = t_run; run != nullptr; run = run->former_)
    if (&run->gpu_ == this) return run;
  return nullptr;
}

const WriteClip* Gpu::writeClip() const {
  const StreamRun* run = runHere();
  return run != nullptr ? run->clip_ : nullptr;
}

GpuCounters& Gpu::counters() {
  const StreamRun* run = runHere();
  return run != nullptr ? const_cast<StreamRun*>(run)->counted_ : counters_;
}

WorkerPool& Gpu::workers() {
  const StreamRun* run = runHere();
  return *(run != nullptr ? run->lane_ : lanes_.front().get())->workers;
}

TilerMemory& Gpu::tilerMemory() {
  const StreamRun* run = runHere();
  return (run != nullptr ? run->lane_ : lanes_.front().get())->tilerMemory;
}

uint32_t Gpu::blankCount() const {
  const std::lock_guard lock(shared_);
  return blankCountLocked();
}

void Gpu::waitForBlank() {
  // The wait itself holds nothing, so that runs on other threads go on meanwhile.
  if (clock_.waitForNext) clock_.waitForNext();
  const std::lock_guard lock(shared_);
  if (!clock_.waitForNext) ++ownBlanks_;
  for (unsigned display = 0; display < kDisplayCount; ++display) takeDueFlip(display);
}

GpuAddress Gpu::scanOutAddress(unsigned display) const {
  const std::lock_guard lock(shared_);
  const PendingFlip& flip = pendingFlips_[display];
  return isDue(flip) ? flip.address : scanOut_[display];
}

void Gpu::setScanOutAddress(unsigned display, GpuAddress address) {
  const std::lock_guard lock(shared_);
  setScanOutAddressLocked(display, address);
}

void Gpu::setScanOutAddressLocked(unsigned display, GpuAddress address) {
  pendingFlips_[display].waiting = false;
  scanOut_[display] = address;
}

void Gpu::flipAtNextBlank(unsigned display, GpuAddress address) {
  const std::lock_guard lock(shared_);
  takeDueFlip(display);
  pendingFlips_[display] = {.address = address, .since = blankCountLocked(), .waiting = true};
}

bool Gpu::flipPending() const {
  const std::lock_guard lock(shared_);
  return std::ranges::any_of(pendingFlips_, [&](const PendingFlip& flip) { return flip.waiting && !isDue(flip); });
}

void Gpu::takeDueFlip(unsigned display) {
  if (isDue(pendingFlips_[display])) setScanOutAddressLocked(display, pendingFlips_[display].address);
}

std::unique_ptr<CommandProcessor> Gpu::createCommandProcessor(Engine engine) {
  if (IsYoltFamily(config_.chipFamily))
    return engine == Engine::Dma ? CreateYoltDmaEngine(*this) : CreateYoltCommandProcessor(*this);
  // Vorn chips have no DMA engine: its streams stay idle.
  return engine == Engine::Dma ? std::make_unique<IdleProcessor>(*this) : CreateVornCommandProcessor(*this);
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
  if (const WriteClip* clip = gpu.writeClip(); clip && clip->covers(address, bytes)) {
    gpu.faults().record("%s of %" PRIu64 " bytes at 0x%" PRIx64 " reaches memory that its stream may only draw into",
                        what, bytes, address);
    return nullptr;
  }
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
