#include "behaviour/engine/occlusion_log.h"

#include <cstdio>
#include <utility>

#include "device/state/render_state.h"
#include "gl/driver_context.h"
#include "gl/flush.h"
#include "gl/state/state_record.h"

namespace vek::behaviour {

using device::HwContext;
using device::HwOcclusionQuery;
using device::HwQuery;

namespace {

constexpr const char* kLogPath = "c:/occluded_objects.txt";

/// The render state's slot for the query that is counting, or null while none is bound.
Ref<HwQuery>* ActiveOcclusionSlot(HwContext& hw) {
  return hw.boundState() ? &hw.boundState()->activeQuery(device::HwQueryType::Occlusion) : nullptr;
}

}  // namespace

OcclusionLog::OcclusionLog(HwContext& hw) : hw_(hw), file_(platform::OpenFile(kLogPath, "w")) {}

OcclusionLog::~OcclusionLog() {
  if (!file_) return;
  std::fprintf(file_.get(), "Total number of occluded objects: %u\n", total_);
}

OcclusionLog::DrawQuery::DrawQuery(OcclusionLog* log, gl::DriverContext& context) {
  if (!log || !context.state->framebuffer.depthMask) return;
  log->issued_ = true;
  // The draws that wait to be emitted are not this one's.
  gl::FlushPendingWork(context);
  Ref<HwOcclusionQuery> query = MakeRef<HwOcclusionQuery>();
  HwContext& hw = log->hw_;
  if (Ref<HwQuery>* slot = ActiveOcclusionSlot(hw)) displaced_ = *slot;
  // A query without memory for its result is not counted: it would read as a draw that was hidden.
  if (!device::BeginHwQuery(hw, *query)) {
    displaced_.reset();
    return;
  }
  context_ = &context;
  hw_ = &hw;
  query_ = query;
  log->queries_.push_back(std::move(query));
}

OcclusionLog::DrawQuery::~DrawQuery() {
  if (!context_) return;
  gl::FlushPendingWork(*context_);
  HwContext& hw = *hw_;
  device::EndHwQuery(hw, *query_);
  if (!displaced_) return;
  // Ending the draw's query stopped the counting that the application's query needs: its segment is closed with the
  // draw's samples in it, and a new one opened.
  if (Ref<HwQuery>* slot = ActiveOcclusionSlot(hw)) *slot = displaced_;
  displaced_->suspend(hw);
  displaced_->resume(hw);
}

void OcclusionLog::endFrame() {
  if (!std::exchange(issued_, false)) return;
  uint32_t occluded = 0;
  for (const Ref<HwOcclusionQuery>& query : queries_)
    if (query->result(hw_) == 0) ++occluded;
  const auto count = static_cast<uint32_t>(queries_.size());
  queries_.clear();
  if (file_) {
    std::fprintf(file_.get(), "Frame %5u: %5u out of %5u\n", frame_, occluded, count);
    std::fflush(file_.get());
  }
  total_ += occluded;
  ++frame_;
}

}  // namespace vek::behaviour
