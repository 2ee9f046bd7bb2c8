/*
 * Takes a draw from its indices to finished pixels. RunPipeline first offers the draw to the block
 * copy, then picks where primitives go: a rasteriser on the calling thread when there is one
 * worker, a tiler otherwise. DrawPrimitives feeds it through one PrimitiveSetup, either from the
 * tessellator or from Assemble, which turns a run of indices between restarts into primitives for
 * a VertexBatcher. The batcher holds them until a batch is full, so it must be flushed first and
 * the rasteriser or tiler after it, before the sample count is read. Faults are polled to end the
 * loops early.
 */
#include "gpu/pipeline/draw_pipeline.h"

#include <initializer_list>
#include <utility>

#include "gpu/pipeline/primitive_setup.h"
#include "gpu/pipeline/tessellator.h"
#include "gpu/pipeline/texel_copy.h"
#include "gpu/pipeline/tiler.h"

namespace vek::gpu {
namespace {

/// Collects primitives until their distinct vertices fill the lanes, shades those, and sends the primitives on.
class VertexBatcher {
 public:
  VertexBatcher(Programs& programs, PrimitiveSetup& setup, GpuCounters& counters)
      : programs_(programs), setup_(setup), counters_(counters) {}

  bool faulted() const { return faulted_; }

  // The waiting batch goes out first, because one call to shadeVertices covers a single instance.
  void startInstance(uint32_t instance) {
    flush();
    instance_ = instance;
  }

  /// The next primitive begins a figure of its own.
  void startFigure() { startsFigure_ = true; }

  void add(std::initializer_list<uint32_t> corners, uint32_t provoking, uint32_t boundary = 7) {
    // Room is kept for one lane more than the corners, since the provoking vertex can miss in the
    // lookup and take a lane of its own. The flush must come before the first laneOf, or lanes
    // already given out would be lost with the batch.
    if (vertexCount_ + corners.size() + 1 > kLaneCount || primitiveCount_ == primitives_.size()) flush();
    Pending& primitive = primitives_[primitiveCount_++];
    // The mark is used up by this primitive but survives a flush, so a line strip split over two
    // batches still counts as one figure.
    primitive = {.boundary = static_cast<uint8_t>(boundary), .startsFigure = std::exchange(startsFigure_, false)};
    for (uint32_t index : corners) primitive.corners[primitive.cornerCount++] = laneOf(index);
    primitive.provoking = laneOf(provoking);
  }

  /// The two triangles of a quad, in one batch so that set-up sees them together.
  void addQuad(std::array<uint32_t, 4> corners, uint32_t provoking) {
    // Eight lanes are three corners and a provoking vertex for each half. With that room neither
    // add below can flush and part them.
    if (vertexCount_ + 8 > kLaneCount || primitiveCount_ + 2 > primitives_.size()) flush();
    // Bit e of the boundary marks the side from corner e to the next. Here side 2 is the diagonal,
    // so 3 marks only 0-1 and 1-2; in the second half the diagonal is side 0, and 6 marks 2-3 and
    // 3-0.
    add({corners[0], corners[1], corners[2]}, provoking, 3);
    primitives_[primitiveCount_ - 1].opensQuad = true;
    add({corners[0], corners[2], corners[3]}, provoking, 6);
  }

  void flush() {
    if (vertexCount_ != 0 && !faulted_) {
      faulted_ = !programs_.shadeVertices(std::span(indices_).first(vertexCount_), instance_, vertices_);
      counters_.vertices += vertexCount_;
      counters_.primitives += primitiveCount_;
      for (unsigned i = 0; i < primitiveCount_ && !faulted_; ++i) {
        // Halves from addQuad go out together. Other neighbours are tried as a rectangle, and when
        // that fails only the first is sent, so the second can still pair with the one after it.
        if (i + 1 < primitiveCount_ && primitives_[i].opensQuad) {
          sendQuad(primitives_[i], primitives_[i + 1]);
          ++i;
        } else if (i + 1 < primitiveCount_ && sendRectangle(primitives_[i], primitives_[i + 1])) {
          ++i;
        } else {
          send(primitives_[i]);
        }
      }
    }
    vertexCount_ = primitiveCount_ = 0;
  }

