#pragma once

#include "capture/hash/vertex_hash.h"
#include "context/fwd.h"

namespace vek {

struct CaptureReplayRecord;

/// The hash of the arrays that the cache cannot take.
inline constexpr uint64_t kUnsupportedArrayHash = 0x2B316E70;

/// Classifies the arrays that the next draws read into the record's `arrayFlags`, `arrayFormat` and `arrayHash` (the
/// hash of each array's address and stride), and returns the format. The capture and the replay of array draws both
/// classify here, once after each validation of the arrays. Arrays in buffer objects, any array beside the position,
/// normal, colour and texture coordinates of unit 0, and any layout outside `kArrayLayouts` make the arrays
/// unsupported.
VertexFormatId ClassifyArrays(CaptureReplayRecord& record);

/// The four arrays as the hashers read them.
HashedArraySources HashedArraysOf(const DriverContext& context);

}  // namespace vek
