/*
 * Splits one count over a ring of segments, each with its own result slot in mapped memory and a
 * marker that tells when the GPU is done with it. Starting the query opens a segment, suspending
 * closes it, and resuming moves on to the next slot. A closed segment is folded into the running
 * sum either when the ring comes round to its slot or when the result is asked for after the end.
 */
#include "device/query/occlusion_query.h"

#include <algorithm>

#include "device/state/framebuffer.h"
#include "device/state/render_state.h"

namespace vek::device {
namespace {

constexpr uint32_t kPollsPerFlush = 6;

std::span<hw::TargetBlockSet> BoundTargets(HwContext& context) {
  HwFramebuffer* framebuffer = context.boundState() ? context.state().framebuffer() : nullptr;
  return framebuffer ? framebuffer->blockSets() : std::span<hw::TargetBlockSet>();
}

}  // namespace

HwOcclusionQuery::HwOcclusionQuery() : HwQuery(HwQueryType::Occlusion) {
  for (Segment& segment : segments_) segment.marker = MakeRef<HwMarker>();
}

bool HwOcclusionQuery::begin(HwContext& context) {
  // The GPU must be done with the memory before it is used again.
  result(context);
  sampleCount_ = 0;
  if (!memory_)
    memory_ = context.allocateMapped(context.layer().query.getQueryMemorySize(context.layerContext(), kSegmentCount));
  if (!memory_) return false;
  layerQuery_.memory = {memory_.gpu(), memory_.cpu()};
  running_ = true;
  resume(context);
  return true;
}

void HwOcclusionQuery::end(HwContext& context) {
  running_ = false;
  suspend(context);
}

void HwOcclusionQuery::resume(HwContext& context) {
  const uint32_t next = (segment_ + 1) % kSegmentCount;
  // This flush resumes the query by itself, so it must not happen half-way through opening the segment.
  if (running_ && segments_[next].active && !segments_[next].marker->isSubmitted()) context.flush();
  // If the flush above ran, the resume nested in it may have opened the segment already, and this
  // test keeps it from being opened twice.
  if (!running_ || segmentOpen_) return;

  // The slot is about to be reused, so its old count has to be added first. With eight segments,
  // the ninth opening waits for the first.
  collect(context, next, true);
  segment_ = next;
  segments_[next].active = true;
  segments_[next].marker->begin(context);
  segmentOpen_ = true;
  layerQuery_.memory.gpu = memory_.gpu();
  context.layer().query.beginOcclusionQuery(context.layerContext(), layerQuery_, next, BoundTargets(context));
}

void HwOcclusionQuery::suspend(HwContext& context) {
  // Makes a repeated suspend do nothing, as when the query ends while it is already suspended.
  if (!std::exchange(segmentOpen_, false)) return;
  context.layer().query.endOcclusionQuery(context.layerContext(), layerQuery_, BoundTargets(context));
  segments_[segment_].marker->end(context);
  polls_ = 0;
}

void HwOcclusionQuery::collect(HwContext& context, uint32_t index, bool wait) {
  Segment& segment = segments_[index];
  // Clearing the flag as it is read keeps a segment from being added twice.
  if (!std::exchange(segment.active, false)) return;
  if (wait) segment.marker->wait(context);
  sampleCount_ += context.layer().query.getOcclusionResult(context.layerContext(), layerQuery_, index);
}

bool HwOcclusionQuery::isAvailable(HwContext& context) {
  if (++polls_ % kPollsPerFlush == 0) context.flush();
  return memory_ && std::all_of(segments_.begin(), segments_.end(), [&](const Segment& segment) {
           return !segment.active || segment.marker->isAvailable(context);
         });
}

uint64_t HwOcclusionQuery::result(HwContext& context, bool wait) {
  // While the query runs nothing is collected here, and the caller gets the sum so far.
  for (uint32_t index = 0; index < kSegmentCount && !running_; ++index) collect(context, index, wait);
  return sampleCount_;
}

}  // namespace vek::device
