#include "gl/vertex/gpu_selection.h"

#include "config/settings.h"
#include "device/state/render_state.h"
#include "gl/meta/meta_modules.h"
#include "gl/state/commands/queries.h"
#include "gl/state/draw_state_commit.h"
#include "gl/state/state_record.h"

namespace vek::gl {

namespace {

constexpr context::WindowRect kNearestView = SelectionTarget::ViewportOf(SelectionTarget::Record::Nearest);

/// Nothing moves a corner's depth or leaves a corner out, and none of the application's fragment programs or shaders
/// runs, as one might discard. The depth and stencil tests keep each pixel's nearest depth in the nearest record (the
/// passes turn the test round for the farthest) and tell the pixels that were drawn from the cleared ones. The
/// polygons stay filled here, so that the punt and the programs take them as filled: the passes make them corners on
/// the GPU alone.
constexpr GpuOverride kSelectionOverride = {
    .viewport = kNearestView,
    .forced = {Enable::DepthTest, Enable::StencilTest, Enable::ScissorTest, Enable::AlphaTest,
               Enable::PolygonOffsetFill, Enable::PolygonOffsetLine, Enable::PolygonOffsetPoint, Enable::PolygonStipple,
               Enable::LineStipple, Enable::PointSmooth, Enable::LineSmooth, Enable::PointSprite},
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

SelectionPasses::SelectionPasses(device::HwRenderState& state, PrimitiveClass primitives)
    : state_(state), polygons_(primitives == PrimitiveClass::Polygons) {
  const device::RenderShadow& values = state.values();
  viewport_ = values.viewport;
  depthFunc_ = values.depthFunc;
  polygonMode_ = values.polygonMode;
  pointWidth_ = values.pointWidth, pointHeight_ = values.pointHeight;
  pointSizeMin_ = values.pointSizeMin, pointSizeMax_ = values.pointSizeMax;
  // However small the application's points, or those of its vertex program, a corner covers the pixel that it lies in.
  state.setPointSizeMin(1);
  state.setPointSizeMax(1);
  state.setPointSize(1, 1);
  if (polygons_) state.setPolygonMode(hw::HwFace::Both, hw::HwPolygonMode::Point);
}

SelectionPasses::~SelectionPasses() {
  state_.setViewport(viewport_);
  state_.setDepthFunc(depthFunc_);
  if (polygons_) {
    state_.setPolygonMode(hw::HwFace::Front, polygonMode_[0]);
    state_.setPolygonMode(hw::HwFace::Back, polygonMode_[1]);
  }
  state_.setPointSizeMin(pointSizeMin_);
  state_.setPointSizeMax(pointSizeMax_);
  state_.setPointSize(pointWidth_, pointHeight_);
}

void SelectionPasses::enter(SelectionTarget::Record record) {
  const context::WindowRect view = SelectionTarget::ViewportOf(record);
  state_.setViewportRect(static_cast<float>(view.x), static_cast<float>(view.y), static_cast<float>(view.width),
                         static_cast<float>(view.height) + config::CurrentSettings.ViewportHeightOffset);
  state_.setDepthFunc(record == SelectionTarget::Record::Nearest ? hw::HwCompare::LessEqual
                                                                 : hw::HwCompare::GreaterEqual);
}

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
  restart(true);
  return true;
}

device::HwRenderState& GpuSelection::renderState() const { return *links_.renderState; }

void GpuSelection::restart(bool clearTarget) {
  if (clearTarget) Meta(links_).selection.clear();
  device::BeginHwQuery(*links_.hw, *query_);
}

std::optional<HitDepths> GpuSelection::collect() {
  device::EndHwQuery(*links_.hw, *query_);
  std::optional<HitDepths> depths;
  // Only a sample that the query counts writes to the target, so one that counted none leaves it as it was cleared.
  const bool drawn = query_->result(*links_.hw) != 0;
  if (drawn) {
    const auto range = Meta(links_).selection.depthRange();
    depths = range ? HitDepths{range->nearest, range->farthest} : HitDepths{0, UINT32_MAX};
  }
  restart(drawn);
  return depths;
}

void GpuSelection::finish() {
  device::EndHwQuery(*links_.hw, *query_);
  Meta(links_).selection.end();
  SetGpuOverride(*links_.state, nullptr);
  ResumeApplicationQueries(*links_.state);
}

}  // namespace vek::gl
