// How a context's streams reach the kernel, and how it waits for them.
#include "device/hw_context.h"
#include "device/memory/shared_heap.h"
#include "device/query/hw_query.h"
#include "device/state/framebuffer.h"
#include "device/state/render_state.h"
#include "device/submit/drawable_patcher.h"
#include "device/submit/submission_requests.h"
#include "device/submit/sync_area.h"
#include "platform/thread.h"

namespace vek::device {

using hw::HwRect;

namespace {

constexpr uint32_t kBusySleepMilliseconds = 20;
/// Only the state packets of such a stream still run.
constexpr uint32_t kAbandonDraws = hw::patch_flags::kRelocate | hw::patch_flags::kDropDraws;

}  // namespace

void HwContext::flush() {
  kernelContext_->markActive();
  setAutoFlush(false);

  const bool dmaPending = secondaryObject_ && !dmaBuffer_.written().empty();
  if (dmaPending) {
    // What goes with the main stream's fence may be in use by a copy.
    if (kernelContext_->hasPendingReleases()) emitCacheFlushSync(hw::sync_flags::k3dWaitsForDma);
    stamps_.device = device_.syncArea->stamp(layer_.sync, dmaBuffer_);
  }
  if (observer) observer->beforeFlush();
  detachFromStreams();

  if (dmaPending) submitSecondary();
  submitMain(layer_.sync.closeCommandBuffer(mainBuffer_));

  const bool counterNearWrap = dmaPending && DeviceSyncArea::IsNearWrap(stamps_.device);
  if (counterNearWrap || device_.settings.synchronousSubmit) waitForStamps();
  if (counterNearWrap) device_.syncArea->restartCounter();

  beginStreams();
  attachToStreams(boundState_, true);
  openingEnd_ = mainBuffer_.position();
  if (observer) observer->afterFlush();
  setAutoFlush(true);
}

void HwContext::setAutoFlush(bool on) {
  if (secondaryObject_) dmaBuffer_.setAutoFlush(on);
  mainBuffer_.setAutoFlush(on);
}

void HwContext::beginStreams() {
  // Another context may have used the chip's program memory in between.
  for (ProgramWindow& window : programWindows_) window.clear();
  for (const Ref<QueryFence>& fence : deferredList_) fence->setStamps(stamps_);
  deferredList_.clear();
  streamLostCount_ = lostCount();
  kernelContext_->noteStreamsBegun(streamLostCount_);

  layer_.sync.initCommandBuffer(mainBuffer_, kernel().commandStorage());
  if (secondaryObject_) layer_.sync.initDmaCommandBuffer(dmaBuffer_, secondaryObject_->commandStorage());
}

uint32_t HwContext::submissionFlags() const {
  using namespace escape::submit_flag;
  const HwFramebuffer* framebuffer = boundState_ ? boundState_->framebuffer() : nullptr;
  const bool clearsDepth = framebuffer && framebuffer->targetProperty(TargetProperty::DepthClear) == 1;
  const TargetTraits& target = targetTraits_;
  return kAlways | (device_.settings.synchronousSubmit ? kWaitOnFlush : 0) | (target.window ? kDrawsToWindow : 0) |
         (target.window && target.windowBuffer ? kDrawsToWindowBuffer : 0) | (target.overlay ? kDrawsToOverlay : 0) |
         (endsPresent ? kEndsPresent : 0) | (target.window && clearsDepth ? kClearsDepth : 0);
}

/// There is no limit to the attempts: a stream is never given up.
void HwContext::submitMain(hw::CommandBufferUsage usage) {
  if (usage.bytes == 0) return;
  SubmitDescriptor descriptor{.usage = usage, .flags = submissionFlags()};
  if (descriptor.flags & escape::submit_flag::kClearsDepth) {
    descriptor.clearDepth = boundState_->values().clearDepth;
    descriptor.clearStencil = boundState_->values().clearStencil;
  }
  if (targetTraits_.window && flushStatus.any(FlushStatus::DrawableLost)) patchStream(mainBuffer_, kAbandonDraws);

  for (;;) {
    const SubmitResult result = kernelContext_->submitCommandStream(descriptor);
    if (result.fence != 0) {
      stamps_.submit = result.fence;
      return;
    }
    if (const uint32_t patchFlags = handleRefusal(result)) patchStream(mainBuffer_, patchFlags);
  }
}

/// Returns how the stream has to be patched before it is offered again.
uint32_t HwContext::handleRefusal(const SubmitResult& result) {
  const std::optional<HwRect> rect = kernel().getWindowRect();
  const HwRect recordedFor = std::exchange(drawableRect_, rect.value_or(drawableRect_));
  const uint32_t followWindow =
      targetTraits_.window && drawableRect_ != recordedFor ? hw::patch_flags::kWindowState : 0;

  switch (result.status) {
    case SubmitStatus::Busy: platform::Sleep(kBusySleepMilliseconds); break;
    case SubmitStatus::TryAgain: break;
    case SubmitStatus::DrawableMoved: flushStatus.set(FlushStatus::DrawableMoved); break;
    case SubmitStatus::DrawableChanged:
      flushStatus.set(FlushStatus::DrawableChanged);
      flipping = false;
      if (rect) break;
      kernel().bindWindow(configHandle_, nullptr);
      if (!std::exchange(currentDrawable_, nullptr)) break;
      flushStatus.set(FlushStatus::DrawableLost);
      return targetTraits_.window ? kAbandonDraws : 0;
    case SubmitStatus::BuffersLost:
      flushStatus.set(FlushStatus::DrawableLost);
      kernel().getActiveGpuMasks(gpuMasks_);
      if (targetTraits_.window) return kAbandonDraws;
      // Only the window's buffers are gone: uploads, copies and draws into other targets run as they were recorded,
      // at the addresses that memory has now.
      return streamLostCount_ != lostCount() ? hw::patch_flags::kRelocate : 0;
    case SubmitStatus::MemoryMoved: return followWindow | hw::patch_flags::kRelocate;
    case SubmitStatus::RenderPathChanged:
      renderPaths_ = result.renderPaths;
      return followWindow | hw::patch_flags::kLinkedOutput;
  }
  return followWindow;
}

void HwContext::submitSecondary() {
  const uint32_t byteCount = dmaBuffer_.takeUsage().bytes;
  while (const auto refusal = secondaryObject_->submitSecondary(byteCount)) {
    if (refusal != SubmitStatus::MemoryMoved) continue;
    device_.kernelDevice->recoverLostMemory(kernel());
    patchStream(dmaBuffer_, hw::patch_flags::kDmaStream | kAbandonDraws);
  }
}

void HwContext::patchStream(hw::CommandBuffer& stream, uint32_t patchFlags) {
  const bool window = targetTraits_.window;
  DrawablePatcher patcher(device_.kernelDevice->allocations(), window ? drawableRect_ : HwRect(), window, 0,
                          streamLostCount_);
  layer_.sync.patchCommandStream(*ownLayerContext_, patcher, stream.written(), patchFlags);
}

bool HwContext::holdsOnlyItsOpening() const {
  const bool dmaPending = secondaryObject_ && !dmaBuffer_.written().empty();
  return mainBuffer_.position() == openingEnd_ && !dmaPending && deferredList_.empty() &&
         !kernelContext_->hasPendingReleases();
}

bool HwContext::holdsNothingForItsTarget() const {
  const bool dmaPending = secondaryObject_ && !dmaBuffer_.written().empty();
  if (openingEnd_ == nullptr || dmaPending || kernelContext_->hasPendingReleases()) return false;
  return mainBuffer_.position() == openingEnd_ ||
         layer_.sync.sendsOnlyState(std::span<const uint32_t>(openingEnd_, mainBuffer_.position()));
}

void HwContext::flushIfWritten() {
  if (!holdsOnlyItsOpening()) flush();
}

void HwContext::finish() {
  flushIfWritten();
  waitForStamps();
}

void HwContext::finishWrites() {
  emitCacheFlushSync(hw::sync_flags::kAfterRendering | hw::sync_flags::kAfterCopies);
  finish();
}

void HwContext::waitForStamps() {
  flushToStamp(stamps_.submit);
  waitForStamp(stamps_.device, stamps_.submit);
}

void HwContext::flushToStamp(uint64_t submitStamp) {
  if (submitStamp != flushedStamp_) kernel().waitForFence(submitStamp);
  flushedStamp_ = submitStamp;
}

bool HwContext::tryFlushToStamp(uint64_t submitStamp) {
  if (submitStamp != flushedStamp_ && !kernel().isFencePassed(submitStamp)) return false;
  flushedStamp_ = submitStamp;
  return true;
}

bool HwContext::isStampPassed(uint32_t deviceStamp) const {
  return !secondaryObject_ || deviceStamp == passedStamp_ || device_.syncArea->isPassed(deviceStamp);
}

void HwContext::waitForStamp(uint32_t deviceStamp, uint64_t submitStamp) {
  // The copy engine writes a stamp as its stream ends, and a flush hands its copy stream to the kernel before its main
  // stream: once every stream up to that main stream has ended, the stamp is written. A context's own fence may pass
  // before the copy engine's streams have ended, so the wait is for every stream.
  if (!isStampPassed(deviceStamp)) kernel().waitForFenceForAll(submitStamp);
  // Every main stream begins with the state of its flush, so none is left out and this finds the stamp written; it
  // stays a loop only so that a stamp is never taken as passed before it is.
  while (!isStampPassed(deviceStamp)) platform::Sleep(0);
  passedStamp_ = deviceStamp;
}

bool HwContext::reclaimFromWaitingContexts() {
  if (SharedHeapHandle::isHeldByThisThread() || !kernelContext_->othersHoldReleases()) return false;
  if (AskWaitingThreadsToSubmit() == 0) return false;
  finish();
  // What the others dropped goes with the fences of their submissions, which this context's own fence may pass before.
  kernel().waitForFenceForAll(kernelContext_->lastDeviceFence());
  return true;
}

void HwContext::deferRelease(Ref<QueryFence> fence) { deferredList_.push_back(std::move(fence)); }

}  // namespace vek::device
