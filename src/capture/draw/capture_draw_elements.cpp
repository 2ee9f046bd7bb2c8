#include "capture/draw/capture_draw_elements.h"

#include <array>
#include <utility>

#include "capture/capture_record.h"
#include "capture/draw/array_classification.h"
#include "capture/draw/capture_draw_arrays.h"
#include "capture/draw/draw_capture_steps.h"
#include "capture/draw/draw_page_record.h"
#include "capture/stream/segments.h"
#include "config/settings.h"
#include "gl/driver_context.h"

namespace vek::capture {

using gl::IndexRange;
using gl::IndexSpan;

namespace {

/// With more vertices in its range than this for each index, a draw's vertex pages are not hashed.
constexpr uint64_t kSparseRatio = 4;

/// The range that the capture takes: the stated one, unless it is inverted or the indices are to be scanned.
IndexRange RangeOf(IndexSpan indices, std::optional<IndexRange> stated) {
  if (!stated || stated->maximum < stated->minimum || config::CurrentSettings.CaptureScanIndices)
    return indices.range();
  return *stated;
}

template <VertexFormatId F>
void AddVertexRanges(AddressRangeList& list, const HashedArraySources& arrays, IndexRange range) {
  constexpr VertexFormat format = FormatOf(F);
  for (size_t a = 0; a < format.arrayCount; ++a) {
    const ArrayLayout& layout = format.arrays[a];
    const HashedArraySource& source = arrays[static_cast<size_t>(layout.array)];
    MergeAddressRange(list, {.start = source.base + int64_t{range.minimum} * source.stride,
                             .length = size_t(range.maximum - range.minimum) * source.stride + layout.elementSize(),
                             .tag = kRangeTagOf[static_cast<size_t>(layout.array)]});
  }
}

/// The capture routine of one format and index type; the draw's key, its pages and its vertex hash are made as the
/// replay of indexed draws makes them again.
template <VertexFormatId F, class Index, PageMode M>
void CaptureIndexedDraw(CaptureReplayRecord& record, GLenum mode, IndexSpan indices, std::optional<IndexRange> stated) {
  Token* const token = OpenCapturedDraw(record, mode, FormatOf(F).flags);
  if (!token) return;
  const HashedArraySources arrays = HashedArraysOf(record.context);
  const AddressRange indexRange = {
      .start = indices.data, .length = size_t{indices.count} * sizeof(Index), .tag = AddressRange::Tag::Indices};
  AddressRangeList vertexRanges;
  bool sparse = false;
  if constexpr (F != 0) {
    const IndexRange range = RangeOf(indices, stated);
    sparse = kSparseRatio * indices.count < range.vertexCount();
    AddVertexRanges<F>(vertexRanges, arrays, range);
  }
  const size_t indexPages = PagesTouched(indexRange, record.pageSize);
  size_t pageCount = indexPages;
  for (const AddressRange& range : vertexRanges.used()) pageCount += PagesTouched(range, record.pageSize);

  record.drawHash = ElementDrawHash(record.arrayHash, mode, indices.count, sizeof(Index), indices.data);
  const uint64_t key = record.drawHash.value();
  DrawPageRecord* pageRecord = ReservePageRecord(record, {.pageCount = pageCount,
                                                          .indexPageCount = indexPages,
                                                          .indexSize = sizeof(Index),
                                                          .count = indices.count,
                                                          .mode = static_cast<uint8_t>(mode),
                                                          .format = F});
  if (!pageRecord) return CutCaptureSegment(record, token);
  if (!WritePageStatuses<M>(record, {&indexRange, 1}, pageRecord->statuses) ||
      !WritePageStatuses<M>(record, vertexRanges.used(), pageRecord->statuses + indexPages))
    return CutCaptureSegment(record, token);
  PageHashEntry* entry = pageRecord->entries;
  entry += WritePageEntries(indexRange, record.pageSize, entry);
  for (const AddressRange& range : vertexRanges.used())
    entry += WritePageEntries(range, record.pageSize, entry, sparse);

  // An indexed draw never counts as a flat line strip.
  record.flatLineStrip = false;
  *token = {.key = key, .status = pageRecord};
  const IndexedVertices<Index> named = {reinterpret_cast<const Index*>(indices.data),
                                        static_cast<int32_t>(indices.count)};
  record.companionOf(token) = {.hash = HashVertices<F>(mode, arrays, named)};
  CompleteCapturedDraw(record, token);
}

using CaptureRoutine = void (*)(CaptureReplayRecord&, GLenum, IndexSpan, std::optional<IndexRange>);

template <class Index, PageMode M>
constexpr auto kCaptureRoutines = []<size_t... F>(std::index_sequence<F...>) {
  return std::array<CaptureRoutine, kFormatRoutineCount>{&CaptureIndexedDraw<F, Index, M>...};
}
(std::make_index_sequence<kFormatRoutineCount>{});

template <class Index>
const CaptureRoutine* RoutinesFor(const CaptureReplayRecord& record) {
  return record.pageTracker ? kCaptureRoutines<Index, PageMode::Translated>.data()
                            : kCaptureRoutines<Index, PageMode::Plain>.data();
}

}  // namespace

bool CaptureDrawElements(CaptureReplayRecord& record, GLenum mode, IndexSpan indices,
                         std::optional<IndexRange> stated) {
  const bool aligned = reinterpret_cast<uintptr_t>(indices.data) % indices.indexSize == 0;
  if (indices.indexSize == 1 || !aligned || indices.count == 0) {
    SealCaptureSegment(record, false);
    return false;
  }
  VertexFormatId format = record.arrayFormat;
  if (format >= kFormatRoutineCount) format = ClassifyArrays(record);
  if (format >= kFormatRoutineCount) {
    SealCaptureSegment(record, false);
    return false;
  }
  const CaptureRoutine* routines =
      indices.indexSize == sizeof(uint16_t) ? RoutinesFor<uint16_t>(record) : RoutinesFor<uint32_t>(record);
  routines[format](record, mode, indices, stated);
  return HasOpenArrayDraw(record);
}

}  // namespace vek::capture
