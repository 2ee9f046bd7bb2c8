#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "device/query/hw_query.h"
#include "device/resource/hw_surface.h"

namespace vek {

/// A set of byte ranges, each from its first byte to before its end.
class ByteRanges {
 public:
  struct Range {
    uint64_t first = 0;
    uint64_t end = 0;

    bool operator==(const Range&) const = default;
  };

  void add(Range range);
  void remove(Range range);
  /// The parts of `range` that are not in the set.
  std::vector<Range> missing(Range range) const;

 private:
  std::map<uint64_t, uint64_t> ends_;  ///< By first byte; no two overlap.
};

/// A vertex or index buffer in GPU memory. For the software vertex path it keeps a shadow, of which only the parts that
/// have been written since are copied again. Contexts that share the buffer may draw from it on several threads at
/// once, so the shadow and the mapping are kept under the buffer's own lock.
class HwStreamBuffer final : public HwSurface {
 public:
  using HwSurface::HwSurface;

  /// See `SyncStreamBuffer`.
  const std::byte* sync(HwContext& context, ByteRanges::Range range, bool wait);

  /// Other buffers share the resource, so its contents are never discarded.
  std::byte* map(HwContext& context, MapMode mode) override;
  void unmap(HwContext& context) override;
  void noteCpuWrite(HwContext& context, uint64_t offset, uint64_t bytes) override;
  void copyFrom(HwContext& context, HwResource& source, const ByteCopy& copy) override;
  ResourceResult writeRect(HwContext& context, const RectUpload& upload) override;
  void releaseStorage() override;

 private:
  void noteGpuWrite(HwContext& context, ByteRanges::Range range);
  bool gpuWritesHaveLanded(HwContext& context, bool wait);
  bool refreshShadow(HwContext& context, ByteRanges::Range range, bool wait);

  /// Nests: the sync reads hidden memory through `map`.
  std::recursive_mutex lock_;
  GpuAllocation window_;  ///< The processor's own view of the storage, if it can have one.
  std::vector<std::byte> shadow_;
  ByteRanges current_;
  Ref<HwMarker> lastGpuWrite_;
};

/// Makes a range of any buffer readable by the processor, and returns where the buffer's first byte would lie. Null
/// when that cannot be done, or not without waiting for the GPU while `wait` is false.
const std::byte* SyncStreamBuffer(HwContext& context, HwResource& buffer, ByteRanges::Range range, bool wait);

}  // namespace vek
