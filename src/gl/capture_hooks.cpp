/*
 * Holds one process-wide pointer to the table through which GL code calls the capture cache. It
 * starts at a table whose entries do nothing or answer false, and an install replaces the whole
 * table at once, so callers need no null check.
 */
#include "gl/capture_hooks.h"

#include <atomic>

namespace vek::gl {

using capture::CaptureReplayRecord;

namespace {

/// A context without a capture cache has no record, so that these are called only with a record whose cache
/// installed its own; they stand for a cache that records nothing.
constexpr CaptureHooks kNoCapture = {
    .isCapturing = [](const CaptureReplayRecord&) { return false; },
    .capturesNextDraw = [](const CaptureReplayRecord&) { return false; },
    .isSegmentActive = [](const CaptureReplayRecord&) { return false; },
    .isCacheEnabled = [](const CaptureReplayRecord&) { return false; },
    .holdsCommandStreams = [](const CaptureReplayRecord&) { return false; },
    .forgetArrayFormat = [](CaptureReplayRecord&) {},
    .captureArrayDraw = [](CaptureReplayRecord&, GLenum, uint32_t, uint32_t) { return false; },
    .captureDrawElements = [](CaptureReplayRecord&, GLenum, IndexSpan, std::optional<IndexRange>) { return false; },
    .hasOpenArrayDraw = [](const CaptureReplayRecord&) { return false; },
    .captureDrawHook = [](CaptureReplayRecord&, uint32_t) {},
    .captureDrawPiece = [](CaptureReplayRecord&, GLenum, uint32_t, uint32_t) {},
    .finishSegment = [](CaptureReplayRecord&, bool) {},
    .sealSegment = [](CaptureReplayRecord&, bool) {},
    .buildVertexDescriptor = [](CaptureReplayRecord&, const DescribedRun&) {},
    .describeDrawnRun = [](CaptureReplayRecord&, const DrawnRun&, std::span<const PendingDraw>, const VertexLayout&) {},
    .splitRecordedPrimitive = [](CaptureReplayRecord&, GLenum, uint32_t, uint32_t, bool) {},
    .beginListExecution = [](CaptureReplayRecord&) {},
    .endListExecution = [](CaptureReplayRecord&) {},
    .initDispatch = [](DriverContext&) { return false; },
    .activateDispatch = [](DriverContext&) {},
    .drawAcceptedPackets = [](CaptureReplayRecord&) {},
};

// Constant initialization puts the empty table in place before any dynamic initializer runs, so
// even a call made that early finds no null pointer.
constinit std::atomic<const CaptureHooks*> gInstalled{&kNoCapture};

}  // namespace

// The release store pairs with the acquire load in CaptureCalls: a thread that sees the new
// pointer also sees the entries written before it.
void InstallCaptureHooks(const CaptureHooks& hooks) { gInstalled.store(&hooks, std::memory_order_release); }

// Loads the pointer anew each time, so calls before and after an install can return different
// tables.
const CaptureHooks& CaptureCalls() { return *gInstalled.load(std::memory_order_acquire); }

}  // namespace vek::gl
