/*
 * Builds, arms and dismantles a context's capture cache. Initialisation links a record to the
 * context's live state, starts page tracking, builds the capture and replay tables and marks the
 * record enabled. Activation is a separate step that needs an enabled record: it patches glClear
 * in the immediate table, and from there the frame decisions are reached. Failed initialisation
 * and final release share one removal path, which therefore has to cope with a half-built cache.
 */
#include "capture/frame/capture_setup.h"

#include <memory>
#include <new>

#include "capture/capture_record.h"
#include "capture/frame/capture_table.h"
#include "capture/frame/frame_decision.h"
#include "capture/immediate/compare_entries.h"
#include "capture/immediate/record_entries.h"
#include "capture/replay/replay_draw_entries.h"
#include "capture/replay/replay_table.h"
#include "capture/stream/segments.h"
#include "config/settings.h"
#include "context/dispatch/entry.h"
#include "context/state/attribute.h"
#include "device/device_properties.h"
#include "device/page_tracker/page_tracker.h"
#include "gl/api/entry_templates.h"
#include "gl/driver_context.h"

namespace vek::capture {

using context::Attribute;
using context::DispatchTemplate;
using context::EntryForm;
using context::Slot;
using gl::DriverContext;

namespace {

/// The device asks for the cache where draws are combined; the settings may forbid it or force it on.
bool CacheWanted(DriverContext& context) {
  // The order sets the precedence: with both settings on, the force setting is applied last and
  // the answer is true, whatever the device said.
  bool wanted = device::QueryDeviceProperty(*context.hw, device::DeviceProperty::SharedWindowBuffers) == 1;
  if (config::CurrentSettings.Capabilities & config::kCapsNoCaptureCache) wanted = false;
  if (config::CurrentSettings.CaptureCacheForce) wanted = true;
  return wanted;
}

// The record points into the context's own storage instead of copying it, so it must not be used
// after the context is gone.
void LinkToContext(CaptureReplayRecord& record, DriverContext& context) {
  const auto current = [&](context::Attribute attribute) { return &context.batch.current[ToUnderlying(attribute)]; };
  record.currentNormal = current(context::Attribute::Normal);
  record.currentColor = current(context::Attribute::Color);
  record.currentTexCoord = current(context::Attribute::TexCoord0);
  record.pendingNormal = record.pendingColor = record.pendingTexCoord = nullptr;
  record.enabledArrays = &context.arrays.enabledMask;
  record.elementArrays = &context.arrays;
  record.positionArray = &context.arrays[context::Attribute::Position];
  record.normalArray = &context.arrays[context::Attribute::Normal];
  record.colorArray = &context.arrays[context::Attribute::Color];
  record.texCoordArray = &context.arrays[context::Attribute::TexCoord0];
  // While `capturedOnce` is false, TestFrame reports `skip`, which keeps low memory and a bad
  // window from deciding anything. A `disableRequested` left over in a reused record would make
  // each frame decision finish its segment.
  record.capturedOnce = record.swapDrivesDecision = record.disableRequested = false;
  record.colorClears = 0;
  record.swapCount = 0;
  record.virtualMemoryShare = config::CurrentSettings.CaptureLowMemoryShare ? 0.1f : 0.3f;
}

void ReleaseTracking(CaptureReplayRecord& record) {
  // The field is left null, which InitCaptureDispatch takes as the sign to start a new tracker.
  device::EndUserMemoryTracking(std::exchange(record.pageTracker, nullptr));
  record.pageSize = 4096;
}

void DestroyTables(CaptureReplayRecord& record) {
  context::DispatchState& dispatch = record.context.dispatch;
  // The null push precedes the destruction, so that neither table is destroyed while still pushed.
  // Either pointer may be null here if MakeTables got just one table.
  PushCaptureTable(record, nullptr);
  dispatch.destroyTable(std::exchange(record.captureTable, nullptr));
  dispatch.destroyTable(std::exchange(record.replayTable, nullptr));
}

/// A vector's page is worth testing only where the tracker's statuses can say "unchanged" without a refresh: those
/// read from the page tables are fresh only after one, which would cost a call into the system for each vector, and
/// where every page reads as changed the test never passes. Elsewhere the compare entries hash what vectors point to.
CompareEntryChoice CompareEntriesOf(const CaptureReplayRecord& record) {
  const EntryForm form = record.context.form;
  return {.form = form,
          .pageTest = record.pageTracker && record.pageTracker->mode == device::PageTrackingMode::Unchanged,
          .streamlined = form != EntryForm::WindowContext && !config::CurrentSettings.CaptureGeneralCompareEntries};
}

// The second table is attempted even if the first fails, so false can leave one of them allocated;
// the caller has to remove it.
bool MakeTables(CaptureReplayRecord& record) {
  context::DispatchState& dispatch = record.context.dispatch;
  DispatchTemplate patch;
  // Both tables carry the hook, since glClear must reach the frame decision whichever of them is
  // in use.
  patch.set<Slot::Clear>(ReplayClearHook);
  // A copy, because `patch` also goes into the replay table below, which must not receive the
  // recording entries.
  DispatchTemplate recordEntries = patch;
  InstallCaptureEntries(recordEntries);
  record.captureTable = dispatch.createTable(CaptureLayerTemplate());
  if (record.captureTable) dispatch.patchTable(*record.captureTable, recordEntries);
  DispatchTemplate compareEntries;
  InstallReplayEntries(compareEntries, CompareEntriesOf(record));
  record.replayTable = dispatch.createTable(ReplayLayerTemplate());
  if (record.replayTable) {
    dispatch.patchTable(*record.replayTable, patch);
    dispatch.patchTable(*record.replayTable, ReplayDrawEntries(record.context.form));
    dispatch.patchTable(*record.replayTable, compareEntries);
  }
  return record.captureTable && record.replayTable;
}

void ResetDecision(CaptureReplayRecord& record) {
  record.mode = record.frameMode = CaptureMode::Idle;
  // ReplayFrameDecision increments this before testing the frame, so the first decision wraps it
  // from UINT32_MAX to 0.
  record.framesSinceStop = UINT32_MAX;
  record.stopCount = 1;
  // The counts and the window flags are cleared together, as in ClearWindow; stale counts could
  // add up to a full window and give the new cache up.
  record.captureFrames = record.replayFrames = record.windowIndex = 0;
  record.window.fill(false);
  record.missCount = record.droppedCalls = record.patchCount = record.patchedTokens = record.uploadCount =
      record.replayDrawCalls = 0;
  record.missedVertices = record.uploadBytes = record.uploadSlack = record.hashedBytes = 0;
}

constexpr gl::CaptureHooks kCacheHooks = {
    .isCapturing = IsCapturing,
    .capturesNextDraw = CapturesNextDraw,
    .isSegmentActive = IsSegmentActive,
    .isCacheEnabled = IsCacheEnabled,
    .holdsCommandStreams = HoldsCommandStreams,
    .forgetArrayFormat = ForgetArrayFormat,
    .captureArrayDraw = CaptureArrayDraw,
    .captureDrawElements = CaptureDrawElements,
    .hasOpenArrayDraw = HasOpenArrayDraw,
    .captureDrawHook = CaptureDrawHook,
    .captureDrawPiece = CaptureDrawPiece,
    .finishSegment = FinishCaptureSegment,
    .sealSegment = SealCaptureSegment,
    .buildVertexDescriptor = BuildVertexDescriptor,
    .describeDrawnRun = DescribeDrawnRun,
    .splitRecordedPrimitive = SplitRecordedPrimitive,
    .beginListExecution = BeginCallListExecution,
    .endListExecution = EndCallListExecution,
    .initDispatch = InitCaptureDispatch,
    .activateDispatch = ActivateCaptureDispatch,
    .drawAcceptedPackets = DrawAcceptedPackets,
};

}  // namespace

// Returns true at once for an enabled cache. A record that RemoveCaptureCache left behind is
// disabled, so it is linked and equipped again instead of being replaced.
bool InitCaptureDispatch(DriverContext& context) {
  if (context.capture && context.capture->enabled) return true;
  if (!CacheWanted(context)) return false;
  const bool fresh = !context.capture;
  if (fresh) {
    // Before the first record exists, GL's draws and lists begin to call the cache.
    gl::InstallCaptureHooks(kCacheHooks);
    context.capture.reset(new (std::nothrow) CaptureReplayRecord(context));
    if (!context.capture) return false;
  }
  CaptureReplayRecord& record = *context.capture;
  LinkToContext(record, context);
  // Either setting leaves a new record without a tracker, and the test below then refuses the
  // cache, even where CaptureCacheForce asked for it.
  if (!config::CurrentSettings.CaptureNoPageTracking && !config::CurrentSettings.CaptureNoClientTracking &&
      !record.pageTracker)
    record.pageTracker = device::StartUserMemoryTracking();
  // The tracker must exist before the tables are made, because its mode selects the compare
  // entries.
  if (!record.pageTracker || !MakeTables(record)) {
    RemoveCaptureCache(record);
    // A context that has never had a cache keeps no record.
    if (fresh) context.capture.reset();
    return false;
  }
  record.pageSize = record.pageTracker->pageSize;
  record.pageTrackOption = config::CurrentSettings.CapturePageStatusOnly;
  ResetDecision(record);
  // Set last, as ActivateCaptureDispatch relies on it to mean that tracker and tables are
  // complete.
  record.enabled = true;
  return true;
}

void ActivateCaptureDispatch(DriverContext& context) {
  CaptureReplayRecord* record = context.capture.get();
  if (!record || !record->enabled || record->hookInstalled) return;
  record->mode = CaptureMode::Idle;
  record->hookInstalled = true;
  DispatchTemplate hook;
  hook.set<Slot::Clear>(ReplayClearHook);
  // The immediate table alone needs patching here; MakeTables has already put the hook into the
  // other two.
  context.dispatch.patchTable(*context.immediateTable, hook);
}

void DeactivateCaptureDispatch(DriverContext& context) {
  CaptureReplayRecord* record = context.capture.get();
  // Tests `hookInstalled` and not `enabled`, which RemoveCaptureCache has already cleared when it
  // calls this.
  if (!record || !record->hookInstalled) return;
  // Whatever the context's form, glClear goes back to the entry that finds the context through the thread.
  DispatchTemplate ordinary;
  ordinary.add({Slot::Clear, gl::ImmediateTemplates().of(EntryForm::WindowContext)[context::SlotIndex(Slot::Clear)]});
  context.dispatch.patchTable(*context.immediateTable, ordinary);
  record->hookInstalled = false;
  if (record->segmentActive) FinishCaptureSegment(*record, false);
  PushCaptureTable(*record, nullptr);
}

void ReleaseCaptureDispatch(DriverContext& context) {
  CaptureReplayRecord* record = context.capture.get();
  if (!record) return;
  record->mode = CaptureMode::Idle;
  // With `segmentActive` cleared, the deactivation inside RemoveCaptureCache does not finish the
  // segment; the recording is discarded instead.
  record->capturing = record->segmentActive = false;
  DiscardRecording(*record);
  RemoveCaptureCache(*record);
  // Comes last because the removal still works through the record.
  context.capture.reset();
}

void RemoveCaptureCache(CaptureReplayRecord& record) {
  // Cleared first, so that ActivateCaptureDispatch refuses the record from here on and a later
  // InitCaptureDispatch rebuilds it.
  record.enabled = false;
  // Must precede DestroyTables, since it may still have an open segment to finish.
  DeactivateCaptureDispatch(record.context);
  DestroyTables(record);
  ReleaseTracking(record);
  // The pool keeps bare context addresses. One left behind would go on counting against other
  // contexts in FrameContextCheck, or be credited to a new context at the same address.
  FrameContextForget(record.context);
}

}  // namespace vek::capture
