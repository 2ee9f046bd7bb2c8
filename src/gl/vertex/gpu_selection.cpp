#include "gl/vertex/gpu_selection.h"

#include "gl/execute.h"
#include "gl/meta/meta_modules.h"
#include "gl/state/draw_state_commit.h"
#include "gl/state/state_record.h"

namespace vek::gl {

GpuSelection::GpuSelection(const context::ContextLinks& links)
    : links_(links),
      saved_(SaveServerGroups(*links.state, GL_COLOR_BUFFER_BIT | GL_VIEWPORT_BIT | GL_STENCIL_BUFFER_BIT |
                                                GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT | GL_SCISSOR_BIT | GL_LINE_BIT |
                                                GL_ENABLE_BIT)),
      query_(MakeRef<device::HwOcclusionQuery>()),
      applicationViewport_(links.state->transform.viewport) {}

bool GpuSelection::begin() {
  overrideState();
  ValidateDirtyState(*links_.state);
  if (!Meta(links_).selection.begin()) {
    saved_.restore(*links_.state);
    return false;
  }
  restart();
  return true;
}

void GpuSelection::overrideState() {
  using enum context::Slot;
  DriverContext& context = *links_.driver;
  Execute<Viewport>(context, 0, 0, 1, 1);
  Execute<Disable>(context, GL_SCISSOR_TEST);
  Execute<Disable>(context, GL_ALPHA_TEST);
  Execute<ColorMask>(context, GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  Execute<Enable>(context, GL_DEPTH_TEST);
  Execute<DepthFunc>(context, GL_LEQUAL);
  Execute<DepthMask>(context, GL_TRUE);
  // The stencil tells the pixels that were drawn from the cleared ones.
  Execute<Enable>(context, GL_STENCIL_TEST);
  Execute<StencilFunc>(context, GL_ALWAYS, 0xFF, 0xFFu);
  Execute<StencilOp>(context, GL_KEEP, GL_KEEP, GL_REPLACE);
  Execute<StencilMask>(context, 0xFFu);
  Execute<PolygonMode>(context, GL_FRONT_AND_BACK, GL_FILL);
  // A hit lies at the depths of the primitive's vertices, and a primitive hits whatever its fragments would have
  // become: nothing moves them or leaves them out.
  Execute<Disable>(context, GL_POLYGON_OFFSET_FILL);
  Execute<Disable>(context, GL_POLYGON_STIPPLE);
  Execute<Disable>(context, GL_LINE_STIPPLE);
  Execute<Disable>(context, GL_FRAGMENT_PROGRAM_ARB);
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
  saved_.restore(*links_.state);
}

}  // namespace vek::gl
