/*
 * Matches each vertex against the latest distinct ones while nothing has moved yet, and copies the
 * distinct ones down only once every back reference is known.
 */
#include "gl/vertex/stream/dedup_vertices.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace vek::gl {
namespace {

constexpr int64_t kWindow = 12;
constexpr uint64_t kVerticesPerRepeat = 50;

}  // namespace

uint32_t DedupVertices(uint32_t vertexSize, const std::byte* source, std::byte* destination,
                       std::span<uint32_t> backReferences, uint32_t lookBehind) {
  // By output number; a negative one lies before `destination`.
  std::vector<const std::byte*> distinct;
  const auto findMatch = [&](const std::byte* vertex) -> std::optional<int64_t> {
    const int64_t end = std::ssize(distinct);
    // With three distinct vertices and a `lookBehind` of 20 this tries the numbers 2 down to -9,
    // twelve in all.
    for (int64_t number = end - 1; number >= std::max(end - kWindow, -int64_t{lookBehind}); --number) {
      const std::byte* other = number >= 0 ? distinct[number] : destination + number * vertexSize;
      if (std::memcmp(vertex, other, vertexSize) == 0) return number;
    }
    return std::nullopt;
  };

  const size_t count = backReferences.size();
  for (size_t i = 0; i < count; ++i) {
    const std::byte* vertex = source + i * vertexSize;
    const std::optional<int64_t> match = findMatch(vertex);
    // For vertices A B A C the numbers are 0 1 0 2 and the references 0 0 2 1.
    backReferences[i] = static_cast<uint32_t>(i - match.value_or(std::ssize(distinct)));
    if (!match) distinct.push_back(vertex);
  }

  const size_t repeats = count - distinct.size();
  // Of 100 vertices, one repeat gives 50 and the run moves whole; two give 100 and it is packed.
  if (repeats * kVerticesPerRepeat < count) {
    std::ranges::fill(backReferences, 0);
    std::memmove(destination, source, count * vertexSize);
    return 0;
  }
  // A distinct vertex never lies before its own number in `source`, so going upwards no copy
  // overwrites one that is still to be read.
  for (size_t number = 0; number < distinct.size(); ++number)
    std::memmove(destination + number * vertexSize, distinct[number], vertexSize);
  return static_cast<uint32_t>(repeats);
}

}  // namespace vek::gl
