#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vek::gl {

/// Packs a run of `backReferences.size()` vertices to `destination`, leaving out those that equal, bit for bit, one of
/// the twelve distinct vertices before them. The `lookBehind` vertices before `destination` count among those.
/// `destination` is `source` or lies before it.
///
/// Returns how many were left out. Vertex i is then number `i - backReferences[i]` from `destination`, modulo 2^32.
/// Fewer repeats than one in fifty are not worth rewriting the indices: then the run is moved whole and the result is
/// 0.
uint32_t DedupVertices(uint32_t vertexSize, const std::byte* source, std::byte* destination,
                       std::span<uint32_t> backReferences, uint32_t lookBehind = 0);

}  // namespace vek::gl