 private:
  struct Pending {
    std::array<uint8_t, 3> corners{};
    uint8_t cornerCount = 0;
    uint8_t provoking = 0;
    uint8_t boundary = 0;
    bool startsFigure = false;
    bool opensQuad = false;  ///< The next primitive is the quad's second triangle.
  };

  // Looks the index up in a table by its remainder modulo 256. An entry counts only if its lane is
  // in use in this batch and holds this very index, so a flush need not clear the table. Indices
  // 256 apart push each other out: 0, 256, 0 takes three lanes and shades vertex 0 twice.
  uint8_t laneOf(uint32_t index) {
    uint8_t& lane = recent_[index % recent_.size()];
    if (lane >= vertexCount_ || indices_[lane] != index) {
      lane = static_cast<uint8_t>(vertexCount_++);
      indices_[lane] = index;
    }
    return lane;
  }

  void send(const Pending& primitive) {
    const auto corner = [&](int i) { return &vertices_[primitive.corners[i]]; };
    if (primitive.startsFigure) setup_.startFigure();
    switch (primitive.cornerCount) {
      case 1: return setup_.point(*corner(0));
      case 2: return setup_.line(*corner(0), *corner(1));
      default:
        return setup_.triangle({corner(0), corner(1), corner(2)}, vertices_[primitive.provoking], primitive.boundary);
    }
  }

  void sendQuad(const Pending& first, const Pending& second) {
    if (first.startsFigure) setup_.startFigure();
    const auto corner = [&](const Pending& half, int i) { return &vertices_[half.corners[i]]; };
    setup_.quad({corner(first, 0), corner(first, 1), corner(first, 2), corner(second, 2)}, vertices_[first.provoking]);
  }

  /// Two triangles of a list that make a rectangle with one fragment, as a processor that splits a quad sends it, are
  /// drawn as that rectangle. False, with nothing drawn, for any other two.
  bool sendRectangle(const Pending& first, const Pending& second) {
    // The rectangle takes a single provoking vertex. List triangles 0, 1, 2 and 0, 2, 3 provoke
    // from 2 and 3 and stay apart, while 0, 1, 2 and 3, 0, 2 both provoke from 2 and may pair.
    if (first.cornerCount != 3 || second.cornerCount != 3 || first.provoking != second.provoking) return false;
    const auto lanes = [](const Pending& triangle) {
      return std::array<uint32_t, 3>{triangle.corners[0], triangle.corners[1], triangle.corners[2]};
    };
    const std::array<uint32_t, 3> one = lanes(first), other = lanes(second);
    const std::optional<std::array<uint32_t, 4>> round = QuadOfTriangles(one, other);
    if (!round) return false;
    const auto corner = [&](int i) { return &vertices_[(*round)[i]]; };
    if (!setup_.rectangle({corner(0), corner(1), corner(2), corner(3)}, vertices_[first.provoking])) return false;
    // Filled, neither moved the stipple count; each would have restarted it.
    if (first.startsFigure || second.startsFigure) setup_.startFigure();
    return true;
  }

  Programs& programs_;
  PrimitiveSetup& setup_;
  GpuCounters& counters_;
  std::array<uint32_t, kLaneCount> indices_;
  std::array<Vertex, kLaneCount> vertices_;
  std::array<uint8_t, 256> recent_{};
  std::array<Pending, 2 * kLaneCount> primitives_;
  unsigned vertexCount_ = 0;
  unsigned primitiveCount_ = 0;
  uint32_t instance_ = 0;
  bool startsFigure_ = true;
  bool faulted_ = false;
};

uint32_t RawIndex(const DrawCall& call, uint32_t position) {
  if (call.indices == nullptr) return position;
  return call.wideIndices ? LoadUnaligned<uint32_t>(call.indices + size_t{4} * position)
                          : LoadUnaligned<uint16_t>(call.indices + size_t{2} * position);
}

/// Makes the primitives of `count` indices from `first`, between two restarts.
void Assemble(const DrawCall& call, uint32_t first, uint32_t count, VertexBatcher& out) {
  // Clamping happens here and not in RawIndex, because the search for restarts has to see the raw
  // value.
  const auto v = [&](uint32_t i) {
    return std::max(std::min(RawIndex(call, first + i), call.maxIndex), call.minIndex);
  };
  // A tail shorter than `needed` is dropped: seven indices of a triangle list give two triangles,
  // and an empty run between two restarts gives none. Without `separate`, only the first primitive
  // starts a figure.
  const auto each = [&](uint32_t needed, uint32_t step, bool separate, auto make) {
    for (uint32_t i = 0; i + needed <= count && !out.faulted(); i += step) {
      if (separate || i == 0) out.startFigure();
      make(i);
    }
  };
  const auto quad = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t provoking) {
    out.addQuad({v(a), v(b), v(c), v(d)}, v(provoking));
  };

