#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "gl/vertex/stream/combining.h"

namespace vek {

class VertexEmission;
class VertexLayout;

/// Consecutive vertices of the vertex stream's block.
struct PendingDraw {
  GLenum mode;
  uint32_t firstVertex;
  uint32_t count;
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

 private:
  void drawRanges(VertexEmission& emission, std::span<const PendingDraw> draws, bool concatenated);

  size_t size_ = 0;
  std::array<PendingDraw, kCapacity> draws_;
  std::vector<uint32_t> counts_;
  std::vector<uint32_t> offsets_;
};

}  // namespace vek
