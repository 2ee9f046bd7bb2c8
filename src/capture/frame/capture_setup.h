#pragma once

#include "context/fwd.h"

namespace vek {

struct CaptureReplayRecord;

/// Gives the context a capture cache when the device or the settings ask for one and client pages can be tracked: the
/// record, its tables and its tracking set. True when the context has an enabled cache. Called again from
/// glDeleteLists, it arms a cache that gave itself up and leaves an enabled one as it is.
bool InitCaptureDispatch(DriverContext& context);
/// Puts the frame hook into glClear, once.
void ActivateCaptureDispatch(DriverContext& context);
/// Takes the frame hook out of glClear and ends an open segment.
void DeactivateCaptureDispatch(DriverContext& context);
/// Frees the cache with everything it holds. The context has no record afterwards.
void ReleaseCaptureDispatch(DriverContext& context);

/// The cache has given itself up: its hook, tables and tracking set go, the record stays for the callers on the stack.
void RemoveCaptureCache(CaptureReplayRecord& record);

}  // namespace vek