  switch (call.topology) {
    case Topology::Points: return each(1, 1, true, [&](uint32_t i) { out.add({v(i)}, v(i)); });
    case Topology::Lines: return each(2, 2, true, [&](uint32_t i) { out.add({v(i), v(i + 1)}, v(i + 1)); });
    case Topology::LineStrip:
    case Topology::LineLoop:
      each(2, 1, false, [&](uint32_t i) { out.add({v(i), v(i + 1)}, v(i + 1)); });
      if (call.topology == Topology::LineLoop && count >= 2) out.add({v(count - 1), v(0)}, v(0));
      return;
    case Topology::TriangleStrip:
      // Odd triangles swap their first two corners to keep the winding of the strip: i = 0 gives
      // 0, 1, 2 and i = 1 gives 2, 1, 3. The newest vertex provokes in both.
      return each(3, 1, true, [&](uint32_t i) { out.add({v(i + i % 2), v(i + 1 - i % 2), v(i + 2)}, v(i + 2)); });
    case Topology::TriangleFan:
      return each(3, 1, true, [&](uint32_t i) { out.add({v(0), v(i + 1), v(i + 2)}, v(i + 2)); });
    case Topology::Quads: return each(4, 4, true, [&](uint32_t i) { quad(i, i + 1, i + 2, i + 3, i + 3); });
    case Topology::QuadStrip: return each(4, 2, true, [&](uint32_t i) { quad(i, i + 1, i + 3, i + 2, i + 3); });
    case Topology::Polygon:
      return each(3, 1, false, [&](uint32_t i) {
        // The sides inside the fan are left out of the boundary. Five indices give the masks 3, 2
        // and 6: side 0 on the first triangle only, side 2 on the last only.
        out.add({v(0), v(i + 1), v(i + 2)}, v(0), (i == 0) | 2 | (i + 3 == count) << 2);
      });
    default: return each(3, 3, true, [&](uint32_t i) { out.add({v(i), v(i + 1), v(i + 2)}, v(i + 2)); });
  }
}

/// Each patch begins `step` indices after the one before it.
void DrawPatches(const DrawCall& call, Tessellator& tessellator, const PrimitiveSink& pixels) {
  const PatchDraw& patches = *call.patches;
  for (uint32_t instance = 0; instance < call.instances; ++instance) {
    for (uint32_t patch = 0; patch < CountPatches(call); ++patch) {
      if (tessellator.faulted() || pixels.faulted()) return;
      const uint32_t first = std::max(std::min(RawIndex(call, patch * patches.step), call.maxIndex), call.minIndex);
      tessellator.draw(first, instance, patches.alternates && patch % 2 == 1);
    }
  }
}

/// Everything before the pixels: assembly or tessellation, the vertex program and primitive set-up.
void DrawPrimitives(const DrawState& state, Programs& programs, const DrawCall& call, PrimitiveSink& pixels,
                    GpuCounters& counters) {
  double ownCount = 0;
  PrimitiveSetup setup(state, pixels, call.stippleCount ? *call.stippleCount : ownCount);
  if (call.patches) {
    Tessellator tessellator(*call.patches, programs, setup, counters);
    return DrawPatches(call, tessellator, pixels);
  }
  VertexBatcher batcher(programs, setup, counters);
  for (uint32_t instance = 0; instance < call.instances && !batcher.faulted() && !pixels.faulted(); ++instance) {
    batcher.startInstance(instance);
    uint32_t first = 0;
    // Restarts count only where there is an index buffer. For 5, 6, 7, restart, 8, 9, 10 the runs
    // are positions 0 to 2 and 4 to 6; the call after the loop makes the last run, or the whole
    // draw if nothing restarts.
    for (uint32_t i = 0; call.restartIndex && call.indices != nullptr && i < call.count; ++i) {
      if (RawIndex(call, i) != *call.restartIndex) continue;
      Assemble(call, first, i - first, batcher);
      first = i + 1;
    }
    Assemble(call, first, call.count - first, batcher);
  }
  batcher.flush();
}

}  // namespace

