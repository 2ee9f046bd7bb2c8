#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "base/cache_line.h"
#include "gpu/fault_list.h"
#include "gpu/gpu_memory.h"
#include "gpu/link_watch.h"

namespace vek::gpu {

struct GpuConfig {
  uint32_t chipFamily = 0;
  uint32_t revision = 0;
  /// The bit of this GPU in the select mask of a predicated packet.
  uint32_t index = 0;
  /// The threads that draw pixels, the submitting one included: 0 for one on each core, 1 for the submitting thread
  /// alone.
  unsigned workers = 0;
};

/// The work done so far. Tests and benchmarks read it by name through `vekHostCounter`.
struct GpuCounters {
  uint64_t draws = 0;  ///< Draw packets that reached the pipeline; the dummy draws of workarounds do not count.
  uint64_t vertices = 0;
  uint64_t primitives = 0;
  uint64_t fragments = 0;
  uint64_t samplesPassed = 0;  ///< Those that passed the depth and stencil tests, as occlusion queries count them.
  uint64_t packets = 0;
  uint64_t dmaPackets = 0;
  uint64_t blockCopies = 0;     ///< Draws that copied their texels one to a pixel, moved as blocks of memory.
  uint64_t programDecodes = 0;  ///< Programs decoded from memory, each time a draw found its code new or changed.
  uint64_t programsHeld = 0;    ///< Not work but a level: the decoded programs that the contexts keep for their draws.
  /// Last, so that the totals before it are one short row of words.
  std::array<uint64_t, 256> packetsByOpcode{};

  /// Adds another GPU's counts to these, field by field; a board's work is the sum of its GPUs'.
  GpuCounters& operator+=(const GpuCounters& other);
  /// Takes earlier counts from these, leaving what was done since.
  GpuCounters& operator-=(const GpuCounters& other);
};

enum class Engine { Graphics, Dma };

class TilerMemory;
class WorkerPool;

/// Memory that the streams of several windows write at once, each inside its own window: a stream run with a clip
/// writes those bytes only through linear targets of 4-byte elements that begin at `base`, `pitch` elements a row,
/// and only inside the clip's rectangle of them. Whatever else would write there is a fault and writes nothing.
struct WriteClip {
  static constexpr uint32_t kElementBytes = 4;

  GpuAddress base = 0;
  uint64_t bytes = 0;
  uint32_t pitch = 0;
  int left = 0, top = 0, right = 0, bottom = 0;

  bool covers(GpuAddress address, uint64_t size) const { return address < base + bytes && base < address + size; }
};

/// The vertical blanks of the monitor that a GPU's displays drive: the count so far, which wraps, and a wait that
/// returns once the next blank has begun. A GPU without one counts its own blanks, one for each wait, and never sleeps.
struct BlankClock {
  uint32_t (*count)() = nullptr;
  void (*waitForNext)() = nullptr;
};

/// More threads than this would only wait for each other.
inline constexpr unsigned kMostGpuWorkers = 64;

class Gpu;

/// Runs the streams of one kernel context, and keeps that context's register file from one stream to the next.
class CommandProcessor {
 public:
  virtual ~CommandProcessor() = default;

  /// Executes `stream` from word `position` on, and returns `stream.size()` when it is done. If a packet has to wait
  /// for another stream, returns the position at which the kernel is to call again; the kernel records the fault
  /// when nothing is left that could end the wait. Streams of other processors of the GPU may run meanwhile on other
  /// threads, as long as the two address no memory in common, or write apart inside their clips.
  size_t run(std::span<const uint32_t> stream, size_t position, const WriteClip* clip = nullptr);

 protected:
  explicit CommandProcessor(Gpu& gpu) : owner_(gpu) {}

  virtual size_t runStream(std::span<const uint32_t> stream, size_t position) = 0;

 private:
  Gpu& owner_;
};

/// One GPU. The kernel makes its memory map, its registers and its processors under one lock. Streams of different
/// processors may run at once on several threads: each run draws with a lane of its own and gathers what it counts
/// apart, and the flips, blanks and faults that they share are locked.
class Gpu {
 public:
  static constexpr unsigned kDisplayCount = 2;

  Gpu(const GpuConfig& config, FaultList& faults);
  ~Gpu();

