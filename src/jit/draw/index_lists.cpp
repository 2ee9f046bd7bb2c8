#include "jit/draw/index_lists.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vek::jit {

using hw::HwIndexType;
using hw::HwPrimitive;

namespace {

constexpr uint32_t Mode(HwPrimitive mode) { return static_cast<uint32_t>(mode); }

constexpr uint8_t kAllEdges = 7;
constexpr uint8_t kEdgeFirst = 1, kEdgeSecond = 2, kEdgeThird = 4;
constexpr uint8_t kPolygonFirstMask = kEdgeFirst | kEdgeThird;
constexpr uint8_t kPolygonMask = kEdgeFirst;

template <class Index>
void Triple(Index* d, uint32_t a, uint32_t b, uint32_t c) {
  d[0] = static_cast<Index>(a);
  d[1] = static_cast<Index>(b);
  d[2] = static_cast<Index>(c);
}

template <class Index>
void ConvertLineLoop(const Index* s, Index* d, uint32_t segments) {
  for (uint32_t i = 0; i + 1 < segments; ++i) {
    d[2 * i] = s[i];
    d[2 * i + 1] = s[i + 1];
  }
  d[2 * (segments - 1)] = s[segments - 1];
  d[2 * (segments - 1) + 1] = s[0];
}

template <class Index>
void ConvertLineStrip(const Index* s, Index* d, uint32_t segments) {
  for (uint32_t i = 0; i < segments; ++i) {
    d[2 * i] = s[i];
    d[2 * i + 1] = s[i + 1];
  }
}

/// Odd triangles swap their first two vertices: every triangle keeps the first one's winding and ends with its
/// provoking vertex.
template <class Index>
void ConvertTriangleStrip(const Index* s, Index* d, uint32_t total) {
  const uint32_t pairs = total / 6;
  for (uint32_t k = 0; k < pairs; ++k) {
    const Index* p = s + 2 * k;
    Triple(d + 6 * k, p[0], p[1], p[2]);
    Triple(d + 6 * k + 3, p[2], p[1], p[3]);
  }
  if (total % 6) Triple(d + 6 * pairs, s[2 * pairs], s[2 * pairs + 1], s[2 * pairs + 2]);
}

template <class Index>
void ConvertTriangleFan(const Index* s, Index* d, uint32_t triangles) {
  for (uint32_t k = 0; k < triangles; ++k) Triple(d + 3 * k, s[0], s[k + 1], s[k + 2]);
}

template <class Index>
void ConvertQuads(const Index* s, Index* d, uint32_t quads) {
  for (uint32_t k = 0; k < quads; ++k) {
    const Index* q = s + 4 * k;
    Triple(d + 6 * k, q[0], q[1], q[3]);
    Triple(d + 6 * k + 3, q[1], q[2], q[3]);
  }
}

template <class Index>
void ConvertQuadStrip(const Index* s, Index* d, uint32_t quads) {
  for (uint32_t k = 0; k < quads; ++k) {
    const Index* q = s + 2 * k;
    Triple(d + 6 * k, q[0], q[1], q[3]);
    Triple(d + 6 * k + 3, q[2], q[0], q[3]);
  }
}

/// The polygon's first vertex provokes, so it comes last in every triangle.
template <class Index>
void ConvertPolygon(const Index* s, Index* d, uint32_t triangles) {
  for (uint32_t k = 0; k < triangles; ++k) Triple(d + 3 * k, s[k + 1], s[k + 2], s[0]);
}

template <class Index>
const void* Convert(HwPrimitive mode, const void* source, void* destination, uint32_t count) {
  return ConvertIndices<Index>(mode, static_cast<const Index*>(source), static_cast<Index*>(destination), count);
}

template <class Index>
void Fill(IndexList& list, uint32_t first, uint32_t step, std::initializer_list<uint32_t> pattern, uint32_t repeats) {
  Index* d = list.as<Index>().data();
  size_t at = 0;
  for (uint32_t k = 0; k < repeats; ++k) {
    for (const uint32_t offset : pattern) d[at++] = static_cast<Index>(first + step * k + offset);
  }
}

template <class Index>
void PatchEntry(IndexList& list, uint32_t position, uint32_t value) {
  auto entries = list.as<Index>();
  if (position < entries.size()) entries[position] = static_cast<Index>(value);
}

void Patch(IndexList& list, uint32_t position, uint32_t value) {
  if (list.type() == HwIndexType::Index16)
    PatchEntry<uint16_t>(list, position, value);
  else
    PatchEntry<uint32_t>(list, position, value);
}

uint32_t ReadIndex(const void* indices, HwIndexType type, size_t at) {
  if (type == HwIndexType::Index16) return static_cast<const uint16_t*>(indices)[at];
  return static_cast<const uint32_t*>(indices)[at];
}

bool EdgeIsSet(const EdgeFlagInput& input, uint32_t index) {
  if (!input.address || input.vertexCount == 0) return true;
  index = std::min(index, input.vertexCount - 1);
  const std::byte* at = input.address + input.offset + size_t{index} * input.stride;
  if (input.integerBytes != 0) {
    uint32_t flag = 0;
    std::memcpy(&flag, at, std::min<uint32_t>(input.integerBytes, sizeof flag));
    return flag != 0;
  }
  float flag;
  std::memcpy(&flag, at, sizeof flag);
  return flag == 1.0f;
}

template <class Index, class Limit>
IndexRange ScanRange(const Index* list, uint32_t count, Limit start) {
  Index lowest = static_cast<Index>(start), highest = 0;
  uint32_t i = 0;
  for (; i + 1 < count; i += 2) {
    const Index a = list[i], b = list[i + 1];
    lowest = std::min({lowest, a, b});
    highest = std::max({highest, a, b});
  }
  if (i < count) {
    lowest = std::min(lowest, list[i]);
    highest = std::max(highest, list[i]);
  }
  return {lowest, count ? uint64_t{highest} + 1 : 0};
}

}  // namespace

