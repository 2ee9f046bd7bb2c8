#pragma once

#include "capture/cache_calls.h"

#include <cstddef>
#include <cstdint>

#include "context/table/slot.h"
#include "vek/gl.h"

namespace vek::context {
class DispatchTemplate;
}  // namespace vek::context

namespace vek::capture {

struct CaptureReplayRecord;

/// Adds the capture table's entries of glBegin, glEnd, glArrayElement and the 26 vertex and attribute commands: each
/// records a token
/// of its call and then performs the call beneath the layer, so that it takes effect as without the cache. Returns
/// the number of pairs added.
size_t InstallCaptureEntries(context::DispatchTemplate& pairs);

/// The same entries by slot, the others empty, for a layer that records calls through them.
const context::Entries& CaptureEntries();

/// Of a primitive that draws, the tokens after its last vertex may be passed over; of one that draws nothing, all.
/// Walks back from the stream cursor, before the glEnd token is written.
void FlipOptionalTokens(CaptureReplayRecord& record, bool draws);

}  // namespace vek::capture
