#pragma once

#include <cstdint>
#include <optional>

#include "gl/vertex/stream/index_span.h"
#include "vek/gl.h"

namespace vek {

struct CaptureReplayRecord;

/// While a frame is captured, a glDrawElements, glDrawRangeElements or one draw of a glMultiDrawElements whose
/// indices lie in client memory is recorded before it is drawn: a draw token whose key hashes the arrays' addresses
/// and strides, the mode, the count, the index size and the indices' address; whose companion holds the hash of the
/// vertices that the indices name, in their order; and whose `DrawPageRecord` names the pages of the indices, then
/// those of each array from the lowest to the highest index, with the hash of the bytes read there. A draw whose
/// indices name few vertices of a long range (fewer than a quarter) leaves its vertex pages unhashed.
///
/// The range is the one stated, unless the `CaptureScanIndices` setting asks for the indices' own, or none is stated,
/// or it ends below its start. Indices of one byte, indices not aligned to their size, and arrays that the capture
/// cannot take end the segment. The indices are those that the draw will draw: whole primitives only, at least one.
/// False when the draw is not recorded; the draw paths complete a recorded one with `CaptureDrawHook`.
bool CaptureDrawElements(CaptureReplayRecord& record, GLenum mode, IndexSpan indices, std::optional<IndexRange> stated);

}  // namespace vek