uint32_t ConvertedIndexCount(HwPrimitive mode, uint32_t count) {
  const PrimitiveCounting& c = kPrimitiveCounting[Mode(mode) % kPrimitiveModes];
  return (count - c.bias) / c.divisor * c.multiplier;
}

uint32_t DrawnIndexCount(HwPrimitive mode, uint32_t count) {
  if (Mode(mode) >= kPrimitiveModes) return 0;
  const PrimitiveCounting& c = kPrimitiveCounting[Mode(mode)];
  if (count == 0 || count <= c.bias) return 0;
  const uint32_t converted = ConvertedIndexCount(mode, count);
  // A partial quad counts in the sizing rule but is never written.
  if (mode == HwPrimitive::Quads || mode == HwPrimitive::QuadStrip) return converted - converted % 6;
  return converted;
}

HwPrimitive ListKind(HwPrimitive mode) {
  if (mode == HwPrimitive::Points) return HwPrimitive::Points;
  if (hw::IsLinePrimitive(mode)) return HwPrimitive::Lines;
  return HwPrimitive::Triangles;
}

void IndexList::allocate(HwIndexType type, size_t entries) {
  type_ = type;
  bytes_.assign(entries * 2 * static_cast<size_t>(type), std::byte{0});
  entries_ = entries;
}

template <class Index>
const Index* ConvertIndices(HwPrimitive mode, const Index* source, Index* destination, uint32_t count) {
  const uint32_t total = ConvertedIndexCount(mode, count);
  switch (mode) {
    case HwPrimitive::LineLoop: ConvertLineLoop(source, destination, total / 2); break;
    case HwPrimitive::LineStrip: ConvertLineStrip(source, destination, total / 2); break;
    case HwPrimitive::TriangleStrip: ConvertTriangleStrip(source, destination, total); break;
    case HwPrimitive::TriangleFan: ConvertTriangleFan(source, destination, total / 3); break;
    case HwPrimitive::Quads: ConvertQuads(source, destination, total / 6); break;
    case HwPrimitive::QuadStrip: ConvertQuadStrip(source, destination, total / 6); break;
    case HwPrimitive::Polygon: ConvertPolygon(source, destination, total / 3); break;
    default: return source;
  }
  return destination;
}
template const uint16_t* ConvertIndices(HwPrimitive, const uint16_t*, uint16_t*, uint32_t);
template const uint32_t* ConvertIndices(HwPrimitive, const uint32_t*, uint32_t*, uint32_t);

const std::array<PrimitiveIndexConverter, 2 * kPrimitiveModes> kPrimitiveIndexConverters = [] {
  std::array<PrimitiveIndexConverter, 2 * kPrimitiveModes> table{};
  for (uint32_t mode = 0; mode < kPrimitiveModes; ++mode) {
    table[2 * mode] = Convert<uint16_t>;
    table[2 * mode + 1] = Convert<uint32_t>;
  }
  return table;
}();

size_t IndexListCapacity(uint32_t batchSize) { return size_t{3} * batchSize + 6; }

