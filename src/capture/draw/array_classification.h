#pragma once

#include "capture/hash/vertex_hash.h"
#include "context/fwd.h"

namespace vek::capture {

struct CaptureReplayRecord;

/// The hash of the arrays that the cache cannot take.
inline constexpr uint64_t kUnsupportedArrayHash = 0x2B316E70;

/// Classifies the arrays that the next draws read into the record's `arrayFlags`, `arrayFormat` and `arrayHash` (the
/// hash of each array's address and stride), and returns the format. The capture and the replay of array draws both
/// classify here, once after each validation of the arrays. Arrays in buffer objects, any array beside the position,
/// normal, colour and texture coordinates of unit 0, and any layout outside `kArrayLayouts` make the arrays
/// unsupported.
VertexFormatId ClassifyArrays(CaptureReplayRecord& record);

/// The key of a glDrawArrays: the arrays' hash, then the mode, the first vertex and the count. The capture and the
/// replay must make it alike.
inline uint64_t ArrayDrawHash(uint64_t arrayHash, uint32_t mode, int32_t first, int32_t count) {
  return Hash64(arrayHash).add(mode).add(static_cast<uint32_t>(first)).add(static_cast<uint32_t>(count)).value();
}

/// The key of an indexed draw: the arrays' hash, then the mode, the count, the bytes of one index and where the
/// indices lie. Draws that differ only in the range they state have one key.
inline Hash64 ElementDrawHash(uint64_t arrayHash, uint32_t mode, uint32_t count, uint32_t indexSize,
                              const void* indices) {
  return Hash64(arrayHash).add(mode).add(count).add(indexSize).add(reinterpret_cast<uintptr_t>(indices));
}

/// The four arrays as the hashers read them.
HashedArraySources HashedArraysOf(const gl::DriverContext& context);

}  // namespace vek::capture
