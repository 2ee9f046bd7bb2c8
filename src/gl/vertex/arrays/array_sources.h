// Makes the vertices of a draw reachable by the GPU, as the arrays' plan says. An empty result means that the draw must
// be dropped; any error has been recorded.
#pragma once

#include <optional>

#include "context/fwd.h"
#include "context/state/attribute.h"
#include "gl/vertex/stream/index_span.h"

namespace vek::gl {

/// Latches the current values of the other attributes, after flushing the draws that wait with older ones.
void LatchCurrentValues(DriverContext& context, context::AttributeMask perVertex);

/// For a plan without direct arrays. Both return the number of the first record in the vertex stream.
std::optional<uint32_t> StageVertices(DriverContext& context, uint32_t first, uint64_t count);
std::optional<uint32_t> GatherVertices(DriverContext& context, IndexSpan indices);

/// For a draw that is made at once: flushes the others, and sets the fetch sources so that element `first` is vertex 0.
/// Only staged arrays need the count.
bool SetArraySources(DriverContext& context, uint32_t first, uint64_t count);

/// Whether an array that the GPU fetches from its buffer object holds a vertex past index `largest`.
bool DirectArraysReachPast(const DriverContext& context, uint32_t largest);

}  // namespace vek::gl
