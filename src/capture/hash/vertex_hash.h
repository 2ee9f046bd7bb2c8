#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/hash.h"
#include "capture/hash/vertex_formats.h"

namespace vek::capture {

/// Where element 0 of one array lies, and how many bytes apart its elements are.
struct HashedArraySource {
  const std::byte* base = nullptr;
  uint32_t stride = 0;
};
/// By `HashedArray`.
using HashedArraySources = std::array<HashedArraySource, kHashedArrayCount>;

/// The vertices first, first + 1, ... of a glDrawArrays.
struct SequentialVertices {
  int32_t first = 0;
  int32_t count = 0;
};
/// One vertex for each index, in list order.
template <class Index>
struct IndexedVertices {
  const Index* indices = nullptr;
  int32_t count = 0;
};

namespace vertex_hash {

template <VertexFormatId F>
inline constexpr VertexFormat kFormat = FormatOf(F);

template <VertexFormatId F, size_t A>
inline void AddElement(Hash64& hash, const std::byte* element) {
  constexpr ArrayLayout layout = kFormat<F>.arrays[A];
  for (uint32_t w = 0; w < layout.words; ++w) {
    uint32_t word;
    std::memcpy(&word, element + 4 * w, sizeof(word));
    hash.add(word);
  }
}

template <VertexFormatId F, size_t... A>
inline void AddVertex(Hash64& hash, const std::array<const std::byte*, kHashedArrayCount>& elements,
                      std::index_sequence<A...>) {
  (AddElement<F, A>(hash, elements[A]), ...);
}

template <VertexFormatId F>
inline constexpr auto kArrays = std::make_index_sequence<kFormat<F>.arrayCount>{};

template <VertexFormatId F>
inline const std::byte* ElementAt(const HashedArraySources& arrays, size_t a, int64_t vertex) {
  const HashedArraySource& source = arrays[static_cast<size_t>(kFormat<F>.arrays[a].array)];
  return source.base + vertex * static_cast<int64_t>(source.stride);
}

}  // namespace vertex_hash

/// The hash of the data of a draw's vertices: vertex by vertex, the words of each of the format's arrays in the order
/// normal, colour, texture coordinates, position, each element's words in address order. The layout is the format's;
/// the arrays must have it, and must hold every vertex named.
template <VertexFormatId F>
uint64_t HashVertices(uint64_t seed, const HashedArraySources& arrays, SequentialVertices vertices) {
  using namespace vertex_hash;
  Hash64 hash(seed);
  std::array<const std::byte*, kHashedArrayCount> elements{};
  for (size_t a = 0; a < kFormat<F>.arrayCount; ++a) elements[a] = ElementAt<F>(arrays, a, vertices.first);
  for (int32_t k = 0; k < vertices.count; ++k) {
    AddVertex<F>(hash, elements, kArrays<F>);
    for (size_t a = 0; a < kFormat<F>.arrayCount; ++a)
      elements[a] += arrays[static_cast<size_t>(kFormat<F>.arrays[a].array)].stride;
  }
  return hash.value();
}

template <VertexFormatId F, class Index>
uint64_t HashVertices(uint64_t seed, const HashedArraySources& arrays, IndexedVertices<Index> vertices) {
  using namespace vertex_hash;
  Hash64 hash(seed);
  std::array<const std::byte*, kHashedArrayCount> elements{};
  for (int32_t k = 0; k < vertices.count; ++k) {
    const int64_t index = vertices.indices[k];
    for (size_t a = 0; a < kFormat<F>.arrayCount; ++a) elements[a] = ElementAt<F>(arrays, a, index);
    AddVertex<F>(hash, elements, kArrays<F>);
  }
  return hash.value();
}

template <class Source>
using VertexHashRoutine = uint64_t (*)(uint64_t seed, const HashedArraySources& arrays, Source vertices);

/// One routine for each format from 0 (no arrays: the hash of the seed alone) to 108.
template <class Source>
inline constexpr auto kVertexHashRoutines = []<size_t... F>(std::index_sequence<F...>) {
  return std::array<VertexHashRoutine<Source>, kFormatRoutineCount>{&HashVertices<F>...};
}
(std::make_index_sequence<kFormatRoutineCount>{});

/// The data hash of a draw of the format; 0 for a format that has no hash routine.
template <class Source>
uint64_t HashVertexData(VertexFormatId format, uint64_t seed, const HashedArraySources& arrays, Source vertices) {
  return format < kFormatRoutineCount ? kVertexHashRoutines<Source>[format](seed, arrays, vertices) : 0;
}

}  // namespace vek::capture
