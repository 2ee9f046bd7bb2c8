#include "gl/meta/pixel_draw.h"

#include <algorithm>
#include <cmath>

#include "base/bits.h"
#include "config/settings.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/meta/clear_back_end.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/pieces.h"
#include "gl/meta/region_copy.h"
#include "gl/meta/target_passes.h"
#include "gl/state/draw_state_commit.h"
#include "gl/state/drawable.h"
#include "gl/state/state_record.h"

namespace vek::gl {

using context::ContextLinks;
using device::HwRenderState;
using device::HwResource;
using device::HwStage;
using device::RenderShadow;

namespace {

/// The texture unit rounds a coordinate to the nearest 256th of a texel, halves upwards, so that a pixel centre on the
/// edge between two texels takes the texel above it. GL gives such a centre to the zoomed pixel whose left or bottom
/// edge it is: the texel above along a positive step, the one below along a negative step, for which the coordinates
/// move back by one of those fractions.
constexpr double kTexelFraction = 1.0 / 256;

/// Along one axis: the window's pixels whose centres the image covers, and the texels that are stretched over them.
struct Coverage {
  Coverage(double origin, double step, float firstTexel, float texels, int32_t windowSize) {
    const auto edge = [&](double at) { return std::clamp<double>(std::ceil(at - 0.5), 0, windowSize); };
    const double end = origin + step * texels;
    const double low = edge(std::min(origin, end));
    const double high = edge(std::max(origin, end));
    start = static_cast<float>(low);
    length = static_cast<float>(high - low);
    texelStart = static_cast<float>(firstTexel + (low - origin) / step - (step < 0 ? kTexelFraction : 0));
    texelLength = static_cast<float>((high - low) / step);
  }

  float start, length;
  float texelStart, texelLength;
};

/// Lends the application's render state to a rectangle of pixels, which is subject to the per-fragment operations but
/// is no polygon.
class BorrowedRenderState {
 public:
  explicit BorrowedRenderState(HwRenderState& state)
      : state_(state),
        saved_(state.values()),
        stream_(state.vertexStream(0)),
        sampler_(state.textureUnit(HwStage::Fragment, 0)),
        fetch_(state.program(HwStage::Fetch)),
        stages_{Stage(state, HwStage::Vertex), Stage(state, HwStage::Fragment)} {
    setPolygonState(RenderShadow());
  }
  BorrowedRenderState(const BorrowedRenderState&) = delete;
  BorrowedRenderState& operator=(const BorrowedRenderState&) = delete;

  ~BorrowedRenderState() {
    setPolygonState(saved_);
    state_.setViewport(saved_.viewport);
    state_.setVertexStream(0, stream_.buffer.get(), stream_.offset);
    state_.setTextureUnit(HwStage::Fragment, 0, sampler_.get());
    state_.bindProgram(HwStage::Fetch, fetch_.get());
    for (const Stage& stage : stages_) {
      state_.bindProgram(stage.which, stage.program.get());
      state_.bindConstants(stage.which, stage.constants.get());
    }
  }

 private:
  struct Stage {
    Stage(const HwRenderState& state, HwStage stage)
        : which(stage), program(state.program(stage)), constants(state.constants(stage)) {}

    HwStage which;
    Ref<device::HwProgram> program;
    Ref<device::ConstantArray> constants;
  };

  void setPolygonState(const RenderShadow& wanted) {
    constexpr size_t kFill = ToUnderlying(hw::HwPolygonMode::Fill);
    const RenderShadow& now = state_.values();
    if (now.polygonMode[0] != wanted.polygonMode[0]) state_.setPolygonMode(hw::HwFace::Front, wanted.polygonMode[0]);
    if (now.polygonMode[1] != wanted.polygonMode[1]) state_.setPolygonMode(hw::HwFace::Back, wanted.polygonMode[1]);
    if (now.polygonOffsetEnable[kFill] != wanted.polygonOffsetEnable[kFill])
      state_.setEnable(device::HwEnable::PolygonOffsetFill, wanted.polygonOffsetEnable[kFill]);
    if (now.clipPlaneMask != wanted.clipPlaneMask) state_.setClipPlaneMask(wanted.clipPlaneMask);
    if (now.cullEnable != wanted.cullEnable) state_.setEnable(device::HwEnable::CullFace, wanted.cullEnable);
    // Pixels take the front stencil state.
    if (now.frontFace != wanted.frontFace) state_.setFrontFace(wanted.frontFace);
    // The coordinates of point sprites, which the last points may have left on, would replace the image's.
    if (now.pointSprites != wanted.pointSprites) state_.setEnable(device::HwEnable::PointSprites, wanted.pointSprites);
    for (const unsigned unit : SetBits(now.coordReplaceMask ^ wanted.coordReplaceMask))
      state_.setEnable(device::CoordReplaceEnable(unit), (wanted.coordReplaceMask >> unit & 1) != 0);
  }

