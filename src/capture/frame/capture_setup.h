#pragma once

#include "capture/cache_calls.h"

#include "context/fwd.h"

namespace vek::capture {

struct CaptureReplayRecord;

/// Takes the frame hook out of glClear and ends an open segment.
void DeactivateCaptureDispatch(gl::DriverContext& context);
/// Frees the cache with everything it holds. The context has no record afterwards.
void ReleaseCaptureDispatch(gl::DriverContext& context);

/// The cache has given itself up: its hook, tables and tracking set go, the record stays for the callers on the stack.
void RemoveCaptureCache(CaptureReplayRecord& record);

}  // namespace vek::capture
