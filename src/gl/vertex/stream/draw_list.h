#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "gl/vertex/stream/combining.h"

namespace vek::gl {

class VertexEmission;
class VertexLayout;

/// Consecutive vertices of the vertex stream's block.
struct PendingDraw {
  GLenum mode;
  uint32_t firstVertex;
  uint32_t count;
  /// A later piece of a line strip or polygon too long for one draw: it is drawn by itself, going on from the piece
  /// before.
  bool continuesStrip = false;
  /// A piece of a polygon too long for one draw, which the next draw goes on with.
  bool goesOn = false;
};

/// The leading draws of a list that go to the device in one call.
struct DrawRun {
  enum class Form {
    /// Each is a range of the sequential indices.
    Ranges,
    /// Together they are one such range.
    Concatenated,
    JoinedStrips,
    /// They are rewritten as one list of lines or triangles.
    List,
  };

  size_t length;
  Form form;
};

/// Where the vertices of a list's runs lie once their repeats are gone: from `start` to `end`, in place of those up to
/// `sourceEnd`.
struct PackedVertices {
  uint32_t start;
  uint32_t end;
  uint32_t sourceEnd;
};
using RunPacking = std::optional<PackedVertices>;

/// What a run of waiting draws came to on the device: what a list being compiled and a captured frame keep of it.
/// Valid until the list is flushed again.
struct DrawnRun {
  GLenum mode = GL_POINTS;
  /// From an index list written for the run, rather than from the sequential indices.
  bool ownIndices = false;
  bool wideIndices = false;
  /// One entry for each draw that the device was given: its number of indices, and the byte offset of the first.
  std::span<const uint32_t> counts;
  std::span<const uint32_t> offsets;
  /// Of a run drawn from an index list of its own: the byte offset at which each draw's part of the list begins, and
  /// one more where the list ends.
  std::span<const uint32_t> parts;
};

/// Takes the runs of draws in place of the device while a display list is optimised, and is told of every draw that
/// did not come from a run.
class DrawRunSink {
 public:
  virtual void takeRun(const DrawnRun& run, std::span<const PendingDraw> draws, const VertexLayout& layout) = 0;
  virtual void refuseDraw() = 0;

 protected:
  ~DrawRunSink() = default;
};

DrawRun NextDrawRun(std::span<const PendingDraw> draws, const CombiningRules& rules, uint32_t maxIndices);

/// Draws without indices that wait for the next flush. Their vertices have one layout.
class DrawList {
 public:
  static constexpr size_t kCapacity = 512;

  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == kCapacity; }
  void append(const PendingDraw& draw) { draws_[size_++] = draw; }
  /// Of the first draw, which the list must have.
  uint32_t firstVertex() const { return draws_[0].firstVertex; }

  /// Draws and empties the list.
  void flush(VertexEmission& emission, const VertexLayout& layout);
  /// Of the flush before.
  const DrawnRun& lastRun() const { return lastRun_; }

 private:
  void drawRanges(VertexEmission& emission, std::span<const PendingDraw> draws, bool concatenated);

  size_t size_ = 0;
  std::array<PendingDraw, kCapacity> draws_;
  std::vector<uint32_t> counts_;
  std::vector<uint32_t> offsets_;
  std::vector<uint32_t> parts_;
  DrawnRun lastRun_;
};

}  // namespace vek::gl
