#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "device/query/hw_query.h"
#include "device/resource/hw_surface.h"

namespace vek::device {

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
/// once, so the shadow and the mapping are kept under the buffer's own lock. A part that another context has had the
/// GPU write counts as written until that write has run, so a copy taken before then never passes for the new bytes.
class HwStreamBuffer final : public HwSurface {
 public:
  using HwSurface::HwSurface;

  /// See `SyncStreamBuffer`.
  const std::byte* sync(HwContext& context, ByteRanges::Range range, bool wait);
  /// See `MappedStreamContents`.
  const std::byte* mappedContents(HwContext& context);

  /// Other buffers share the resource, so its contents are never discarded.
  std::byte* map(HwContext& context, MapMode mode) override;
  void unmap(HwContext& context) override;
  void noteCpuWrite(HwContext& context, uint64_t offset, uint64_t bytes) override;
  void noteGpuWrite(HwContext& context, uint64_t offset, uint64_t bytes) override;
  void keepCopiedBytes(HwContext& context, uint64_t offset, std::span<const std::byte> bytes) override;
  void copyFrom(HwContext& context, HwResource& source, const ByteCopy& copy) override;
  ResourceResult writeRect(HwContext& context, const RectUpload& upload) override;
  void releaseStorage() override;

 private:
  /// A write that the GPU makes for a context, with the marker behind it in that context's stream.
  struct PendingWrite {
    ByteRanges::Range range;
    Ref<HwMarker> marker;
    uint32_t writer;  ///< The kernel context's serial.
  };

  void recordGpuWrite(HwContext& context, ByteRanges::Range range);
  /// Forgets the writes that have run; with `wait`, waits for the rest. False while one of them has not run, as one
  /// that another context has not yet sent cannot be waited for.
  bool gpuWritesHaveLanded(HwContext& context, bool wait);
  /// Copies the whole buffer by the GPU into the shadow, and keeps the parts of writes that the copy may have missed
  /// marked as stale.
  bool fetchWholeShadow(HwContext& context);
  bool refreshShadow(HwContext& context, ByteRanges::Range range, bool wait);

  /// Nests: the sync reads hidden memory through `map`.
  std::recursive_mutex lock_;
  GpuAllocation window_;  ///< The processor's own view of the storage, if it can have one.
  std::vector<std::byte> shadow_;
  ByteRanges current_;
  std::vector<PendingWrite> pendingWrites_;
};

/// Makes a range of any buffer readable by the processor, and returns where the buffer's first byte would lie. Null
/// when that cannot be done, or not without waiting for the GPU while `wait` is false.
const std::byte* SyncStreamBuffer(HwContext& context, HwResource& buffer, ByteRanges::Range range, bool wait);

/// The bytes of a buffer that is mapped already, for a reader that keeps no shadow of it; null where it is not mapped.
/// The mapping may have been made for another buffer of the same memory before the GPU wrote this one, so where it
/// lies in place, the GPU's writes are waited for as a new mapping would wait for them.
const std::byte* MappedStreamContents(HwContext& context, HwResource& buffer);

}  // namespace vek::device
