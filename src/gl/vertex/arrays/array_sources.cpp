/*
 * Puts the vertices of a draw where the GPU can fetch them, following the plan that validation
 * stored. Plans without direct arrays can use `StageVertices` for a range or `GatherVertices` for
 * an index list, which write records into the vertex stream and return the number of the first.
 * `SetArraySources` serves plans with direct arrays too: it stages what must be copied, points the
 * fetch at those records and adds one source per direct array. Work is reused in two cases: a
 * locked range is copied once per stream generation, and a draw that stages nothing keeps the
 * previous sources while they still hold.
 */
#include "gl/vertex/arrays/array_sources.h"

#include <cstring>

#include "context/names/object_namespace.h"
#include "device/hw_context.h"
#include "gl/driver_context.h"
#include "gl/vertex/arrays/array_reader.h"

namespace vek::gl {

using device::GpuBufferStorage;

namespace {

std::byte* RecordAt(const DriverContext& context, uint32_t vertex) {
  // Vertex numbers count in records of the current stride. The product is formed in `size_t`, so
  // it is not cut to 32 bits.
  return context.emission.vertices.data() + size_t{vertex} * context.arrays.plan.staged.stride();
}

void WriteRecords(DriverContext& context, std::byte* records, uint32_t first, uint64_t count) {
  const ArrayPlan& plan = context.arrays.plan;
  const size_t stride = plan.staged.stride();
  if (plan.interleaved) {
    // One block copy does for all attributes, because every array has the record's formats,
    // offsets and stride.
    std::memcpy(records, plan.interleaved + first * stride, count * stride);
    return;
  }
  for (const context::Attribute attribute : context::AttributesIn(plan.staged.mask())) {
    // Limited to this draw's elements, so that a buffer object is not mapped whole for a short
    // range.
    const ArrayReader reader(context, context.arrays[attribute], first, count);
    std::byte* const to = records + plan.staged.offset(attribute);
    const AttributeFormat format = plan.staged.format(attribute);
    if (!plan.overlapped) {
      reader.copy(to, stride, format, first, count);
      continue;
    }
    // Only this attribute's bytes are cleared, since the records may already hold another's.
    for (uint64_t k = 0; k < count; ++k) std::memset(to + k * stride, 0, format.size());
    // With a stride of one float, elements 0 and 3 start 12 bytes apart and share no data, so
    // every third vertex gets its own three floats and the two between stay zero. Of four
    // vertices, 0 and 3 are filled. The count starts at the draw's first vertex, not at element 0
    // of the array.
    for (uint64_t k = 0; k < count; k += 3) reader.copy(to + k * stride, stride, format, first + k, 1);
  }
}

std::optional<uint32_t> CopyRange(DriverContext& context, uint32_t first, uint64_t count) {
  const std::optional<uint32_t> vertex = context.emission.takeVertices(count, context.arrays.plan.staged.stride());
  if (vertex) WriteRecords(context, RecordAt(context, *vertex), first, count);
  return vertex;
}

bool IsInLockedRange(const DriverContext& context, uint32_t first, uint64_t count) {
  const ClientArrayBlock& arrays = context.arrays;
  // Widened to 64 bits so that the sums below cannot wrap. For a lock of 50 elements from 100, a
  // draw of 30 from 120 ends at 150 and is inside; one of 31 is not.
  const uint64_t lockFirst = arrays.lockFirst, lockCount = arrays.lockCount;
  return arrays.locked && !arrays.plan.readsBuffers && lockCount <= context.emission.limits.maxStagedVertices() &&
         first >= lockFirst && first + count <= lockFirst + lockCount;
}

std::optional<uint32_t> StageRange(DriverContext& context, uint32_t first, uint64_t count) {
  if (!IsInLockedRange(context, first, count)) return CopyRange(context, first, count);
  ClientArrayBlock& arrays = context.arrays;
  std::optional<ArrayPlan::LockedCopy>& copy = arrays.plan.lockedCopy;
  if (!copy || copy->streamGeneration != context.emission.vertices.generation()) {
    // Copies the whole locked range, not just this draw's part, so that later draws within it need
    // no copying.
    const std::optional<uint32_t> vertex = CopyRange(context, arrays.lockFirst, arrays.lockCount);
    if (!vertex) return std::nullopt;
    // The generation is read after `CopyRange` has taken its room, so it is the one that the copy
    // belongs to.
    copy = {context.emission.vertices.generation(), *vertex};
  }
  // With the lock at 100 and its copy at vertex 40, a draw from element 120 starts at vertex 60.
  return copy->firstVertex + (first - arrays.lockFirst);
}

/// The storage that the source reads; null when the buffer cannot serve it.
const GpuBufferStorage* AddDirectSource(DriverContext& context, context::Attribute attribute, uint32_t first) {
  const ArrayDescriptor& array = context.arrays[attribute];
  const uint32_t stride = array.effectiveStride();
  // The pointer is the byte offset of element 0. Adding `first` strides makes element `first` the
  // vertex 0 of this source, in step with the staged records.
  const CheckedSize offset = CheckedSize(reinterpret_cast<uintptr_t>(array.pointer)) + CheckedSize(first) * stride;
  const GpuBufferStorage* const storage = array.buffer->storage();
  if (!storage || !array.buffer->contains(offset, array.format().size())) return nullptr;
  // The storage may begin partway into its resource, so its own offset is added.
  const GpuLocation location = {&storage->resource(), storage->offset() + offset.value()};
  context.emission.fetch.addSource(attribute, {location, array.format(), stride});
  return storage;
}

/// Tells the draw's hold what storage it reads, where another thread may give the buffers new storage meanwhile.
void NameStorage(const DriverContext& context,
                 const std::array<const GpuBufferStorage*, context::kAttributeCount>& storages,
                 context::AttributeMask attributes) {
  // Without sharing, no other thread can replace the storage during the draw, and the naming is
  // skipped.
  if (!context.names->isShared()) return;
  std::array<const GpuBufferStorage*, context::kAttributeCount> named{};
  size_t count = 0;
  for (const context::Attribute attribute : context::AttributesIn(attributes))
    named[count++] = storages[ToUnderlying(attribute)];
  context.hw->kernelContext().nameHeldStorage(std::span(named).first(count));
}

/// Whether the fetch still holds the sources that `SetArraySources` gave it for this plan and `first`, and they are
/// still right: the vertex stream's block and every buffer's storage and size are as they were.
bool DirectSourcesHold(const DriverContext& context, uint32_t first) {
  const ArrayPlan& plan = context.arrays.plan;
  const std::optional<ArrayPlan::DirectSources>& last = plan.directSources;
  // Another serial means that the fetch has been given other sources since they were noted.
  if (!last || last->first != first || last->fetchSerial != context.emission.fetch.sourceSerial()) return false;
  const GpuLocation records = context.emission.vertices.location();
  // Can be compared directly, because sources are noted only when nothing is staged, and the
  // record location is then the start of the stream's block.
  if (last->recordBuffer != records.buffer || last->recordOffset != records.offset) return false;
  // Named before the generations are read: storage retired after that is seen to be named.
  NameStorage(context, last->storages, plan.direct);
  for (const context::Attribute attribute : context::AttributesIn(plan.direct))
    if (context.arrays[attribute].buffer->dataGeneration() != last->bufferGenerations[ToUnderlying(attribute)])
      return false;
  return true;
}

}  // namespace

void LatchCurrentValues(DriverContext& context, context::AttributeMask perVertex) {
  VertexEmission& emission = context.emission;
  // Returning here spares the flush, so consecutive draws with the same latched values can go on
  // waiting together.
  if (emission.fetch.isLatched(perVertex)) return;
  // The waiting draws were made with the old values, so they must go out before those are
  // replaced.
  emission.flushPendingDraws();
  emission.fetch.latchCurrentValues(perVertex);
}

std::optional<uint32_t> StageVertices(DriverContext& context, uint32_t first, uint64_t count) {
  LatchCurrentValues(context, context.arrays.plan.used);
  return StageRange(context, first, count);
}

std::optional<uint32_t> GatherVertices(DriverContext& context, IndexSpan indices) {
  const VertexLayout& layout = context.arrays.plan.staged;
  // Without direct arrays the record holds every used attribute, so this is the same mask that
  // `StageVertices` latches.
  LatchCurrentValues(context, layout.mask());
  const std::optional<uint32_t> vertex = context.emission.takeVertices(indices.count, layout.stride());
  if (!vertex) return std::nullopt;
  // An empty list has no smallest or largest index, so a range of one element stands in for it.
  const IndexRange range = indices.count != 0 ? indices.range() : IndexRange{0, 0};
  for (const context::Attribute attribute : context::AttributesIn(layout.mask())) {
    // One record is written per index, repeats included: 7, 5, 7 makes three records, read from
    // the elements 5 to 7. The count is formed in 64 bits, since a range of all 32-bit indices
    // would otherwise wrap to 0.
    ArrayReader(context, context.arrays[attribute], range.minimum, uint64_t{range.maximum} - range.minimum + 1)
        .gather(RecordAt(context, *vertex) + layout.offset(attribute), layout.stride(), layout.format(attribute),
                indices);
  }
  return vertex;
}

namespace {

/// Gives the fetch the sources of a draw whose sources are not those of the last one.
[[gnu::noinline]] bool SetNewArraySources(DriverContext& context, uint32_t first, uint64_t count) {
  VertexEmission& emission = context.emission;
  ArrayPlan& plan = context.arrays.plan;
  // Dropped first, so that a failure below leaves nothing for the next draw to reuse.
  plan.directSources.reset();
  const std::optional<uint32_t> vertex = plan.stagesAny() ? StageRange(context, first, count) : 0;
  if (!vertex) return false;
  // Read after staging, so that it is the location of the block that the records went into.
  const GpuLocation records = emission.vertices.location() + uint64_t{*vertex} * plan.staged.stride();
  // Comes before the direct sources, which are added one by one to what is set here.
  emission.fetch.setSources(plan.staged, records);

  ArrayPlan::DirectSources noted{.first = first, .recordBuffer = records.buffer, .recordOffset = records.offset};
  {
    // Held over the whole loop and the naming, so that no storage found here is retired before it
    // is named.
    const context::NamespaceSection section(*context.names);
    for (const context::Attribute attribute : context::AttributesIn(plan.direct)) {
      // Read before the storage, so that a change made meanwhile shows at the next draw.
      noted.bufferGenerations[ToUnderlying(attribute)] = context.arrays[attribute].buffer->dataGeneration();
      noted.storages[ToUnderlying(attribute)] = AddDirectSource(context, attribute, first);
      if (!noted.storages[ToUnderlying(attribute)]) return false;
    }
    // Under the object lock, which retiring the storage takes too.
    NameStorage(context, noted.storages, plan.direct);
  }
  // Taken after the last source is added; an earlier serial would not match at the next draw.
  noted.fetchSerial = emission.fetch.sourceSerial();
  // A draw that stages anything gets new record positions, so its sources are not worth noting.
  if (!plan.stagesAny()) plan.directSources = noted;
  return true;
}

}  // namespace

bool DirectArraysReachPast(const DriverContext& context, uint32_t largest) {
  for (const context::Attribute attribute : context::AttributesIn(context.arrays.plan.direct)) {
    const ArrayDescriptor& array = context.arrays[attribute];
    // The byte offset of element `largest` + 1. With offset 0, stride 16, elements of 12 bytes and
    // `largest` 9 it is 160, so a buffer of 172 bytes or more holds another vertex. The addition
    // is done on a `CheckedSize`, so the largest 32-bit index does not wrap to 0.
    const CheckedSize past =
        CheckedSize(reinterpret_cast<uintptr_t>(array.pointer)) + (CheckedSize(largest) + 1) * array.effectiveStride();
    // With a stride of 0 every index reads the same element, so there is none further on.
    if (array.effectiveStride() != 0 && array.buffer->contains(past, array.format().size())) return true;
  }
  return false;
}

bool SetArraySources(DriverContext& context, uint32_t first, uint64_t count) {
  context.emission.flushPendingDraws();
  // Needs no check of what is latched already, as the flush above has left no draw waiting.
  context.emission.fetch.latchCurrentValues(context.arrays.plan.used);
  if (!context.arrays.plan.stagesAny() && DirectSourcesHold(context, first)) return true;
  return SetNewArraySources(context, first, count);
}

}  // namespace vek::gl
