// The GPU draws the software path's vertices as point, line and triangle lists only. Indexed draws rewrite the
// application's indices into such a list; array draws take a list built once per batch size that numbers a batch's
// vertices in list order for each GL mode. Every list keeps GL's provoking vertex last in each line and triangle.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "device/state/draw.h"

namespace vek::jit {

inline constexpr uint32_t kPrimitiveModes = 10;

/// How many list indices a mode gives for a count of vertices: ((count - bias) / divisor) x multiplier.
struct PrimitiveCounting {
  uint32_t divisor;
  uint32_t bias;
  uint32_t multiplier;
};
inline constexpr std::array<PrimitiveCounting, kPrimitiveModes> kPrimitiveCounting{{
    {1, 0, 1},  // points
    {2, 0, 2},  // lines
    {1, 0, 2},  // line loop
    {1, 1, 2},  // line strip
    {3, 0, 3},  // triangles
    {1, 2, 3},  // triangle strip
    {1, 2, 3},  // triangle fan
    {2, 0, 3},  // quads
    {1, 2, 3},  // quad strip
    {1, 2, 3},  // polygon
}};

/// The sizing rule; for quads and quad strips with a partial quad it counts one triangle more than is written.
uint32_t ConvertedIndexCount(hw::HwPrimitive mode, uint32_t count);
/// The indices that a conversion writes, whole quads only: what a draw must draw. 0 when the mode needs more vertices.
uint32_t DrawnIndexCount(hw::HwPrimitive mode, uint32_t count);
/// Points, lines or triangles.
hw::HwPrimitive ListKind(hw::HwPrimitive mode);

/// Indices of one width in a block that keeps its own width.
class IndexList {
 public:
  void allocate(hw::HwIndexType type, size_t entries);
  hw::HwIndexType type() const { return type_; }
  size_t size() const { return entries_; }
  const void* data() const { return bytes_.data(); }
  void* data() { return bytes_.data(); }
  template <class Index>
  std::span<Index> as() {
    return {reinterpret_cast<Index*>(bytes_.data()), entries_};
  }
  template <class Index>
  std::span<const Index> as() const {
    return {reinterpret_cast<const Index*>(bytes_.data()), entries_};
  }

 private:
  hw::HwIndexType type_ = hw::HwIndexType::Index16;
  size_t entries_ = 0;
  std::vector<std::byte> bytes_;
};

/// The prebuilt lists of a batch size, the scratch lists that indexed draws convert into, and the per-triangle edge
/// masks: a set bit is an edge that the application drew, a clear one a diagonal that the conversion added.
struct SoftVapIndexLists {
  uint32_t batchSize = 0;
  hw::HwIndexType indexType = hw::HwIndexType::Index16;
  std::array<IndexList*, kPrimitiveModes> modeList{};
  IndexList scratch;
  IndexList scratch2;
  IndexList identity, pair, fan, strip, quad, quadStrip, polygon;
  /// The entry of the pair list that the last line loop pointed back at vertex 0; 0 when none.
  uint32_t loopPatch = 0;
  /// The triangle count of the last polygon batch whose last mask byte was marked; 0 when none.
  uint32_t polygonPatch = 0;
  std::array<uint8_t*, kPrimitiveModes> edgeMask{};
  /// Every edge of every triangle: triangles, strips and fans without edge flags.
  std::vector<uint8_t> workMask;
  std::vector<uint8_t> quadMask;
  std::vector<uint8_t> quadStripMask;
  std::vector<uint8_t> polygonMask;
  /// The bytes that edge flags give a batch's triangles; the run leaves those of the triangles it kept here too.
  std::vector<uint8_t> runEdgeFlags;
};

/// Room for 3N + 6 entries in every list: a fan, loop or polygon must come in pieces of at most N + 2 vertices.
size_t IndexListCapacity(uint32_t batchSize);

/// Allocates and fills the lists for batches of `batchSize` vertices, 32-bit above 65,535; false when memory runs
/// out, with the lists left empty.
bool SetupIndexLists(SoftVapIndexLists& lists, uint32_t batchSize);
template <class Index>
void BuildPrimitiveIndexLists(SoftVapIndexLists& lists);

/// A converter of one mode and width: writes into `destination` and returns the list to draw from, which is the
/// source itself where the mode needs no rewriting.
using PrimitiveIndexConverter = const void* (*)(hw::HwPrimitive mode, const void* source, void* destination,
                                                uint32_t count);
/// By 2 x mode + (0 for 16-bit, 1 for 32-bit indices).
extern const std::array<PrimitiveIndexConverter, 2 * kPrimitiveModes> kPrimitiveIndexConverters;
template <class Index>
const Index* ConvertIndices(hw::HwPrimitive mode, const Index* source, Index* destination, uint32_t count);

/// Converts `count` indices of `type` into the scratch list; null for a count that gives nothing or more than the
/// scratch list holds.
const void* ConvertIndexList(SoftVapIndexLists& lists, hw::HwPrimitive mode, hw::HwIndexType type, const void* source,
                             uint32_t count);

/// The list to draw an array batch of `count` vertices from. A line loop's last pair is pointed back at vertex 0,
/// after the pair that the previous loop changed is put back.
const IndexList& SelectIndexList(SoftVapIndexLists& lists, hw::HwPrimitive mode, uint32_t count);

/// The edge-flag stream of a batch: one value per vertex. A float flag draws its edge only for exactly 1.0, an
/// integer flag for any value but 0.
struct EdgeFlagInput {
  const std::byte* address = nullptr;
  uint32_t stride = 0;
  uint32_t offset = 0;
  uint32_t vertexCount = 0;  ///< Indices at or past it read the last vertex's flag.
  /// Bytes of an integer flag; 0 for a float.
  uint32_t integerBytes = 0;
};

/// One byte per triangle of a converted list (bit 0 first to second vertex, bit 1 second to third, bit 2 third to
/// first), or null for points and lines without edge flags. With the application's flags, bits 3 to 5 mark in the same
/// order the diagonals that the conversion of quads and polygons added, which the flags' own bits hide too. A piece of
/// a polygon shows the side from the polygon's first vertex where it `beginsPolygon`, and the side back to it where
/// it `endsPolygon`.
const uint8_t* ComputeEdgeFlags(SoftVapIndexLists& lists, uint32_t convertedCount, const EdgeFlagInput* flags,
                                hw::HwPrimitive mode, const void* indices, hw::HwIndexType type, bool enabled,
                                bool beginsPolygon = true, bool endsPolygon = true);

/// The lowest index of a list and one past its highest; a list of none gives {the start value, 0}.
struct IndexRange {
  uint32_t lowest = 0;
  uint64_t end = 0;
};
IndexRange IndexRange16(const uint16_t* list, uint32_t count);
/// Entries compare unsigned.
IndexRange IndexRange32(const uint32_t* list, uint32_t count);
/// Eight entries at a step; only for lists of more than 32 entries at an even address.
IndexRange IndexRange16Vector(const uint16_t* list, uint32_t count);
/// The vector scan where it applies, else the scalar one.
IndexRange FindIndexRange(const void* list, hw::HwIndexType type, uint32_t count);

}  // namespace vek::jit
