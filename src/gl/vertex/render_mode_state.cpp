#include "gl/vertex/render_mode_state.h"

#include <algorithm>

#include "config/settings.h"
#include "context/context_links.h"
#include "context/state/limits.h"
#include "context/state/punt_state.h"
#include "device/hw_context.h"
#include "device/program/software_vertex_path.h"
#include "gl/driver_context.h"
#include "gl/state/gl_error.h"
#include "gl/vertex/gpu_selection.h"

namespace vek::gl {
namespace {

/// What the software renderer reports for the far plane. Applications have come to expect it.
constexpr double kSoftwareDepthScale = 4294965000.0;

}  // namespace

RenderModeState::RenderModeState(const context::ContextLinks& links) : links_(links) {}
RenderModeState::~RenderModeState() = default;

void RenderModeState::create() {
  nameStack.reserve(context::kMaxNameStackDepth);
  prefersGpu_ = (config::CurrentSettings.TeskSpare & config::kSpareGpuSelection) != 0;
}

void RenderModeState::destroy() {
  // A context that goes while the GPU selects gives the framebuffer, the state and the queries back, and writes no
  // more records into a buffer that may be gone with it.
  if (gpu_) std::exchange(gpu_, nullptr)->finish();
  pathSelects_ = false;
}

void RenderModeState::beginSelection() {
  if (prefersGpu_) gpu_ = std::make_unique<GpuSelection>(links_);
  if (gpu_ && !gpu_->begin()) gpu_.reset();
  device::SoftwareVertexPath* path = links_.hw->softVapPipeline();
  pathSelects_ = !gpu_ && path && config::CurrentSettings.SelectPunt && links_.punt->abilities.softwareVertexPath;
  // What the path kept before starts no hit of this selection.
  if (pathSelects_) path->takeSelectionHit();
  records_.start(selectionBuffer, selectionBufferSize);
  hitCount_ = 0;
  hit_.reset();
}

GLint RenderModeState::endSelection() {
  closeHit();
  if (gpu_) std::exchange(gpu_, nullptr)->finish();
  pathSelects_ = false;
  return records_.overflowed() ? -1 : hitCount_;
}

void RenderModeState::addHit(float windowDepth) {
  const double depth = windowDepth > 0 ? std::min(windowDepth, 1.0f) : 0;
  const auto scaled = static_cast<uint32_t>(gpu_ ? depth * UINT32_MAX + 0.5 : depth * kSoftwareDepthScale);
  widenHit({scaled, scaled});
}

void RenderModeState::widenHit(HitDepths depths) {
  hit_ = !hit_ ? depths : HitDepths{std::min(hit_->nearest, depths.nearest), std::max(hit_->farthest, depths.farthest)};
}

void RenderModeState::closeHit() {
  if (const auto drawn = gpu_ ? gpu_->collect() : std::nullopt) widenHit(*drawn);
  if (pathSelects_) {
    const device::SoftwareSelectionHit drawn = links_.hw->softVapPipeline()->takeSelectionHit();
    if (drawn.hit) widenHit({drawn.minDepth, drawn.maxDepth});
    if (drawn.incomplete) RecordGLError(links_, GL_OUT_OF_MEMORY);
  }
  if (!hit_) return;
  for (GLuint word : {static_cast<GLuint>(nameStack.size()), hit_->nearest, hit_->farthest}) records_.append(word);
  for (GLuint name : nameStack) records_.append(name);
  ++hitCount_;
  hit_.reset();
}

void AddRasterPosHit(DriverContext& context, float depth) { context.renderMode->addHit(depth); }

}  // namespace vek::gl
