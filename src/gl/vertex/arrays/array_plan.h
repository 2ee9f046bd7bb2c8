#pragma once

#include <array>
#include <optional>

#include "context/fwd.h"
#include "gl/vertex/format/vertex_layout.h"

namespace vek::device {
class GpuBufferStorage;
class HwResource;
}  // namespace vek::device

namespace vek::gl {

/// How the enabled arrays reach the GPU, as of their last validation.
struct ArrayPlan {
  /// Where the locked range lies in the vertex stream.
  struct LockedCopy {
    uint64_t streamGeneration;
    uint32_t firstVertex;
  };

  bool hasPosition() const { return used & context::kPositionAttributes; }
  bool stagesAny() const { return staged.mask() != 0; }

  /// The enabled arrays that the vertex program reads. Generic attribute 0 displaces the position.
  context::AttributeMask used = 0;
  /// Of those, the ones that the GPU fetches from their buffer objects.
  context::AttributeMask direct = 0;
  /// The record that the others are copied into.
  VertexLayout staged;
  bool readsBuffers = false;
  /// An enabled array lies in a buffer object, which another context of the share group may map or unmap unseen at
  /// any time, so each draw looks again whether one is mapped (`FollowBufferMappings`).
  bool watchesMappings = false;
  /// No array lies in a buffer object, so all of them go into the one record, and indexed draws may gather just the
  /// vertices that they name. With the setting `GatherIndexedArrays` they always do (`gathersAlways`).
  bool singleStream = false;
  bool gathersAlways = false;
  /// One of them has no memory to be read from, and no draw from arrays may go ahead.
  bool lacksMemory = false;
  /// Element 0 of the arrays, if they are interleaved exactly as that record is.
  const std::byte* interleaved = nullptr;
  /// See the setting `OverlappedFloatArrays`.
  bool overlapped = false;
  std::optional<LockedCopy> lockedCopy;

  /// What the last draw that took every array from its buffer object set its fetch sources from. While the plan holds,
  /// a draw that finds all of it as it was may keep those sources.
  struct DirectSources {
    uint32_t first = 0;
    const device::HwResource* recordBuffer = nullptr;
    uint64_t recordOffset = 0;
    uint64_t fetchSerial = 0;
    /// Only those of `direct` count. The storage is named again by each draw that keeps the sources, and never read.
    std::array<uint64_t, context::kAttributeCount> bufferGenerations{};
    std::array<const device::GpuBufferStorage*, context::kAttributeCount> storages{};
  };
  std::optional<DirectSources> directSources;
};

/// The record for these arrays: a format stays as it is if the GPU can fetch it, and becomes floats otherwise.
VertexLayout StagedLayoutOf(const DriverContext& context, context::AttributeMask arrays);

/// Serves `Validation::Arrays`. Draws that wait are flushed if the record changes.
void ValidateVertexArrays(DriverContext& context);

/// Whether a buffer that an enabled array reads is mapped now, by any context: the draws are kept from drawing while
/// one is, and go on once it is unmapped.
void FollowBufferMappings(DriverContext& context);

}  // namespace vek::gl
