#include "gl/vertex/gpu_selection.h"

#include "gl/meta/meta_modules.h"
#include "gl/state/commands/queries.h"
#include "gl/state/draw_state_commit.h"
#include "gl/state/state_record.h"

namespace vek::gl {

namespace {

constexpr auto kSide = static_cast<int>(SelectionTarget::kSide);

/// Every primitive is drawn whole into the target, where the depth test keeps its nearest and farthest depths and the
/// stencil tells the pixels that were drawn from the cleared ones. A hit lies at the depths of the primitive's
/// vertices, whatever its fragments would have become: nothing moves them or leaves them out, and none of the
/// application's fragment programs or shaders runs, as one might discard.
constexpr GpuOverride kSelectionOverride = {
    .viewport = {0, 0, kSide, kSide},
    .forced = {Enable::DepthTest, Enable::StencilTest, Enable::ScissorTest, Enable::AlphaTest,
               Enable::PolygonOffsetFill, Enable::PolygonStipple, Enable::LineStipple},
    .forcedOn = {Enable::DepthTest, Enable::StencilTest},
    .colorMask = {false, false, false, false},
    .depthMask = true,
    .depthFunc = GL_LEQUAL,
    .polygonMode = {GL_FILL, GL_FILL},
    .stencilTest = {{{GL_ALWAYS, 0xFF, 0xFFu}, {GL_ALWAYS, 0xFF, 0xFFu}}},
    .stencilOps = {{{GL_KEEP, GL_KEEP, GL_REPLACE}, {GL_KEEP, GL_KEEP, GL_REPLACE}}},
    .stencilWriteMask = {0xFFu, 0xFFu},
    .fixedFragmentStage = true,
};

}  // namespace

GpuSelection::GpuSelection(const context::ContextLinks& links)
    : links_(links), query_(MakeRef<device::HwOcclusionQuery>()) {}

bool GpuSelection::begin() {
  GLStateRecord& state = *links_.state;
  SetGpuOverride(state, &kSelectionOverride);
  ValidateDirtyState(state);
  if (!Meta(links_).selection.begin()) {
    SetGpuOverride(state, nullptr);
    return false;
  }
  PauseApplicationQueries(state);
  restart();
  return true;
}

void GpuSelection::restart() {
  Meta(links_).selection.clear();
  device::BeginHwQuery(*links_.hw, *query_);
}

std::optional<HitDepths> GpuSelection::collect() {
  device::EndHwQuery(*links_.hw, *query_);
  std::optional<HitDepths> depths;
  if (query_->result(*links_.hw) != 0) {
    const auto range = Meta(links_).selection.depthRange();
    depths = range ? HitDepths{range->nearest, range->farthest} : HitDepths{0, UINT32_MAX};
  }
  restart();
  return depths;
}

void GpuSelection::finish() {
  device::EndHwQuery(*links_.hw, *query_);
  Meta(links_).selection.end();
  SetGpuOverride(*links_.state, nullptr);
  ResumeApplicationQueries(*links_.state);
}

}  // namespace vek::gl
