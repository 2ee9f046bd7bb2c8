#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "gpu/fault_list.h"
#include "gpu/gpu_memory.h"

namespace vek::gpu {

/// The memory of two linked GPUs, page by page: which GPU wrote each page last and whether the other has heard of that
/// write since, by a signal between them, by the end of a peer transfer, or by the processor, which waited for the
/// writing stream's fence before it submitted the reading one. A GPU that reads a page that the other wrote before it
/// heard is a fault, as nothing orders its read after the write. The pages are those of the host memory behind the
/// GPUs' copies, so a read through the link aperture and one of memory that both GPUs share are watched alike. Any
/// thread may call it.
class LinkWatch {
 public:
  static constexpr unsigned kGpuCount = 2;
  static constexpr uint64_t kPageBytes = 4096;

  explicit LinkWatch(FaultList& faults) : faults_(faults) {}

  /// Memory is watched from its first mapping to its last.
  void add(std::span<const std::byte> memory);
  void remove(const std::byte* memory);

  void wrote(unsigned gpu, std::span<const std::byte> bytes);
  void read(unsigned gpu, GpuAddress address, std::span<const std::byte> bytes, const char* what);
  /// What the processor writes reaches every GPU, and no GPU wrote it.
  void processorWrote(std::span<const std::byte> bytes);

  /// The signal that a GPU writes at `place` tells whoever waits for it of everything that GPU wrote before.
  void signalled(unsigned gpu, const std::byte* place);
  /// A GPU's wait for `place` is over.
  void waited(unsigned gpu, const std::byte* place);
  /// A peer transfer has ended: the destination has heard of what the source wrote.
  void transferred(unsigned source, unsigned destination);

  /// The stream that runs now passes `fence`, and was submitted once the processor knew that `heard` had passed.
  void beginStream(uint64_t fence, uint64_t heard);

  /// A stretch of memory, counted from its start.
  struct ByteRun {
    uint64_t offset = 0;
    uint64_t size = 0;
  };
  /// Puts into `runs` the whole pages of the `size` bytes at `memory` that a GPU has written since the last call, a run
  /// for each stretch of them; all of it for memory that is not watched.
  void takeGpuWrites(const std::byte* memory, uint64_t size, std::vector<ByteRun>& runs);

 private:
  /// No GPU wrote the page since it was made or the processor wrote it.
  static constexpr uint8_t kNoGpu = 0xFF;
  struct Page {
    uint8_t writer = kNoGpu;
    /// The signals that the writer had sent before it wrote.
    uint32_t signalsBefore = 0;
    /// That of the stream that wrote.
    uint64_t fence = 0;
  };
  struct Memory {
    uint64_t size = 0;
    unsigned mappings = 0;
    std::vector<Page> pages;
    /// By page, whether a GPU wrote it since `takeGpuWrites` last asked; every page at first, since the memory may
    /// hold what a GPU wrote before it was watched.
    std::vector<bool> gpuWrote;
    bool anyGpuWrote = true;
  };
  struct Signal {
    unsigned gpu;
    uint32_t number;
  };

  /// The pages that `bytes` touches, empty where they are not watched.
  /// Notes whether a GPU writes them.
  std::span<Page> pagesOf(std::span<const std::byte> bytes, bool byGpu = false);

  FaultList& faults_;
  std::mutex lock_;
  std::map<const std::byte*, Memory> memories_;
  std::map<const std::byte*, Signal> signals_;
  std::array<uint32_t, kGpuCount> sent_{};
  uint64_t streamFence_ = 0;
  uint64_t streamHeard_ = 0;
  /// By the GPU that heard and the GPU that sent: the last signal heard.
  std::array<std::array<uint32_t, kGpuCount>, kGpuCount> heard_{};
};

/// The NOP of a peer table, whose data are the peer-transfer tag and the two GPUs, marks the end of their transfer in
/// either generation's stream; any other NOP, and any NOP of a GPU that is not linked, tells the watch nothing.
void NoteTransferMark(LinkWatch* watch, std::span<const uint32_t> nopData);

}  // namespace vek::gpu