template <class Index>
void BuildPrimitiveIndexLists(SoftVapIndexLists& lists) {
  const uint32_t n = lists.batchSize;
  Fill<Index>(lists.identity, 0, 1, {0}, 3 * n + 1);
  Fill<Index>(lists.pair, 0, 1, {0, 1}, n + 1);
  auto fan = lists.fan.as<Index>();
  auto polygon = lists.polygon.as<Index>();
  for (uint32_t k = 0; k <= n; ++k) {
    Triple(fan.data() + 3 * size_t{k}, 0, k + 1, k + 2);
    Triple(polygon.data() + 3 * size_t{k}, k + 1, k + 2, 0);
  }
  Fill<Index>(lists.strip, 0, 2, {0, 1, 2, 2, 1, 3}, n / 2 + 1);
  Fill<Index>(lists.quad, 0, 4, {0, 1, 3, 1, 2, 3}, n / 2 + 1);
  Fill<Index>(lists.quadStrip, 0, 2, {0, 1, 3, 2, 0, 3}, n / 2 + 1);
}
template void BuildPrimitiveIndexLists<uint16_t>(SoftVapIndexLists&);
template void BuildPrimitiveIndexLists<uint32_t>(SoftVapIndexLists&);

bool SetupIndexLists(SoftVapIndexLists& lists, uint32_t batchSize) {
  try {
    lists.batchSize = batchSize;
    lists.indexType = batchSize > 0xFFFF ? HwIndexType::Index32 : HwIndexType::Index16;
    const size_t capacity = IndexListCapacity(batchSize);
    const HwIndexType other = lists.indexType == HwIndexType::Index32 ? HwIndexType::Index16 : HwIndexType::Index32;
    lists.scratch2.allocate(other, capacity);
    for (IndexList* list : {&lists.scratch, &lists.identity, &lists.pair, &lists.fan, &lists.strip, &lists.quad,
                            &lists.quadStrip, &lists.polygon})
      list->allocate(lists.indexType, capacity);
    lists.modeList = {&lists.identity, &lists.identity, &lists.pair, &lists.pair,      &lists.identity,
                      &lists.strip,    &lists.fan,      &lists.quad, &lists.quadStrip, &lists.polygon};
    if (lists.indexType == HwIndexType::Index32)
      BuildPrimitiveIndexLists<uint32_t>(lists);
    else
      BuildPrimitiveIndexLists<uint16_t>(lists);
    lists.workMask.assign(batchSize, kAllEdges);
    lists.runEdgeFlags.assign(batchSize, kAllEdges);
    lists.quadMask.resize(batchSize);
    lists.quadStripMask.resize(batchSize);
    lists.polygonMask.assign(batchSize, kPolygonMask);
    for (uint32_t k = 0; k < batchSize; ++k) {
      lists.quadMask[k] = k % 2 ? kEdgeFirst | kEdgeSecond : kEdgeFirst | kEdgeThird;
      lists.quadStripMask[k] = k % 2 ? kEdgeFirst | kEdgeThird : kEdgeFirst | kEdgeSecond;
    }
    if (batchSize) lists.polygonMask[0] = kPolygonFirstMask;
    lists.edgeMask = {nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      lists.workMask.data(),
                      lists.workMask.data(),
                      lists.workMask.data(),
                      lists.quadMask.data(),
                      lists.quadStripMask.data(),
                      lists.polygonMask.data()};
    lists.loopPatch = lists.polygonPatch = 0;
    return true;
  } catch (const std::bad_alloc&) {
    lists = SoftVapIndexLists{};
    return false;
  }
}

const void* ConvertIndexList(SoftVapIndexLists& lists, HwPrimitive mode, HwIndexType type, const void* source,
                             uint32_t count) {
  if (Mode(mode) >= kPrimitiveModes || DrawnIndexCount(mode, count) == 0) return nullptr;
  // The first scratch list has the batch's width, the second the other one.
  IndexList& destination = type == lists.scratch.type() ? lists.scratch : lists.scratch2;
  if (destination.type() != type || ConvertedIndexCount(mode, count) > destination.size()) return nullptr;
  return kPrimitiveIndexConverters[2 * Mode(mode) + (type == HwIndexType::Index16 ? 0 : 1)](mode, source,
                                                                                            destination.data(), count);
}

const IndexList& SelectIndexList(SoftVapIndexLists& lists, HwPrimitive mode, uint32_t count) {
  if (lists.loopPatch) Patch(lists.pair, lists.loopPatch, (lists.loopPatch + 1) / 2);
  lists.loopPatch = 0;
  const IndexList& list = *lists.modeList[Mode(mode) % kPrimitiveModes];
  if (mode == HwPrimitive::LineLoop && count) {
    const uint32_t position = 2 * count - 1;
    Patch(lists.pair, position, 0);
    lists.loopPatch = position;
  }
  return list;
}

