#include "capture/frame/frame_decision.h"

#include <algorithm>
#include <map>

#include "capture/capture_record.h"
#include "capture/replay/replay_state_log.h"
#include "capture/stream/capture_pool.h"
#include "capture/stream/command_capture.h"
#include "capture/stream/segments.h"
#include "config/application.h"
#include "config/settings.h"
#include "context/dispatch/entry.h"
#include "context/dispatch/fetch.h"
#include "device/page_tracker/page_tracker.h"
#include "gl/api/entry_templates.h"
#include "gl/dlist/list_heap.h"
#include "gl/dlist/list_state.h"
#include "gl/driver_context.h"

namespace vek::capture {

using gl::DriverContext;

namespace {

/// Device memory below this, counting the capture's own GPU copies as free, stops the recording.
constexpr uint64_t kDeviceMemoryFloor = 0x8000000;
/// The pages-changed test needs at least this many tracked pages.
constexpr size_t kPagesForChangeTest = 256;
/// A full window in which replays are not at least twice as many as captures gives the cache up.
constexpr uint32_t kCapturePercentLimit = 50;

/// Which frame is which in the tests of the decision. How much memory is left is not among them: see `MemoryLow`.
struct FrameTests {
  bool skip = false;
  bool windowBad = false;
  bool activity = false;
};

bool DeviceMemoryLow(CaptureReplayRecord& record) {
  const size_t gpuBytes = GpuBytes();
  return gpuBytes != 0 && QueryDeviceMemory(record.context) + gpuBytes < kDeviceMemoryFloor;
}

bool ListMemoryLow(const CaptureReplayRecord& record) {
  const gl::ListState* lists = record.context.lists.get();
  if (!lists || lists->counters.executions.value() == 0) return false;
  return lists->heap && lists->heap->bytesInUse() > record.listBytesLimit;
}

/// Asked only where the decision turns on it: the device's free memory is a question to the kernel, which a frame
/// that simply replays again, or that goes from recording to replay, has no need to put.
bool MemoryLow(CaptureReplayRecord& record) { return DeviceMemoryLow(record) || ListMemoryLow(record); }

FrameTests TestFrame(CaptureReplayRecord& record) {
  const uint32_t frames = record.captureFrames + record.replayFrames;
  return {
      .skip = config::CurrentSettings.CaptureSkipFrameTests || !record.capturedOnce,
      .windowBad =
          frames == CaptureReplayRecord::kWindowFrames &&
          (record.replayFrames == 0 || 100 * record.captureFrames / record.replayFrames >= kCapturePercentLimit),
      .activity = record.missCount != 0 || record.patchCount != 0 || record.uploadCount != 0 ||
                  record.replayDrawCalls != 0 || record.capturedVertices != 0,
  };
}

void ClearWindow(CaptureReplayRecord& record) {
  record.captureFrames = record.replayFrames = record.windowIndex = 0;
  record.window.fill(false);
}

void Stop(CaptureReplayRecord& record) {
  FinishCaptureSegment(record, false);
  StopCapture(record);
}

void GiveUp(CaptureReplayRecord& record) {
  record.disableRequested = true;
  Stop(record);
}

/// After a replay frame: replay again while the recording still stands for the frames, else record again, stop or
/// give up.
bool AfterReplay(CaptureReplayRecord& record, const FrameTests& tests) {
  if (record.recordedWork != 0 && 2 * record.replayedWork >= record.recordedWork &&
      10 * record.missedVertices <= record.capturedVertices && !PagesChanged(record))
    return BeginReplay(record);
  if (tests.skip) {
    StopCapture(record);
    return BeginCapture(record);
  }
  if (MemoryLow(record)) {
    ClearWindow(record);
    Stop(record);
  } else if (tests.windowBad && tests.activity) {
    GiveUp(record);
  } else {
    StopCapture(record);
    return BeginCapture(record);
  }
  return true;
}

/// After a capture frame: replay once enough was recorded, else record the next frame too.
bool AfterCapture(CaptureReplayRecord& record, const FrameTests& tests) {
  if (record.capturedVertices > record.minCapturedVertices) return FinishCapture(record) && BeginReplay(record);
  if (tests.skip) return ContinueCapture(record);
  if (MemoryLow(record)) {
    ClearWindow(record);
    Stop(record);
  } else if (tests.windowBad && tests.activity) {
    GiveUp(record);
  } else {
    return ContinueCapture(record);
  }
  return true;
}

bool AfterIdle(CaptureReplayRecord& record, const FrameTests& tests) {
  if (tests.skip) return BeginCapture(record);
  if (MemoryLow(record)) {
    ClearWindow(record);
  } else if (tests.windowBad && tests.activity) {
    record.disableRequested = true;
  } else {
    return BeginCapture(record);
  }
  return true;
}

void ResetFrameCounters(CaptureReplayRecord& record) {
  record.missCount = record.droppedCalls = record.patchCount = record.patchedTokens = record.uploadCount =
      record.replayDrawCalls = 0;
  record.missedVertices = record.uploadBytes = record.uploadSlack = record.hashedBytes = 0;
  if (record.context.lists) record.context.lists->counters.resetFrame();
}

void OrdinaryClear(GLbitfield mask) {
  context::Call<context::Slot::Clear>(gl::ImmediateTemplates().of(context::EntryForm::WindowContext), mask);
}

}  // namespace

bool PagesChanged(CaptureReplayRecord& record) {
  if (!record.pageTracker) return false;
  const device::PageStateCounts counts = device::CountUserPageStates(*record.pageTracker);
  return counts.total >= kPagesForChangeTest && 2 * counts.changed >= counts.total;
}

bool FrameContextCheck(const DriverContext& context) {
  if (config::ApplicationId != config::Application::Maya) return true;
  CapturePool& pool = TheCapturePool();
  const EntryGuard guard(pool.lock);
  pool.frameContextNext = (pool.frameContextNext + 1) % pool.frameContexts.size();
  pool.frameContexts[pool.frameContextNext] = &context;
  std::map<const DriverContext*, size_t> frames;
  for (const DriverContext* entry : pool.frameContexts)
    if (entry) ++frames[entry];
  const size_t own = frames[&context];
  return std::ranges::all_of(frames, [own](const auto& other) { return other.second <= own; });
}

void FrameContextForget(const DriverContext& context) {
  CapturePool& pool = TheCapturePool();
  const EntryGuard guard(pool.lock);
  std::ranges::replace(pool.frameContexts, &context, nullptr);
}

void ReplayFrameDecision(CaptureReplayRecord& record) {
  const bool dominant = FrameContextCheck(record.context);
  ++record.framesSinceStop;
  const FrameTests tests = TestFrame(record);
  bool ok = true;
  switch (record.frameMode) {
    case CaptureMode::Replaying:
      if (!dominant) {
        Stop(record);
      } else {
        ok = AfterReplay(record, tests);
      }
      break;
    case CaptureMode::Capturing:
      if (!dominant) {
        Stop(record);
      } else {
        ok = AfterCapture(record, tests);
      }
      break;
    case CaptureMode::Idle:
      if (dominant) ok = AfterIdle(record, tests);
      break;
    case CaptureMode::Recapturing: break;
  }
  ResetFrameCounters(record);
  record.frameMode = record.mode;
  if (!ok || record.disableRequested) {
    record.disableRequested = true;
    FinishCaptureSegment(record, false);
  }
}

void ReplayClearHook(GLbitfield mask) {
  DriverContext& context = context::WindowContextFetch::context();
  CaptureReplayRecord* record = context.capture.get();
  // Inside glBegin/glEnd the ordinary entry records the error and clears nothing.
  if (context.insideBeginEnd || !record) return OrdinaryClear(mask);
  record->streamCursor.settle();
  DrawAcceptedPackets(*record);
  OrdinaryClear(mask);

  const gl::ListState& lists = *context.lists;
  if (!record->hookInstalled || lists.compilingName != 0 || lists.depth != 0 || record->swapDrivesDecision ||
      !(mask & GL_COLOR_BUFFER_BIT))
    return;
  if (record->colorClears == 0 || record->swapCount == 0 ||
      (record->frameMode == CaptureMode::Replaying && PagesChanged(*record)))
    ReplayFrameDecision(*record);
  ++record->colorClears;
}

void CaptureFrameStep(DriverContext& context) {
  CaptureReplayRecord* record = context.capture.get();
  if (!record) return;
  record->streamCursor.settle();
  if (record->hookInstalled && (record->swapDrivesDecision || record->colorClears == 0)) {
    DrawAcceptedPackets(*record);
    record->swapDrivesDecision = true;
    ReplayFrameDecision(*record);
  }
  record->colorClears = 0;
  ++record->swapCount;
}

}  // namespace vek::capture