std::optional<std::array<uint32_t, 4>> QuadOfTriangles(std::span<const uint32_t, 3> first,
                                                       std::span<const uint32_t, 3> second) {
  // The search below rests on three distinct corners in each triangle: if exactly one corner of
  // the first is missing from the second, two are shared, and the second must have one of its own
  // to find.
  for (const auto triangle : {first, second})
    if (triangle[0] == triangle[1] || triangle[1] == triangle[2] || triangle[0] == triangle[2]) return std::nullopt;
  const auto lacks = [](std::span<const uint32_t, 3> triangle, uint32_t index) {
    return std::ranges::find(triangle, index) == triangle.end();
  };
  const auto alone = [&](uint32_t index) { return lacks(second, index); };
  const auto own = std::ranges::find_if(first, alone);
  if (own == first.end() || std::ranges::count_if(first, alone) != 1) return std::nullopt;
  const uint32_t across = *std::ranges::find_if(second, [&](uint32_t index) { return lacks(first, index); });
  const auto at = static_cast<size_t>(own - first.begin());
  // For 0, 1, 2 and 0, 2, 3 the lone corner is 1 and the one across is 3, so the round is 1, 2, 3,
  // 0.
  const std::array round{first[at], first[(at + 1) % 3], across, first[(at + 2) % 3]};
  // The second triangle meets its corners in the order of the round, as the first does.
  const auto place = [&](uint32_t index) { return std::ranges::find(round, index) - round.begin(); };
  const auto after = [&](uint32_t from, uint32_t to) { return (place(to) - place(from) + 4) % 4; };
  // Steps are counted forwards round the four corners. In that example 0, 2, 3 gives 2 and 3,
  // which is in order; 0, 3, 2 would give 3 and 2 and is refused, as it turns the other way.
  if (after(second[0], second[1]) > after(second[0], second[2])) return std::nullopt;
  return round;
}

bool IsDrawable(Topology topology) {
  return (topology >= Topology::Points && topology <= Topology::TriangleStrip) ||
         topology == Topology::FlaggedTriangles || (topology >= Topology::LineLoop && topology <= Topology::Polygon);
}

uint64_t RunPipeline(const DrawState& state, Programs& programs, const DrawCall& call, Gpu& gpu,
                     const TexelCopy* copy) {
  GpuCounters& counters = gpu.counters();
  if (uint64_t passed = 0; copy && CopyTexelsAsBlocks(state, *copy, programs, call, gpu, passed)) return passed;
  if (gpu.workers().size() == 1) {
    uint64_t passedSamples = 0;
    BackEnd backEnd(state, passedSamples);
    Rasteriser rasteriser(state, programs.pixelShader(0), backEnd, counters.fragments);
    DrawPrimitives(state, programs, call, rasteriser, counters);
    // The count arrives through the reference given to the back end, so it is complete only after
    // this flush.
    rasteriser.flush();
    return passedSamples;
  }
  Tiler tiler(state, programs, gpu.workers(), gpu.faults(), gpu.tilerMemory());
  DrawPrimitives(state, programs, call, tiler, counters);
  tiler.flush();
  counters.fragments += tiler.fragments();
  return tiler.passedSamples();
}

}  // namespace vek::gpu
