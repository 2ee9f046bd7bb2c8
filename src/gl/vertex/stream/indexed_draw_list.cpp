/*
 * Copies indices into the index stream, renumbered to match where their vertices lie. The waiting
 * draws share one mode, one index width and one base vertex, and `append` flushes first when a new
 * draw would break that. `write` copies or converts the indices, then lengthens the last range or
 * adds new ones. `flush` drops repeated vertices, points the sources at the base vertex and draws,
 * while `drawNow` writes and draws in one step.
 */
#include "gl/vertex/stream/indexed_draw_list.h"

#include <algorithm>

#include "gl/capture_hooks.h"
#include "gl/vertex/stream/dedup_vertices.h"
#include "gl/vertex/stream/index_builders.h"
#include "gl/vertex/vertex_emission.h"

namespace vek::gl {

void IndexedDrawList::append(VertexEmission& emission, const VertexLayout& layout, GLenum mode, IndexSpan indices,
                             IndexRange range, uint32_t firstVertex) {
  const CombiningRules rules = emission.combiningRules();
  const bool merges = rules.merges && rules.polygons;
  // Short strips and fans become triangles so that they can join other triangles; a longer strip
  // keeps its mode and can still be joined to a waiting strip.
  const bool asTriangles = merges && (mode == GL_TRIANGLE_STRIP || mode == GL_TRIANGLE_FAN) &&
                           indices.count <= rules.maxMergedIndexedVertices;
  const GLenum drawnMode = asTriangles ? GL_TRIANGLES : mode;
  const uint64_t most = (asTriangles ? ListIndexCount(mode, indices.count) : uint64_t{indices.count}) + kMaxJoinIndices;

  // With base 1000, a draw of 6536 vertices at 60000 gives 59000 + 6536 = 65536 and just fits, its
  // highest index being 65535. The condition below rules out a vertex before the base first, as
  // the subtraction would wrap.
  const auto isShort = [&] { return firstVertex - baseVertex_ + range.vertexCount() <= DrawLimits::kShortIndexValues; };
  // The waiting ranges are byte offsets from one stream location, so new room is reserved only
  // while nothing waits.
  if (!empty() && (drawnMode != mode_ || counts_.size() >= kCapacity || firstVertex < baseVertex_ ||
                   !(wide_ || isShort()) || !emission.indexLists.hasRoom(most * indexSize())))
    flush(emission, layout);

  // A captured frame keeps each draw a device draw of its own, which its packet describes.
  capture::CaptureReplayRecord* const capture = emission.capturingRecord();
  Writing writing = Writing::Separate;
  if (empty()) {
    mode_ = drawnMode;
    baseVertex_ = endVertex_ = firstVertex;
    // `isShort` now sees the new base, so only the draw's own range counts, and four-byte indices
    // are narrowed where it allows. The width must be settled before `indexSize()` is used below.
    wide_ = indices.indexSize == sizeof(uint32_t) && !isShort();
    if (!emission.indexLists.reserve(most * indexSize())) return emission.reportOutOfMemory();
  } else if (!capture && counts_.back() + most <= emission.limits.maxIndices(indexSize())) {
    if (merges && mode_ == GL_TRIANGLE_STRIP) writing = Writing::Joined;
    if (rules.concatenates && rules.allows(mode_) && RulesOf(mode_).isList()) writing = Writing::Concatenated;
  }
  const size_t drawsBefore = counts_.size();
  // The bias can wrap: with base 40, first vertex 50 and minimum 100 it is -90 modulo 2^32, and
  // index 100 becomes 10.
  write(emission, mode, indices, firstVertex - baseVertex_ - range.minimum, writing);
  // A draw that went as several pieces stays open, and its capture is given up.
  if (capture && counts_.size() == drawsBefore + 1) CaptureCalls().captureDrawHook(*capture, indices.count);
  endVertex_ = std::max(endVertex_, static_cast<uint32_t>(firstVertex + range.vertexCount()));
}

void IndexedDrawList::flush(VertexEmission& emission, const VertexLayout& layout) {
  if (emission.dedupsVertices()) dedupVertices(emission, layout.stride());
  // The written indices count from the base vertex, so the sources have to start there.
  emission.fetch.setSources(layout, emission.vertices.location() + uint64_t{baseVertex_} * layout.stride());
  draw(emission, &layout);
}

void IndexedDrawList::drawNow(VertexEmission& emission, GLenum mode, IndexSpan indices, uint32_t minimum) {
  mode_ = mode;
  // Unlike `append`, this keeps four-byte indices wide even if their range is small.
  wide_ = indices.indexSize == sizeof(uint32_t);
  if (!emission.indexLists.reserve(uint64_t{indices.count} * indexSize())) return emission.reportOutOfMemory();
  write(emission, mode, indices, 0 - minimum, Writing::Separate);
  draw(emission, nullptr);
}

void IndexedDrawList::write(VertexEmission& emission, GLenum mode, IndexSpan indices, uint32_t bias, Writing writing) {
  StreamBuffer& stream = emission.indexLists;
  const auto writeAs = [&]<class Index>(Index* const begin) {
    return indices.visit([&](auto indexAt) {
      const auto vertexAt = [&](uint32_t k) { return indexAt(k) + bias; };
      // The strip being continued is the last range, so its count decides how many joining indices
      // are needed.
      Index* end = writing == Writing::Joined ? WriteStripJoin(begin, counts_.back(), vertexAt(0)) : begin;
      end =
          mode == mode_ ? WriteInOrder(end, indices.count, vertexAt) : WriteAsList(end, mode, indices.count, vertexAt);
      return static_cast<uint32_t>(end - begin);
    });
  };
  std::byte* const free = stream.data() + stream.used();
  const uint32_t count =
      wide_ ? writeAs(reinterpret_cast<uint32_t*>(free)) : writeAs(reinterpret_cast<uint16_t*>(free));
  const uint32_t offset = stream.take(count * indexSize());

  if (writing != Writing::Separate) {
    // This needs the last range to end exactly where the new indices begin.
    counts_.back() += count;
    return;
  }
  // A draw with more indices than the device takes becomes several ranges over indices that are
  // written once.
  ForEachPiece(mode_, count, emission.limits.maxIndices(indexSize()), [&](uint32_t first, uint32_t pieceCount) {
    counts_.push_back(pieceCount);
    offsets_.push_back(offset + first * indexSize());
    return true;
  });
}

void IndexedDrawList::dedupVertices(VertexEmission& emission, uint32_t stride) {
  StreamBuffer& vertices = emission.vertices;
  const uint32_t count = endVertex_ - baseVertex_;
  std::byte* const first = vertices.data() + size_t{baseVertex_} * stride;
  const std::span<uint32_t> map = emission.dedupMap(count);
  // Packs in place and without look-behind: the indices count up from the base and cannot name a
  // vertex before it.
  const uint32_t removed = DedupVertices(stride, first, first, map);
  if (removed == 0) return;

  // The draws' indices lie together, and pieces of a split draw share some: each is rewritten once.
  StreamBuffer& indices = emission.indexLists;
  // Everything from the first waiting range to the end of the stream is renumbered, so no other
  // indices may lie behind it.
  std::byte* const begin = indices.data() + offsets_.front();
  const size_t bytes = indices.used() - offsets_.front();
  if (wide_) {
    followDedup(std::span(reinterpret_cast<uint32_t*>(begin), bytes / sizeof(uint32_t)), map);
  } else {
    followDedup(std::span(reinterpret_cast<uint16_t*>(begin), bytes / sizeof(uint16_t)), map);
  }
  indices.markRewritten(offsets_.front());
  vertices.markRewritten(baseVertex_ * stride);
  emission.forgetStagedCopies();
  // Space is given back only if these vertices are the last in the stream. The test needs the old
  // `endVertex_`, which is therefore lowered afterwards.
  if (vertices.used() == endVertex_ * stride) vertices.setUsed((endVertex_ - removed) * stride);
  endVertex_ -= removed;
}

template <class Index>
void IndexedDrawList::followDedup(std::span<Index> indices, std::span<const uint32_t> backReferences) {
  // The reference is looked up by the old number: index 7 with a reference of 3 becomes 4.
  for (Index& index : indices) index = static_cast<Index>(index - backReferences[index]);
}

void IndexedDrawList::draw(VertexEmission& emission, const VertexLayout* layout) {
  // Emptied first, like a `DrawList`; the drawn lists stay until the next draw, and the vectors keep their capacity.
  drawnCounts_.swap(counts_);
  drawnOffsets_.swap(offsets_);
  counts_.clear();
  offsets_.clear();
  // The spans view the drawn vectors rather than the waiting ones, so later appends leave them
  // valid.
  lastRun_ = {
      .mode = mode_, .ownIndices = true, .wideIndices = wide_, .counts = drawnCounts_, .offsets = drawnOffsets_};
  emission.drawElements(mode_, emission.indexLists.location(),
                        {wide_ ? hw::HwIndexType::Index32 : hw::HwIndexType::Index16, drawnCounts_, drawnOffsets_});
  capture::CaptureReplayRecord* const capture = layout ? emission.capturingRecord() : nullptr;
  if (capture)
    CaptureCalls().buildVertexDescriptor(*capture, {.mode = mode_,
                                                    .starts = drawnOffsets_,
                                                    .indexed = true,
                                                    .wideIndices = wide_,
                                                    .counts = drawnCounts_,
                                                    .layout = layout});
}

}  // namespace vek::gl
