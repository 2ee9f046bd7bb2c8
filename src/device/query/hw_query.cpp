#include "device/query/hw_query.h"

#include "device/state/render_state.h"

namespace vek::device {
namespace {

/// Null for a query of a render state while none is bound.
Ref<HwQuery>* ActiveSlotOf(HwContext& context, HwQueryType type) {
  if (type == HwQueryType::PerfMonitor) return &context.activePerfMonitor;
  return context.boundState() ? &context.boundState()->activeQuery(type) : nullptr;
}

}  // namespace

bool HwQuery::isAvailable(HwContext& context) {
  return fence_ && fence_->pending() && context.tryFlushToStamp(fence_->stamps().submit) &&
         context.isStampPassed(fence_->stamps().device);
}

bool HwQuery::wait(HwContext& context) {
  const Ref<QueryFence> fence = fence_;
  if (!fence) return false;
  if (!fence->pending()) context.flush();
  // Another context has ended it and not flushed: there is nothing that this one could wait for.
  if (!fence->pending()) return false;
  context.flushToStamp(fence->stamps().submit);
  context.waitForStamp(fence->stamps().device, fence->stamps().submit);
  return true;
}

bool HwQuery::begin(HwContext& context) {
  wait(context);
  fence_.reset();
  return true;
}

void HwQuery::end(HwContext& context) {
  fence_ = MakeRef<QueryFence>();
  context.deferRelease(fence_);
}

bool BeginHwQuery(HwContext& context, HwQuery& query) {
  if (!query.begin(context)) return false;
  if (Ref<HwQuery>* slot = ActiveSlotOf(context, query.type())) *slot = &query;
  return true;
}

void EndHwQuery(HwContext& context, HwQuery& query) {
  const Ref<HwQuery> keep(&query);
  if (Ref<HwQuery>* slot = ActiveSlotOf(context, query.type()); slot && *slot == &query) slot->reset();
  query.end(context);
}

}  // namespace vek::device
