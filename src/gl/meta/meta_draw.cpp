/*
 * Draws one rectangle at a time for the driver itself, from a description of what is sampled,
 * where it lands and how it is stored. The constructor puts the settings that draws share into a
 * private render state. draw() binds that state, attaches the target, sets the writes and calls
 * drawQuad(), which binds programs, textures and corners and issues four vertices. drawQuad() uses
 * whichever state is bound, so it also works without draw(). Target properties that draw() changes
 * are put back when it returns, on failure too.
 */
#include "gl/meta/meta_draw.h"

#include <cstring>

#include "base/scope.h"
#include "config/settings.h"
#include "context/context_links.h"
#include "gl/meta/resolve.h"
#include "gl/vertex/draw_roads.h"

namespace vek::gl {

using device::HwEnable;
using device::HwFramebuffer;
using device::TargetProperty;
using hw::HwCompare;
using hw::HwFace;
using hw::HwStencilOp;
using hw::HwWrap;

namespace {

constexpr uint32_t kCornerCount = 4;
constexpr uint32_t kQuarterTurn = 90;
using Quad = std::array<Vec4, kCornerCount>;

/// For each quarter turn, the corners of the viewport with the corners of the unit square that they show.
constexpr std::array<Quad, kCornerCount> kQuads = [] {
  // The corners go round the square, as a quad primitive needs, so a step of one in this list is a
  // quarter turn.
  constexpr float kSquare[kCornerCount][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  std::array<Quad, kCornerCount> quads{};
  for (uint32_t turns = 0; turns < kCornerCount; ++turns) {
    for (uint32_t corner = 0; corner < kCornerCount; ++corner) {
      // With one turn, corner 0 at (-1, -1) shows (1, 0), and corner 3 at (-1, 1) wraps round to
      // show (0, 0).
      const float* shown = kSquare[(corner + turns) % kCornerCount];
      quads[turns][corner] = {2 * kSquare[corner][0] - 1, 2 * kSquare[corner][1] - 1, shown[0], shown[1]};
    }
  }
  return quads;
}();

/// The further levels of a slice view do not lie where the sampler would look for them.
hw::SamplerParameterBlock SamplingOf(const MetaTexture& texture) {
  return {.wrap = {HwWrap::ClampToEdge, HwWrap::ClampToEdge, HwWrap::ClampToEdge},
          .magFilter = texture.linear ? hw::HwMagFilter::Linear : hw::HwMagFilter::Nearest,
          .minFilter = texture.linear ? hw::HwMinFilter::Linear : hw::HwMinFilter::Nearest,
          .maxLevel = 0,
          .srgb = texture.srgb};
}

}  // namespace

device::TargetAttachment AttachmentOf(const TargetSurfaces& surfaces) {
  const auto resourceOf = [](const device::GpuSurfaceRef& surface) { return surface ? surface->resource : nullptr; };
  return {resourceOf(surfaces.surface), resourceOf(surfaces.companionA), resourceOf(surfaces.companionB)};
}

MetaRenderer::MetaRenderer(const context::ContextLinks& context)
    : hw_(*context.hw), programs_(context), state_(hw_), framebuffer_(MakeRef<HwFramebuffer>(hw_)) {
  for (Ref<device::HwSamplerState>& sampler : samplers_) sampler = MakeRef<device::HwSamplerState>(hw_);

  const device::RenderStateScope bound(hw_, state_);
  state_.setKeepsOwnRaster(true);
  using enum HwEnable;
  for (const HwEnable off : {CullFace, LineSmooth, Blend, AlphaToCoverage, AlphaToOne, SampleCoverage, AlphaTest,
                             Dither, ColorLogicOp, VertexLimitCheck})
    state_.setEnable(off, false);
  state_.setEnable(Multisample, true);
  WriteCustomSamplePositions(state_);
  state_.setClipPlaneMask(0);
  state_.setShadeModel(true);
  state_.setPolygonMode(HwFace::Both, hw::HwPolygonMode::Fill);
  state_.setDepthFunc(HwCompare::Always);
  // Replace for every outcome stores the stencil reference value, whichever test fails.
  state_.setStencilOp(HwFace::Both, {HwStencilOp::Replace, HwStencilOp::Replace, HwStencilOp::Replace});
}

MetaRenderer::~MetaRenderer() = default;

bool MetaRenderer::ensureCorners() {
  if (corners_) return true;
  device::GpuSurfaceRef buffer = device::AllocGpuSurfaceEvicting(
      hw_, {.format = SurfaceFormat::Luminance8, .width = sizeof kQuads, .kind = device::ResourceKind::Buffer});
  if (!buffer) return false;
  const device::ResourceMapping mapping(hw_, *buffer->resource, device::MapMode::Persistent);
  if (!mapping) return false;
  std::memcpy(mapping.data(), &kQuads, sizeof kQuads);
  // Kept only once it is filled, so a failed mapping leaves corners_ null and the next draw starts
  // afresh.
  corners_ = std::move(buffer);
  return true;
}

HwFramebuffer& MetaRenderer::attach(const MetaTarget& target) {
  if (target.framebuffer) return *target.framebuffer;
  framebuffer_->setColorAttachment(hw_, 0, target.color);
  framebuffer_->setDepthStencil(hw_, target.depthStencil);
  framebuffer_->setAuxiliaryTarget(hw_, target.auxiliary);
  framebuffer_->setDrawBuffers(hw_, {target.color.surface != nullptr});
  return *framebuffer_;
}

uint32_t MetaRenderer::beginTilesAsMask(HwFramebuffer& framebuffer) {
  const uint32_t depthOverride = framebuffer.targetProperty(TargetProperty::DepthOverride);
  framebuffer.setTargetProperty(hw_, TargetProperty::DepthTileMask, 1);
  framebuffer.setTargetProperty(hw_, TargetProperty::DepthOverride, 0);
  return depthOverride;
}

// An application's behaviour may have turned the override off for good; the mask must not turn it back on.
void MetaRenderer::endTilesAsMask(HwFramebuffer& framebuffer, uint32_t depthOverride) {
  framebuffer.setTargetProperty(hw_, TargetProperty::DepthTileMask, 0);
  framebuffer.setTargetProperty(hw_, TargetProperty::DepthOverride, depthOverride);
}

// Switches each kind of write on or off anew for every draw. A logic operation or scissor box left
// from an earlier draw has no effect while its switch is off.
void MetaRenderer::applyWrites(const MetaWrites& writes, bool tests) {
  const auto [red, green, blue, alpha] = writes.colorMask;
  state_.setColorMask(red, green, blue, alpha);
  state_.setEnable(HwEnable::FramebufferSrgb, writes.srgb);
  if (writes.logicOp) state_.setLogicOp(*writes.logicOp);
  state_.setEnable(HwEnable::ColorLogicOp, writes.logicOp.has_value());
  state_.setDepthMask(writes.depth.has_value());
  // Depth is stored only while the depth test is on, so a write needs the test although its
  // function lets everything pass.
  state_.setEnable(HwEnable::DepthTest, tests && writes.depth);
  state_.setStencilWriteMask(writes.stencilMask, writes.stencilMask);
  state_.setEnable(HwEnable::StencilTest, tests && writes.stencilMask != 0);
  state_.setStencilFunc(HwFace::Both, HwCompare::Always, writes.stencil, UINT8_MAX);
  state_.setEnable(HwEnable::ScissorTest, writes.scissor.has_value());
  if (writes.scissor) state_.setScissorBox(*writes.scissor);
}

bool MetaRenderer::draw(const MetaDraw& draw, uint32_t gpuMask) {
  const MetaRect& area = draw.area;
  // An empty area counts as drawn. A negative size means the same here, whereas in a texture's
  // texels it mirrors the image.
  if (area.width <= 0 || area.height <= 0) return true;

  const device::RenderStateScope bound(hw_, state_);
  std::optional<device::DeviceMaskScope> gpus;
  if (hw_.gpuCount() > 1) gpus.emplace(hw_, gpuMask);

  HwFramebuffer& framebuffer = attach(draw.target);
  const std::optional<TargetProperty> mode = draw.target.mode;
  const uint32_t modeBefore = mode ? framebuffer.targetProperty(*mode) : 0;
  if (mode) framebuffer.setTargetProperty(hw_, *mode, 1);
  const std::optional<HwCompare> maskTest = draw.target.maskTest;
  const uint32_t overrideBefore = maskTest ? beginTilesAsMask(framebuffer) : 0;
  state_.setFramebuffer(&framebuffer);
  // Runs before `gpus` and `bound` end, so the target is put back while this draw's render state
  // and GPU mask are still in force.
  const ScopeExit detach([&] {
    state_.setFramebuffer(nullptr);
    if (mode) framebuffer.setTargetProperty(hw_, *mode, modeBefore);
    if (maskTest) endTilesAsMask(framebuffer, overrideBefore);
    framebuffer_->detachAll(hw_);
  });

  // A test would store the rectangle's own values over those that are being expanded.
  applyWrites(draw.writes, mode != TargetProperty::DepthExpand);
  // Depth tiles that the chip holds are honoured only by a draw that tests the target: one whose every fragment
  // fails stores nothing and leaves the target expanded.
  const bool expandsByTest = mode == TargetProperty::DepthExpand && hw_.caps().surface.onChipDepthTiles;
  if (expandsByTest) {
    state_.setDepthMask(false);
    state_.setDepthFunc(HwCompare::Never);
    state_.setEnable(HwEnable::DepthTest, true);
  }
  // Has to follow applyWrites(), which sets the stencil function to Always with the value to be
  // written as its reference. A not-equal compare, for example, draws where the mark is not 0.
  if (maskTest) {
    state_.setEnable(HwEnable::StencilTest, true);
    state_.setStencilFunc(HwFace::Both, *maskTest, 0, UINT8_MAX);
  }
  // Becomes both ends of the viewport's depth range, so the rectangle is flat: with 0.25, every
  // fragment has depth 0.25 unless the program writes its own.
  const float depth = draw.writes.depth.value_or(0);
  state_.setViewport(
      {area.x, area.y, area.width, area.height + config::CurrentSettings.ViewportHeightOffset, depth, depth});
  const bool drawn = drawQuad(draw.shading);
  // The next applyWrites() sets the depth mask and test again but not the function, which later
  // draws expect to be Always.
  if (expandsByTest) state_.setDepthFunc(HwCompare::Always);
  return drawn;
}

bool MetaRenderer::drawQuad(const MetaShading& shading, const Vec4& positionScale, const Vec4& positionBias) {
  const MetaShading::Generated& generated = shading.generated;
  const LoadedProgram* fragment = generated.write ? programs_.fragment(generated.write, generated.member)
                                                  : programs_.fragment(shading.program, shading.colorSlots);
  const LoadedProgram* vertex = programs_.vertex();
  device::HwProgram* fetch = programs_.fetch();
  if (!fragment || !vertex || !fetch || !ensureCorners()) return false;

  device::HwRenderState& state = hw_.state();
  // In the order of the vertex program's locals: position at 0 and 1, unit 0 at 2 and 3, unit 1 at
  // 4 and 5.
  std::array<Vec4, 6> placement{positionScale, positionBias};
  for (uint32_t unit = 0; unit < samplers_.size(); ++unit) {
    const MetaTexture& texture = shading.textures[unit];
    if (!texture.resource) continue;
    const auto width = static_cast<float>(texture.resource->width());
    const auto height = static_cast<float>(texture.resource->height());
    // Texels 64 to 192 of a width of 256 give scale 0.5 and bias 0.25, so u runs from 0.25 to
    // 0.75; x = 192 with width -128 runs the other way. The last two components make the third
    // coordinate the slice and the fourth 1.
    placement[2 + 2 * unit] = {texture.texels.width / width, texture.texels.height / height, 0, 1};
    placement[3 + 2 * unit] = {texture.texels.x / width, texture.texels.y / height, texture.slice, 0};
    samplers_[unit]->setParameters(hw_, SamplingOf(texture));
    samplers_[unit]->bindTexture(hw_, texture.resource.get());
    state.setTextureUnit(device::HwStage::Fragment, unit, samplers_[unit].get());
  }
  vertex->bind(hw_, placement);
  fragment->bind(hw_, generated.write ? generated.parameters : shading.parameters);
  if (state.program(device::HwStage::Fetch) != fetch) state.bindProgram(device::HwStage::Fetch, fetch);
  // Picks the Quad for the turn: 270 degrees gives 3, and 450 gives 5 % 4 = 1. Degrees short of a
  // full quarter are dropped.
  state.setVertexStream(0, corners_->resource.get(),
                        shading.rotationDegrees / kQuarterTurn % kCornerCount * sizeof(Quad));

  DrawInternalPrimitives(hw_, hw::HwPrimitive::Quads, kCornerCount);

  // The samplers outlive this draw, so the textures are let go both there and in the render state.
  for (uint32_t unit = 0; unit < samplers_.size(); ++unit) {
    if (!shading.textures[unit].resource) continue;
    state.setTextureUnit(device::HwStage::Fragment, unit, nullptr);
    samplers_[unit]->bindTexture(hw_, nullptr);
  }
  return true;
}

}  // namespace vek::gl
