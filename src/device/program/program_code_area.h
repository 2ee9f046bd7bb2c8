#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "device/memory/gpu_heap.h"

namespace vek::hw {
struct HwLayerCaps;
}  // namespace vek::hw

namespace vek::device {

class ProgramCodeArea;

/// Whether the chip runs its programs from GPU memory rather than from its own program memory.
bool KeepsCodeInGpuMemory(const hw::HwLayerCaps& caps);

/// Gives a program's range back to its area when the program lets it go.
struct ReleaseToCodeArea {
  ProgramCodeArea* area = nullptr;
  void operator()(GpuBufferStorage* code) const;
};
using CodeRangePtr = std::unique_ptr<GpuBufferStorage, ReleaseToCodeArea>;

/// The machine code of a device's programs, where the chip runs it from GPU memory. Programs are shared by the
/// contexts of a share group and outlive any one of them, so their code lies in small ranges of blocks that the whole
/// device shares. The first block is taken with the device's first context: a program first built once the
/// application has filled memory still finds room there, rather than asking the kernel for memory of its own.
class ProgramCodeArea {
 public:
  explicit ProgramCodeArea(HwDevice& device);
  ProgramCodeArea(const ProgramCodeArea&) = delete;
  ProgramCodeArea& operator=(const ProgramCodeArea&) = delete;
  ~ProgramCodeArea();

  /// Takes the first block while there is memory for it. False when there is none.
  bool reserve(HwContext& context);
  /// A range that holds `code`, which the GPU may run once the range is given to it. Null when there is no room.
  CodeRangePtr store(HwContext& context, std::span<const std::byte> code);
  /// For the last context of the device: frees every range that no program holds, and the blocks that they leave.
  void empty(HwContext& context);
  /// Fences the ranges that programs let go with the work that `context` has recorded, and leaves them to be freed
  /// with the rest of the retired storage.
  void retireReleased(HwContext& context);

 private:
  friend struct ReleaseToCodeArea;
  /// A program lets its range go without a context, while streams that no context has sent yet may still run it. The
  /// range waits for a context to fence it along with its own work: the next that stores code, or one that runs short
  /// of memory and takes back what the GPU is done with.
  void release(GpuBufferPtr code);

  SharedHeapHandle& shared_;
  GpuHeap heap_;
  std::vector<GpuBufferPtr> released_;
};

}  // namespace vek::device
