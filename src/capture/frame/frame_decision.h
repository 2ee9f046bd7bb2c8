#pragma once

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::capture {

struct CaptureReplayRecord;

/// At the end of a frame: starts, goes on with, finishes or stops a capture or replay, or gives the cache up for the
/// context.
void ReplayFrameDecision(CaptureReplayRecord& record);

/// The glClear of a context whose cache is active: the first colour clear of a frame ends the frame, until a frame
/// passes with no colour clear and the swap takes over.
void ReplayClearHook(GLbitfield mask);

/// The step of every present, after the pending work is drawn and before the surface is presented.
void CaptureFrameStep(gl::DriverContext& context);

/// With several contexts drawing in turn, only the one that drew most of the last ten frames may use its cache. Every
/// context may unless the application asks for the test.
bool FrameContextCheck(const gl::DriverContext& context);
/// Called when the context's cache goes.
void FrameContextForget(const gl::DriverContext& context);

/// At least 256 pages are tracked and half of them or more may have been written.
bool PagesChanged(CaptureReplayRecord& record);

}  // namespace vek::capture