const uint8_t* ComputeEdgeFlags(SoftVapIndexLists& lists, uint32_t convertedCount, const EdgeFlagInput* flags,
                                HwPrimitive mode, const void* indices, HwIndexType type, bool enabled,
                                bool beginsPolygon, bool endsPolygon) {
  const uint32_t triangles = std::min(convertedCount / 3, lists.batchSize);
  if (mode == HwPrimitive::Polygon && triangles) {
    const uint32_t q = lists.polygonPatch;
    if (q > 1) lists.polygonMask[q - 1] = kPolygonMask;
    lists.polygonMask[0] = beginsPolygon ? kPolygonFirstMask : kPolygonMask;
    if (endsPolygon) lists.polygonMask[triangles - 1] |= kEdgeSecond;
    lists.polygonPatch = triangles;
  }
  const uint32_t m = Mode(mode);
  if (m >= kPrimitiveModes || m < Mode(HwPrimitive::Triangles)) return nullptr;
  if (!enabled || !flags) return lists.edgeMask[m];
  const uint8_t* prebuilt = m >= Mode(HwPrimitive::Quads) ? lists.edgeMask[m] : nullptr;
  for (uint32_t k = 0; k < triangles; ++k) {
    uint8_t byte = 0;
    for (unsigned v = 0; v < 3; ++v)
      byte |= EdgeIsSet(*flags, ReadIndex(indices, type, size_t{3} * k + v)) ? uint8_t(1u << v) : 0;
    // Diagonals that the conversion added never show, and are told apart from the edges that the flags hide.
    lists.runEdgeFlags[k] = prebuilt ? (byte & prebuilt[k]) | (~prebuilt[k] & kAllEdges) << 3 : byte;
  }
  return lists.runEdgeFlags.data();
}

IndexRange IndexRange16(const uint16_t* list, uint32_t count) { return ScanRange(list, count, 0xFFFFu); }

IndexRange IndexRange32(const uint32_t* list, uint32_t count) { return ScanRange(list, count, 0xFFFFFFFFu); }

IndexRange IndexRange16Vector(const uint16_t* list, uint32_t count) {
#if defined(__SSE2__)
  if (count <= 32 || reinterpret_cast<uintptr_t>(list) % 2) return IndexRange16(list, count);
  // Biased by 0x8000, the signed word minimum and maximum order the unsigned entries.
  const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
  const auto load = [&](const uint16_t* at) {
    return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), bias);
  };
  __m128i lowest = load(list), highest = lowest;
  const uint16_t* at = reinterpret_cast<const uint16_t*>((reinterpret_cast<uintptr_t>(list) + 16) & ~uintptr_t{15});
  const uint16_t* end = list + count;
  for (; at + 8 <= end; at += 8) {
    _mm_prefetch(reinterpret_cast<const char*>(at) + 128, _MM_HINT_NTA);
    const __m128i v = _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(at)), bias);
    lowest = _mm_min_epi16(lowest, v);
    highest = _mm_max_epi16(highest, v);
  }
  if (at < end) {
    // The last eight entries overlap ones already seen, which changes neither extreme.
    const __m128i v = load(end - 8);
    lowest = _mm_min_epi16(lowest, v);
    highest = _mm_max_epi16(highest, v);
  }
  const auto reduce = [](__m128i v, auto pick) {
    v = pick(v, _mm_shuffle_epi32(v, 0x0E));
    v = pick(v, _mm_shuffle_epi32(v, 0x01));
    v = pick(v, _mm_shufflelo_epi16(v, 0x01));
    return static_cast<uint16_t>(_mm_cvtsi128_si32(v) ^ 0x8000);
  };
  const uint16_t low = reduce(lowest, [](__m128i a, __m128i b) { return _mm_min_epi16(a, b); });
  const uint16_t high = reduce(highest, [](__m128i a, __m128i b) { return _mm_max_epi16(a, b); });
  return {low, uint64_t{high} + 1};
#else
  return IndexRange16(list, count);
#endif
}

IndexRange FindIndexRange(const void* list, HwIndexType type, uint32_t count) {
  if (type == HwIndexType::Index32) return IndexRange32(static_cast<const uint32_t*>(list), count);
  return IndexRange16Vector(static_cast<const uint16_t*>(list), count);
}

}  // namespace vek::jit
