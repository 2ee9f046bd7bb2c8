#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "gl/vertex/stream/draw_list.h"
#include "gl/vertex/stream/index_span.h"
#include "vek/gl.h"

namespace vek::gl {

class VertexEmission;
class VertexLayout;

/// Draws whose indices the processor copies into the index stream. Those of one mode wait as one draw of several
/// ranges, or of one range where they can be combined.
class IndexedDrawList {
 public:
  static constexpr size_t kCapacity = 512;

  bool empty() const { return counts_.empty(); }

  /// The vertices of `range` lie in the vertex stream from `firstVertex` on, with `layout` as those that wait.
  void append(VertexEmission& emission, const VertexLayout& layout, GLenum mode, IndexSpan indices, IndexRange range,
              uint32_t firstVertex);
  void flush(VertexEmission& emission, const VertexLayout& layout);

  /// Draws at once, from the sources that are set, whose vertex 0 is index `minimum`. The list must be empty.
  void drawNow(VertexEmission& emission, GLenum mode, IndexSpan indices, uint32_t minimum);
  /// Of the draw before.
  const DrawnRun& lastRun() const { return lastRun_; }

 private:
  enum class Writing { Separate, Concatenated, Joined };

  uint32_t indexSize() const { return wide_ ? sizeof(uint32_t) : sizeof(uint16_t); }
  /// `mode` is the draw's own, which differs from `mode_` if it is rewritten as a list.
  void write(VertexEmission& emission, GLenum mode, IndexSpan indices, uint32_t bias, Writing writing);
  /// Of the waiting draws, whose vertices have `layout`, a captured frame describes the run; none for a draw made at
  /// once.
  void draw(VertexEmission& emission, const VertexLayout* layout);
  /// Keeps each repeated vertex of the waiting draws once, and points their indices at it.
  void dedupVertices(VertexEmission& emission, uint32_t stride);
  template <class Index>
  void followDedup(std::span<Index> indices, std::span<const uint32_t> backReferences);

  GLenum mode_ = GL_POINTS;
  bool wide_ = false;
  /// The vertex of the stream that the written indices count from.
  uint32_t baseVertex_ = 0;
  /// One past the last vertex that the draws use.
  uint32_t endVertex_ = 0;
  std::vector<uint32_t> counts_;
  std::vector<uint32_t> offsets_;
  std::vector<uint32_t> drawnCounts_;
  std::vector<uint32_t> drawnOffsets_;
  DrawnRun lastRun_;
};

}  // namespace vek::gl