  HwRenderState& state_;
  RenderShadow saved_;
  device::StreamBinding stream_;
  Ref<device::HwSamplerState> sampler_;
  Ref<device::HwProgram> fetch_;
  std::array<Stage, 2> stages_;
};

Vec4 RasterColor(const GLStateRecord& state) {
  if (!state.visual.indexMode) return state.rasterPos.color;
  const float level = std::floor(state.rasterPos.index) / static_cast<float>(state.visual.indexMax());
  return {level, level, level, level};
}

/// The hardware's targets follow each other without gaps: one slot for each buffer that is drawn, as the application's
/// programs have them.
uint32_t SelectedSlots(const FramebufferObject& framebuffer) {
  const auto drawn = std::ranges::count_if(framebuffer.drawBuffers().buffers, [](context::ColorBuffer buffer) {
    return buffer != context::ColorBuffer::None;
  });
  return (1u << drawn) - 1;
}

bool IsDrawnTo(const FramebufferObject& framebuffer, const SurfaceRegion& source) {
  const auto holdsSource = [&](const TargetSurfaces& target) {
    return target && target.surface->resource == source.surface->resource;
  };
  return holdsSource(framebuffer.depthStencil()) ||
         std::ranges::any_of(framebuffer.drawBuffers().buffers,
                             [&](context::ColorBuffer buffer) { return holdsSource(framebuffer.color(buffer)); });
}

SurfaceRegion CopyOf(const ContextLinks& context, const SurfaceRegion& source) {
  const device::GpuSurfaceRef surface =
      device::AllocGpuSurfaceEvicting(*context.hw, {.format = source.format(),
                                                    .width = static_cast<uint32_t>(source.width),
                                                    .height = static_cast<uint32_t>(source.height),
                                                    .kind = device::ResourceKind::Texture2D,
                                                    .usage = device::UsageClass::Anywhere});
  const SurfaceRegion copy{{surface}, 0, 0, source.width, source.height};
  const CopyOptions options{.program = CopyProgramFor(*context.hw, source.format()), .fromReadDrawable = true};
  return CopySurfaceRegion(context, source, copy, options) ? copy : SurfaceRegion();
}

/// The fragments of a pixel rectangle take alpha to one as those of primitives do.
MetaShading ShadingWithAlphaOne(MetaShading shading) {
  if (shading.program != MetaProgram::Copy) {
    shading.parameters[0][3] = 1;
    return shading;
  }
  shading.program = MetaProgram::ScaleAndBias;
  shading.parameters = {Vec4{1, 1, 1, 0}, Vec4{0, 0, 0, 1}};
  return shading;
}

bool DrawFragments(const ContextLinks& context, std::span<const SourcePiece> pieces, MetaProgram program) {
  MetaRenderer& renderer = Meta(context).renderer();
  const BorrowedRenderState borrowed(*context.renderState);
  const float depth = context.state->rasterPos.position[2];
  // The alpha test needs a colour even when no buffer takes it.
  MetaShading shading{.program = program,
                      .colorSlots = std::max(SelectedSlots(Framebuffers(context).draw()), 1u),
                      .parameters = {RasterColor(*context.state)}};
  if (ProgramsWriteAlphaOne(*context.state)) shading = ShadingWithAlphaOne(shading);
  // Every fragment of the rectangle lies at the raster position's depth.
  context.renderState->setDepthRange(depth, depth);
  for (const auto& [texture, area] : pieces) {
    shading.textures[0] = texture;
    context.renderState->setViewportRect(area.x, area.y, area.width,
                                         area.height + config::CurrentSettings.ViewportHeightOffset);
    if (!renderer.drawQuad(shading)) return false;
  }
  return true;
}

bool DrawPieces(const ContextLinks& context, std::span<const SourcePiece> pieces, MetaDraw draw) {
  for (const SourcePiece& piece : pieces) {
    draw.shading.textures[0] = piece.texture;
    draw.area = piece.area;
    if (!Meta(context).draw(draw)) return false;
  }
  return true;
}

/// A chip whose programs export no stencil writes the stencil byte through a colour view of the depth-stencil
/// surface, in which it is blue. The view's channel mask takes the byte whole, so a mask of some bits goes by logic
/// operations: (s ^ v) & ~m ^ v is v in the bits of m and s in the others.
bool StoreStencilAsColor(const ContextLinks& context, std::span<const SourcePiece> pieces, MetaProgram program) {
  const TargetSurfaces& depth = Framebuffers(context).draw().depthStencil();
  const context::FramebufferGroup& masks = context.state->framebuffer;
  const std::optional<hw::HwRect> scissor = ScissorOf(*context.state);
  const HwResource& resource = *depth.surface->resource;
  // What a fast clear left must be in the surface first, or its fill would later cover the bytes written here.
  if (!ExpandDepth(context, depth,
                   {0, 0, static_cast<int32_t>(resource.width()), static_cast<int32_t>(resource.height())}))
    return false;
  if (program == MetaProgram::DepthStencil && masks.depthMask) {
    const MetaDraw depthDraw{.shading = {.program = MetaProgram::Depth, .colorSlots = 0},
                             .target = {.depthStencil = AttachmentOf(depth)},
                             .writes = {.colorMask = kNoColorWrites, .depth = 0, .scissor = scissor}};
    if (!DrawPieces(context, pieces, depthDraw)) return false;
  }
  const Ref<HwResource> view = device::CreateHwFormatView(*context.hw, *depth.surface->resource, SurfaceFormat::Bgra8);
  if (!view) return false;
  const uint8_t mask = static_cast<uint8_t>(masks.stencilWriteMask[context::kFront]);
  MetaDraw stencilDraw{.shading = {.program = MetaProgram::StencilAsBlue},
                       .target = {.color = {view}},
                       .writes = {.colorMask = {false, false, mask != 0, false}, .scissor = scissor}};
  if (mask == 0 || mask == UINT8_MAX) return DrawPieces(context, pieces, stencilDraw);
  stencilDraw.writes.logicOp = GL_XOR - GL_CLEAR;
  MetaDraw keepDraw = stencilDraw;
  keepDraw.shading = {.program = MetaProgram::Constant,
                      .parameters = {Vec4{0, 0, static_cast<float>(static_cast<uint8_t>(~mask)) / UINT8_MAX, 0}}};
  keepDraw.writes.logicOp = GL_AND - GL_CLEAR;
  return DrawPieces(context, pieces, stencilDraw) && DrawPieces(context, pieces, keepDraw) &&
         DrawPieces(context, pieces, stencilDraw);
}

bool StoreStencil(const ContextLinks& context, std::span<const SourcePiece> pieces, MetaProgram program) {
  if (!ExportsStencil(*context.hw)) return StoreStencilAsColor(context, pieces, program);
  const context::FramebufferGroup& masks = context.state->framebuffer;
  MetaDraw draw{.shading = {.program = program, .colorSlots = 0},
                .target = {.depthStencil = AttachmentOf(Framebuffers(context).draw().depthStencil())},
                .writes = {.colorMask = kNoColorWrites,
                           .stencilMask = static_cast<uint8_t>(masks.stencilWriteMask[context::kFront]),
                           .scissor = ScissorOf(*context.state)}};
  if (program == MetaProgram::DepthStencil && masks.depthMask) draw.writes.depth = 0;
  return DrawPieces(context, pieces, draw);
}

}  // namespace

bool DrawPixelsThroughMeta(const ContextLinks& context, SurfaceRegion source, const PixelPlacement& placement,
                           MetaProgram program) {
  const FramebufferObject& framebuffer = Framebuffers(context).draw();
  const std::optional<context::WindowRect> window = framebuffer.rect(*context.hw);
  if (!window) return true;
  if (IsDrawnTo(framebuffer, source) && !(source = CopyOf(context, source))) return false;

  const Coverage across(placement.x, placement.stepX, source.x, source.width, window->width);
  const Coverage up(placement.y, placement.stepY, source.y, source.height, window->height);
  if (!(across.length > 0 && up.length > 0)) return true;
  const std::vector<SourcePiece> pieces = [&] {
    HwResource& resource = *source.surface->resource;
    std::optional<ReadFromReadDrawable> readDrawable;
    if (resource.isDrawable()) readDrawable.emplace(context);
    return SplitSourcePieces(*context.hw, resource,
                             {across.texelStart, up.texelStart, across.texelLength, up.texelLength},
                             {across.start, up.start, across.length, up.length});
  }();

  framebuffer.firstTarget().surface->validGpuMask = Meta(context).gpuMask;
  const bool storesStencil = program == MetaProgram::Stencil || program == MetaProgram::DepthStencil;
  return storesStencil ? StoreStencil(context, pieces, program) : DrawFragments(context, pieces, program);
}

}  // namespace vek::gl