  const GpuConfig& config() const { return config_; }
  GpuMemory& memory() { return memory_; }
  /// One GPU of a linked pair is told of what the other does through `watch`, before any memory is mapped.
  void watchLink(LinkWatch* watch) { memory_.setWatch(watch); }
  /// What a GPU of a linked pair reads and writes of memory; nothing is noted for a GPU alone.
  void noteRead(GpuAddress address, std::span<const std::byte> bytes, const char* what) {
    if (LinkWatch* watch = memory_.watch()) watch->read(config_.index, address, bytes, what);
  }
  void noteWrite(std::span<const std::byte> bytes) {
    if (LinkWatch* watch = memory_.watch()) watch->wrote(config_.index, bytes);
  }
  LinkWatch* link() const { return memory_.watch(); }
  FaultList& faults() { return faults_; }
  /// The work done so far. Within a run, what this GPU had done when the run began and what the run has done since,
  /// which is added to the GPU's when it ends, but for the packets of each opcode, which count from the run's start;
  /// outside runs, the GPU's own, which only then holds still.
  GpuCounters& counters();
  /// The workers of the run on this thread: all of them for the run that holds the first lane, the submitting thread
  /// alone for the others. Outside runs, those of the first lane.
  WorkerPool& workers();
  /// What the draws of the run on this thread bin their pixels' work into; one draw at a time, as with the workers.
  TilerMemory& tilerMemory();
  /// As `GpuConfig::workers`; never while a stream runs.
  void setWorkerCount(unsigned workers);

  /// The clip of the run on this thread; null outside runs and for a run without one.
  const WriteClip* writeClip() const;

  /// While it lives, this thread runs a stream on the GPU.
  class StreamRun {
   public:
    explicit StreamRun(Gpu& gpu, const WriteClip* clip = nullptr);
    ~StreamRun();
    StreamRun(const StreamRun&) = delete;
    StreamRun& operator=(const StreamRun&) = delete;

   private:
    struct Lane;
    friend class Gpu;

    Gpu& gpu_;
    Lane* lane_;
    const StreamRun* former_;
    const WriteClip* clip_;
    GpuCounters atStart_;
    GpuCounters counted_;
  };

  std::unique_ptr<CommandProcessor> createCommandProcessor(Engine engine);

  /// How many threads `GpuConfig::workers` stands for.
  static unsigned WorkerCountFor(unsigned workers);

  /// The registers that belong to the chip and not to a context. They read 0 until they are written.
  uint32_t readRegister(uint32_t index) const;
  void writeRegister(uint32_t index, uint32_t value) { registers_[index] = value; }

  void setBlankClock(BlankClock clock) { clock_ = clock; }
  uint32_t blankCount() const;
  /// Returns once the next blank has begun; the flips that waited for it have then been taken.
  void waitForBlank();

  /// Where a display takes its picture from now: a stream sets it to flip. 0 until then.
  GpuAddress scanOutAddress(unsigned display) const;
  /// Flips at once.
  void setScanOutAddress(unsigned display, GpuAddress address);
  /// Flips when the next blank begins. A later address written before that blank replaces this one.
  void flipAtNextBlank(unsigned display, GpuAddress address);
  /// Whether a display still shows its former picture because no blank has begun since its flip.
  bool flipPending() const;

 private:
  /// The run on this thread, if it is one of this GPU's.
  const StreamRun* runHere() const;

  GpuConfig config_;
  FaultList& faults_;
  GpuMemory memory_;
  /// Over the counters, the lanes, the flips and the blanks that runs on several threads share. Every run writes these
  /// as it begins and ends, so they have cache lines of their own: the memory map and the registers before and after
  /// them, which runs only read, stay in each processor's cache.
  alignas(kCacheLineBytes) mutable std::mutex shared_;
  GpuCounters counters_;
  /// The first lane has every worker; the others, made as runs need them, only the submitting thread.
  std::vector<std::unique_ptr<StreamRun::Lane>> lanes_;
  alignas(kCacheLineBytes) std::map<uint32_t, uint32_t> registers_;
  /// A flip that waits for a blank, and the blank count when it was asked for.
  struct PendingFlip {
    GpuAddress address = 0;
    uint32_t since = 0;
    bool waiting = false;
  };
  uint32_t blankCountLocked() const { return clock_.count ? clock_.count() : ownBlanks_; }
  bool isDue(const PendingFlip& flip) const { return flip.waiting && blankCountLocked() != flip.since; }
  void takeDueFlip(unsigned display);
  void setScanOutAddressLocked(unsigned display, GpuAddress address);

  std::array<GpuAddress, kDisplayCount> scanOut_{};
  std::array<PendingFlip, kDisplayCount> pendingFlips_{};
  BlankClock clock_;
  uint32_t ownBlanks_ = 0;
};

/// Null, with a fault about `what`, for a stray address.
std::byte* ResolveOrFault(Gpu& gpu, GpuAddress address, uint64_t bytes, const char* what);
/// The same for memory that the GPU reads or writes, which a linked GPU notes.
const std::byte* ReadOrFault(Gpu& gpu, GpuAddress address, uint64_t bytes, const char* what);
std::byte* WriteOrFault(Gpu& gpu, GpuAddress address, uint64_t bytes, const char* what);
void CopyBytes(Gpu& gpu, GpuAddress from, GpuAddress to, uint64_t bytes);

}  // namespace vek::gpu
