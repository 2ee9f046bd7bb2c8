#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/scope.h"
#include "context/fwd.h"
#include "device/state/command_list.h"
#include "device/state/draw.h"
#include "gl/vertex/fetch/attribute_sources.h"
#include "gl/vertex/stream/draw_limits.h"
#include "gl/vertex/stream/draw_list.h"
#include "gl/vertex/stream/indexed_draw_list.h"

namespace vek::capture {
struct CaptureReplayRecord;
}  // namespace vek::capture

namespace vek::gl {

/// The streams that draws are staged in, the array draws that wait there, and the way out to the device.
class VertexEmission {
 public:
  explicit VertexEmission(const context::ContextLinks& links);
  ~VertexEmission();
  void create();
  void destroy();
  /// Gives the streams the block sizes of these limits. Nothing may be pending.
  void setLimits(const DrawLimits& newLimits);

  /// Draws what waits of the array draws.
  void flushPendingDraws() {
    if (!arrayDraws.empty() || !indexedDraws.empty()) flushLists();
  }

  /// Takes room for records in the vertex stream and returns the number of the first. A fresh block flushes the draws.
  std::optional<uint32_t> takeVertices(uint64_t count, uint32_t stride);
  /// The 16-bit indices 0, 1, 2 and so on. No buffer when there is no memory for them.
  GpuLocation sequentialIndices() { return sequentialIndicesIn(sequential_); }
  /// The same in a block of their own, for the draws that a captured frame makes again.
  GpuLocation captureSequentialIndices() { return sequentialIndicesIn(captureSequential_); }
  CombiningRules combiningRules() const;

  /// While it lives, with `continues` set, the line strips drawn go on from the one drawn before: a later piece of a
  /// strip too long for one draw keeps its stipple pattern running.
  [[nodiscard]] ScopedValue<bool> continueStrip(bool continues);
  /// While it lives, with `goesOn` set, the polygon drawn is a piece of one that the next draw goes on with.
  [[nodiscard]] ScopedValue<bool> leavePolygonOpen(bool goesOn);

  /// These draw at once, from the sources that `fetch` has been given, on the road that the table of `draw_roads.h`
  /// chooses for the device draw.
  void drawArrays(GLenum mode, uint32_t count);
  void drawElements(GLenum mode, GpuLocation indices, const device::IndexRanges& ranges);
  /// As `drawElements`, keeping the commands of the draw for later calls where the road can. Null when it kept nothing.
  std::unique_ptr<device::CommandList> recordElements(GLenum mode, GpuLocation indices,
                                                      const device::IndexRanges& ranges);
  /// Runs the kept commands, or draws as `drawElements` does where they no longer fit; returns what they said.
  device::CommandList::Replay replayElements(GLenum mode, GpuLocation indices, const device::IndexRanges& ranges,
                                             device::CommandList& commands);
  /// Sends what was staged, has the punt choose the rendering mode for a draw of `mode`, binds the fetch state and,
  /// for an indexed draw, the buffer of its `indices`. False, with the error recorded, when nothing can be drawn.
  bool prepare(GLenum mode, const GpuLocation* indices);

  [[gnu::cold]] void reportOutOfMemory() const;

  /// While a display list is compiled, every draw has index lists of its own, draws of any size are combined, and with
  /// the setting for it repeated vertices are kept once.
  void setListCompile(bool compiling);
  /// While a frame is captured, draws are combined as they are while a list is compiled.
  void setCaptureLimits(bool capturing);
  bool ownsIndexLists() const { return ownIndexLists_; }
  /// The context's capture record while it records a frame, which is told of every run drawn; null otherwise.
  capture::CaptureReplayRecord* capturingRecord() const;
  bool dedupsVertices() const;
  /// Room for the back references of `count` vertices.
  std::span<uint32_t> dedupMap(uint32_t count);
  /// Vertices of the stream have moved, so copies that are kept for later draws are gone.
  void forgetStagedCopies();

  DrawLimits limits;
  /// As far as the state allows: see `combiningRules`.
  CombiningRules combining;
  VertexFetch fetch;
  StreamBuffer vertices;
  StreamBuffer indexLists;
  /// Both have the layout of the arrays' plan.
  DrawList arrayDraws;
  IndexedDrawList indexedDraws;
  /// Set around a draw whose vertices have edge flags, if all of them are known to be true.
  bool edgeFlagsAllTrue = false;
  /// Set around a draw that holds a piece of an outlined polygon cut in pieces, whose cut sides carry false flags.
  bool cutsOutline = false;
  /// While a display list is optimised, its runs go here and nothing reaches the device.
  DrawRunSink* runSink = nullptr;

 private:
  void flushLists();
  /// The streams whose bindings belong to the draw that was just prepared.
  std::span<const uint8_t> perVertexStreams();
  GpuLocation sequentialIndicesIn(StreamBuffer& stream);

  const context::ContextLinks& links_;
  std::unique_ptr<device::GpuHeap> heap_;
  StreamBuffer sequential_;
  StreamBuffer captureSequential_;
  void applyCombiningLimits();

  bool ownIndexLists_ = false;
  bool capturing_ = false;
  std::vector<uint32_t> dedupMap_;
  std::vector<uint8_t> perVertexStreams_;
};

/// While it lives, the draws of the context stage their vertex records in blocks that `vertices` lends, and their index
/// lists in blocks that `indices` lends. The draws that wait are flushed on the way in and out, so that every draw made
/// meanwhile reads only the lent blocks, and none reads them after the lenders have them back.
class LentStaging {
 public:
  LentStaging(VertexEmission& emission, BlockLender& vertices, BlockLender& indices);
  ~LentStaging();
  LentStaging(const LentStaging&) = delete;
  LentStaging& operator=(const LentStaging&) = delete;

 private:
  void lendFrom(BlockLender* vertices, BlockLender* indices);

  VertexEmission& emission_;
};

}  // namespace vek::gl
