/*
 * Keeps one pair of byte totals for all contexts, changed and read under a single lock.
 */
#include "capture/stream/capture_pool.h"

namespace vek::capture {

CapturePool& TheCapturePool() {
  static CapturePool pool;
  return pool;
}

void CountPoolBytes(ptrdiff_t bytes) {
  CapturePool& pool = TheCapturePool();
  const EntryGuard guard(pool.lock);
  // A negative amount becomes a huge unsigned value and the sum wraps to the smaller total: 4176
  // plus -4176 gives 0.
  pool.poolBytes += static_cast<size_t>(bytes);
}

void CountGpuBytes(ptrdiff_t bytes) {
  CapturePool& pool = TheCapturePool();
  const EntryGuard guard(pool.lock);
  pool.gpuBytes += static_cast<size_t>(bytes);
}

size_t PoolBytes() {
  CapturePool& pool = TheCapturePool();
  const EntryGuard guard(pool.lock);
  return pool.poolBytes;
}

size_t GpuBytes() {
  CapturePool& pool = TheCapturePool();
  const EntryGuard guard(pool.lock);
  return pool.gpuBytes;
}

}  // namespace vek::capture
