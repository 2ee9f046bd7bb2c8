#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/entry_lock.h"

namespace vek::gl {
struct DriverContext;
}  // namespace vek::gl

namespace vek::capture {

/// What the capture caches of all contexts hold, which their memory limits weigh. Change it only under `lock`.
struct CapturePool {
  EntryLock lock;
  /// Every block, terminator copy, draw-hash table and captured command buffer of every context.
  size_t poolBytes = 0;
  /// The copies of captured command buffers in GPU memory.
  size_t gpuBytes = 0;
  /// The contexts that ended the last ten frames, for the frame decision's choice among contexts that draw in turn.
  std::array<const gl::DriverContext*, 10> frameContexts{};
  size_t frameContextNext = 0;
};

CapturePool& TheCapturePool();

/// Both add under the lock; a negative amount takes off.
void CountPoolBytes(ptrdiff_t bytes);
void CountGpuBytes(ptrdiff_t bytes);
size_t PoolBytes();
size_t GpuBytes();

}  // namespace vek::capture
