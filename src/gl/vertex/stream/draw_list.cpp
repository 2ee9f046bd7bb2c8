/*
 * Groups waiting draws without indices into runs that each go to the device in one call. `flush`
 * takes them from the front: `NextDrawRun` picks a run's length and form, and the run is drawn as
 * ranges of the sequential indices or from an index list written for it. With such a list,
 * repeated vertices can be dropped too; the packing state passes from run to run within one flush,
 * so that a later run can match vertices of an earlier one. What a run came to is left in
 * `lastRun_` for the sink or the capture.
 */
#include "gl/vertex/stream/draw_list.h"

#include <utility>

#include "config/settings.h"
#include "gl/capture_hooks.h"
#include "gl/vertex/stream/dedup_vertices.h"
#include "gl/vertex/stream/index_builders.h"
#include "gl/vertex/vertex_emission.h"

namespace vek::gl {
namespace {

using Form = DrawRun::Form;

/// An upper bound for every form.
uint32_t MostIndices(const PendingDraw& draw) {
  // A strip of 4 takes 6 indices as a list but up to 7 when joined; one of 5 takes 9 and 8.
  const uint32_t listed = ListIndexCount(draw.mode, draw.count);
  return draw.mode == GL_TRIANGLE_STRIP ? std::max(listed, draw.count + kMaxJoinIndices) : listed;
}

// Draws of a list mode can share one range, as their primitives stay apart. Strips, loops and fans
// put end to end would link up, so making one draw of them takes rewritten indices and with them
// `merges`.
Form FormOfEqualModes(GLenum mode, const CombiningRules& rules) {
  if (!rules.allows(mode)) return Form::Ranges;
  if (RulesOf(mode).isList()) return rules.concatenates ? Form::Concatenated : Form::Ranges;
  if (!rules.merges) return Form::Ranges;
  return mode == GL_TRIANGLE_STRIP ? Form::JoinedStrips : Form::List;
}

// Modes merge if they break down into the same primitive: a fan goes with quads, but not with a
// line strip. Only the draw being added has its count checked.
bool CanMerge(GLenum mode, const PendingDraw& draw, const CombiningRules& rules) {
  return rules.merges && HasListForm(mode) && HasListForm(draw.mode) && ListFormOf(mode) == ListFormOf(draw.mode) &&
         rules.allows(mode) && draw.count <= rules.maxMergedVertices;
}

auto VerticesOf(const PendingDraw& draw) {
  return [first = draw.firstVertex](uint32_t k) { return first + k; };
}

/// Drops the repeated vertices of a run whose vertices follow each other, and packs the rest down to where the vertices
/// of the list's earlier runs now end. Its indices follow.
void DedupRun(VertexEmission& emission, uint32_t stride, std::span<const PendingDraw> draws,
              std::span<uint16_t> indices, RunPacking& packing) {
  const uint32_t source = draws.front().firstVertex;
  uint32_t count = 0;
  for (const PendingDraw& draw : draws) {
    // A gap between the vertices leaves the run as it was written and ends the packing, so the
    // next run starts afresh from its own source.
    if (draw.firstVertex != source + count) return packing.reset();
    count += draw.count;
  }
  // A first run, or one that starts before the packed end, packs onto itself: its destination is
  // its source, and the look-behind passed below is 0.
  if (!packing || packing->end > source) packing = PackedVertices{source, source, source};
  const uint32_t destination = packing->end;
  std::byte* const vertices = emission.vertices.data();
  const std::span<uint32_t> map = emission.dedupMap(count);
  const uint32_t removed = DedupVertices(stride, vertices + size_t{source} * stride,
                                         vertices + size_t{destination} * stride, map, destination - packing->start);
  if (removed != 0 || destination != source) {
    for (uint16_t& index : indices) {
      // With source 100, destination 90 and a first vertex equal to the third one before 90,
      // `map[0]` is 3 and index 100 becomes 87.
      const uint32_t k = index - source;
      index = static_cast<uint16_t>(destination + k - (removed != 0 ? map[k] : 0));
    }
    emission.vertices.markRewritten(destination * stride);
    emission.forgetStagedCopies();
  }
  packing->end = destination + count - removed;
  packing->sourceEnd = source + count;
}

/// Draws `draws` from an index list of their own, of which `write(out, written, draw)` adds each draw's part; as one
/// draw unless `separately`.
template <class Write>
void DrawRewritten(VertexEmission& emission, GLenum mode, std::span<const PendingDraw> draws, Write write,
                   uint32_t stride, RunPacking& packing, std::vector<uint32_t>& counts, std::vector<uint32_t>& offsets,
                   std::vector<uint32_t>& parts, bool separately = false) {
  StreamBuffer& stream = emission.indexLists;
  uint64_t most = 0;
  for (const PendingDraw& draw : draws) most += MostIndices(draw);
  // The writers check no bounds, so the worst case is reserved first; only what was written is
  // taken below.
  if (!stream.reserve(most * sizeof(uint16_t))) return emission.reportOutOfMemory();

  const uint32_t start = stream.used();
  auto* const begin = reinterpret_cast<uint16_t*>(stream.data() + start);
  uint16_t* end = begin;
  for (const PendingDraw& draw : draws) {
    // `part` receives the old end and `end` the new one. A joined strip's part therefore begins
    // with its joining indices.
    uint16_t* const part = std::exchange(end, write(end, static_cast<uint32_t>(end - begin), draw));
    parts.push_back(start + static_cast<uint32_t>(part - begin) * sizeof(uint16_t));
    if (!separately) continue;
    counts.push_back(static_cast<uint32_t>(end - part));
    offsets.push_back(start + static_cast<uint32_t>(part - begin) * sizeof(uint16_t));
  }
  const auto count = static_cast<uint32_t>(end - begin);
  parts.push_back(start + count * static_cast<uint32_t>(sizeof(uint16_t)));
  stream.take(count * sizeof(uint16_t));
  // The list holds the vertices' old numbers until here, so this has to stand between writing and
  // drawing.
  if (emission.dedupsVertices()) DedupRun(emission, stride, draws, {begin, end}, packing);
  if (!separately) {
    counts = {count};
    offsets = {start};
  }
  emission.drawElements(mode, stream.location(), {hw::HwIndexType::Index16, counts, offsets});
}

uint16_t* WriteJoinedStrip(uint16_t* out, uint32_t written, const PendingDraw& draw) {
  // The join adds 3 indices after a strip of 5 and 2 after one of 4, so the next strip starts at 8
  // or 6. An odd start would flip its winding.
  if (written != 0) out = WriteStripJoin(out, written, draw.firstVertex);
  return WriteInOrder(out, draw.count, VerticesOf(draw));
}

uint16_t* WriteListPart(uint16_t* out, uint32_t, const PendingDraw& draw) {
  return WriteAsList(out, draw.mode, draw.count, VerticesOf(draw));
}

uint16_t* WriteQuadPart(uint16_t* out, uint32_t, const PendingDraw& draw) {
  return WriteQuadsAsFans(out, draw.count, VerticesOf(draw));
}

uint16_t* WriteSequentialPart(uint16_t* out, uint32_t, const PendingDraw& draw) {
  return WriteInOrder(out, draw.count, VerticesOf(draw));
}

}  // namespace

// Stops at the first draw that does not fit. The first one is taken unchecked, so a run has at
// least one draw and `flush` always gets further.
DrawRun NextDrawRun(std::span<const PendingDraw> draws, const CombiningRules& rules, uint32_t maxIndices) {
  const PendingDraw& first = draws.front();
  const Form equalForm = FormOfEqualModes(first.mode, rules);
  bool merged = false;
  uint32_t vertices = first.count;
  uint64_t indices = MostIndices(first);
  size_t length = 1;
  for (const PendingDraw& draw : draws.subspan(1)) {
    if (first.continuesStrip || first.goesOn || draw.continuesStrip || draw.goesOn) break;
    const bool concatenating = !merged && equalForm == Form::Concatenated;
    // Once a differing mode has joined, every later draw counts as merging, even one of the first
    // draw's mode, because the whole run will be rewritten.
    const bool merging = merged || draw.mode != first.mode;
    if (merging && !CanMerge(first.mode, draw, rules)) break;
    // `concatenating` still describes the run before this draw. A concatenated run that is already
    // large is thus not rewritten for the sake of a draw of another mode.
    if (merging && concatenating && length > 1 && vertices >= rules.maxConcatenatedVertices) break;
    // After quads of 4 vertices at 0 and at 4, the next draw has to start at 8 to stay in the same
    // range.
    if (!merging && concatenating && draw.firstVertex != first.firstVertex + vertices) break;
    if ((indices += MostIndices(draw)) > maxIndices) break;
    merged = merging;
    vertices += draw.count;
    ++length;
  }
  // A single draw is one range in any mode, so even a strip or fan needs no rewriting here.
  if (length == 1) return {1, Form::Concatenated};
  return {length, merged ? Form::List : equalForm};
}

void DrawList::flush(VertexEmission& emission, const VertexLayout& layout) {
  // Emptied first: a draw can find that the window has changed, and following it flushes.
  std::span<const PendingDraw> rest(draws_.data(), std::exchange(size_, 0));
  emission.fetch.setSources(layout, emission.vertices.location());
  const CombiningRules rules = emission.combiningRules();
  const uint32_t maxIndices = std::min(emission.limits.maxIndices16, emission.limits.maxVertices);
  const uint32_t stride = layout.stride();
  RunPacking packing;
  while (!rest.empty()) {
    const DrawRun run = NextDrawRun(rest, rules, maxIndices);
    const std::span<const PendingDraw> draws = rest.first(run.length);
    rest = rest.subspan(run.length);
    const GLenum mode = draws.front().mode;
    // The first draw's flags hold for the whole run, since `NextDrawRun` leaves a flagged draw by
    // itself.
    const auto continues = emission.continueStrip(draws.front().continuesStrip);
    const auto goesOn = emission.leavePolygonOpen(draws.front().goesOn);
    lastRun_ = {.mode = mode, .ownIndices = true};
    counts_.clear();
    offsets_.clear();
    parts_.clear();
    if (run.form == Form::List) {
      lastRun_.mode = ListFormOf(mode);
      DrawRewritten(emission, lastRun_.mode, draws, WriteListPart, stride, packing, counts_, offsets_, parts_);
    } else if (run.form == Form::JoinedStrips) {
      DrawRewritten(emission, mode, draws, WriteJoinedStrip, stride, packing, counts_, offsets_, parts_);
    } else if (mode == GL_QUADS && rules.polygons && config::CurrentSettings.QuadsAsTriangles) {
      // Quads come here as ranges or concatenated; rewritten as triangles they make one draw
      // either way.
      lastRun_.mode = GL_TRIANGLES;
      DrawRewritten(emission, GL_TRIANGLES, draws, WriteQuadPart, stride, packing, counts_, offsets_, parts_);
    } else if (emission.ownsIndexLists()) {
      DrawRewritten(emission, mode, draws, WriteSequentialPart, stride, packing, counts_, offsets_, parts_,
                    run.form != Form::Concatenated);
    } else {
      lastRun_.ownIndices = false;
      drawRanges(emission, draws, run.form == Form::Concatenated);
    }
    // The spans are set only now because the vectors can reallocate while they are being filled.
    lastRun_.counts = counts_;
    lastRun_.offsets = offsets_;
    lastRun_.parts = parts_;
    if (emission.runSink) {
      emission.runSink->takeRun(lastRun_, draws, layout);
    } else if (capture::CaptureReplayRecord* capture = emission.capturingRecord()) {
      CaptureCalls().describeDrawnRun(*capture, lastRun_, draws, layout);
    }
  }
  // What the runs no longer need is given back, unless more lies behind it.
  if (packing && packing->sourceEnd * stride == emission.vertices.used())
    emission.vertices.setUsed(packing->end * stride);
}

void DrawList::drawRanges(VertexEmission& emission, std::span<const PendingDraw> draws, bool concatenated) {
  for (const PendingDraw& draw : draws) {
    if (concatenated && !counts_.empty()) {
      // Quads of 4 vertices at 8 and at 12 come to a count of 8 at byte offset 16.
      counts_.back() += draw.count;
    } else {
      counts_.push_back(draw.count);
      offsets_.push_back(draw.firstVertex * sizeof(uint16_t));
    }
  }
  const GLenum mode = draws.front().mode;
  // A single range from vertex 0 needs no indices.
  if (counts_.size() == 1 && offsets_[0] == 0) return emission.drawArrays(mode, counts_[0]);
  const GpuLocation indices = emission.sequentialIndices();
  if (!indices.buffer) return emission.reportOutOfMemory();
  emission.drawElements(mode, indices, {hw::HwIndexType::Index16, counts_, offsets_});
}

}  // namespace vek::gl
