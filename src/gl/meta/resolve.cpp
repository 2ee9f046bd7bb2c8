/*
 * Resolves a rectangle of a multisampled colour target into a single-sampled surface, and copies
 * the first samples of a multisampled depth target by reading its memory as a plain texture. For
 * colour, the settings, the chip and the purpose choose a way, the source is expanded first if its
 * format asks for it, and a way that fails falls back to the plain hardware resolve over the same
 * rectangle. The masked ways share one stencil mask, which has to be combined before any draw
 * tests against it. The sample positions given to the render state come from the same choice of
 * mode, so that rasterization and the tent filters agree.
 */
#include "gl/meta/resolve.h"

#include <bit>

#include "config/settings.h"
#include "context/context_links.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/pieces.h"
#include "gl/meta/resolve_programs.h"

namespace vek::gl {

using context::ContextLinks;
using device::HwContext;
using device::HwResource;
using device::ResourceKind;
using device::TargetProperty;
using hw::HwCompare;
using hw::HwRect;
using hw::HwSampleCode;

namespace {

enum class MultisampleMode {
  Hardware,
  /// The hardware resolves the tiles that hold edges; elsewhere one sample is copied.
  Masked,
  ByProgram,
  NarrowTent,
  WideTent,
  /// Like `Masked`, and then the edges are filtered once more.
  MaskedWide,
  None,
};

// Bits of the setting ResolveFlags.
constexpr uint32_t kNoMaskedResolve = 1 << 10;
constexpr uint32_t kResolveByProgram = 1 << 11;
constexpr uint32_t kNoResolve = 1 << 13;

// `kNoResolve` wins over everything. Reading then returns before the user's filter is looked at,
// so pixels that go back to the application never carry a tent or edge filter; it also ignores
// `kNoMaskedResolve`.
MultisampleMode ChooseMode(const HwContext& hw, ResolveFor purpose) {
  using enum MultisampleMode;
  const hw::SurfaceCaps& caps = hw.caps().surface;
  const uint32_t flags = config::CurrentSettings.ResolveFlags;
  const bool masks = caps.shaderResolve && caps.resolveMasks && caps.maskedResolve;
  if (flags & kNoResolve) return None;
  if (purpose == ResolveFor::Reading) return masks ? Masked : Hardware;

  if (caps.shaderResolve) {
    constexpr MultisampleMode kFilters[] = {NarrowTent, WideTent, MaskedWide};
    const uint32_t filter = config::CurrentSettings.AAF;
    if (flags & kResolveByProgram) return ByProgram;
    // The setting counts from 1: 1 gives `NarrowTent`, 2 `WideTent` and 3 `MaskedWide`. Zero or
    // anything above 3 falls through to the choice between masked and hardware.
    if (filter >= 1 && filter <= std::size(kFilters)) return kFilters[filter - 1];
  }
  return masks && !(flags & kNoMaskedResolve) ? Masked : Hardware;
}

/// A multisampled target keeps the first samples of a block of 4 x 4 pixels in its first sixteen words, and each
/// further sample of them sixteen words on. Among those sixteen, bit 0 of x adds one word and bit 0 of y two; bit 1 of
/// x and of y add these.
constexpr float kWordsForColumnBit1 = 4, kWordsForRowBit1 = 8;
// The raw fetch reads one sample as one texel of four bytes, so it only works for pixels of this
// size.
constexpr uint32_t kRawWordBytes = 4;

MetaRect WholeOf(const HwResource& resource) {
  return {0, 0, static_cast<float>(resource.width()), static_cast<float>(resource.height())};
}

/// One rectangle's resolve, in each of the ways. A way that gives false leaves it to the plain hardware resolve.
class Resolve {
 public:
  // Keeps references to the context and both surface sets, so an instance must not outlive the
  // arguments of the call that made it.
  Resolve(const ContextLinks& context, const TargetSurfaces& source, const TargetSurfaces& destination,
          const HwRect& rect)
      : context_(context), hw_(*context.hw), source_(source), destination_(destination), rect_(MetaRect::Of(rect)) {}

  bool expandColor() const { return sourcePass(TargetProperty::ColorExpand); }

  // The source is bound as colour and the destination as auxiliary, and one draw over the
  // rectangle resolves between them. Without a mask test it covers every pixel of the rectangle,
  // which is what makes it fit as the fallback.
  bool byHardware(std::optional<HwCompare> maskTest = {}) const {
    MetaTarget target = masked({.color = AttachmentOf(source_)}, maskTest);
    target.auxiliary = AttachmentOf(destination_);
    target.mode = TargetProperty::ColorResolve;
    return Meta(context_).draw({.target = target, .area = rect_});
  }

  bool byProgram(SampleFilter filter) const {
    // The position table is empty for counts other than 2, 4 and 8, so such a source is turned
    // down here before a pass touches it, even for the box filter, which uses no positions. The
    // expand pass has to come before the filter fetches single samples.
    return !TentSamplePositions(source_.samples()).empty() && sourcePass(TargetProperty::FragmentExpand) &&
           filterInto(destination_.surface->resource, filter, source_.samples());
  }

  bool withMask() {
    // The two draws use opposite tests on the same mask, so each pixel is written by just one of
    // them. A box filter over one sample has a single tap of weight 1 and thus copies sample 0.
    return combineMask() && filterInto(destination_.surface->resource, SampleFilter::Box, 1, HwCompare::Equal) &&
           byHardware(HwCompare::NotEqual);
  }

  /// After `withMask`, whose result stands if this fails.
  bool refineEdges() const {
    if (source_.samples() != 4 && source_.samples() != 8) return false;
    const Ref<HwResource>& resolved = destination_.surface->resource;
    const device::GpuSurfaceRef filtered =
        Meta(context_).temporaries.filteredEdges.get(hw_, {.format = source_.format(),
                                                           .width = resolved->width(),
                                                           .height = resolved->height(),
                                                           .kind = ResourceKind::ColorTarget,
                                                           .usage = device::UsageClass::Anywhere,
                                                           .tileMode = resolved->desc().tileMode,
                                                           .orientation = resolved->desc().layoutOption});
    // The temporary is written only where the mask test passes and holds old contents elsewhere.
    // The blend below must therefore keep the same `NotEqual` test.
    if (!filtered || !sourcePass(TargetProperty::FragmentExpand) ||
        !filterInto(filtered->resource, SampleFilter::Cross, source_.samples(), HwCompare::NotEqual))
      return false;

    // The cross filter gives the pixel itself weight 4 and its four direct neighbours 1 each, so
    // half of the filtered value is the pixel's own mean and each neighbour adds 1/8. Mixed half
    // and half with the resolved picture, the pixel ends with 3/4 and each neighbour with 1/16.
    constexpr Vec4 kHalf = {0.5f, 0.5f, 0.5f, 0.5f};
    MetaDraw blend = {.shading = {.program = MetaProgram::WeightedSum, .parameters = {kHalf, kHalf}},
                      .target = masked({.color = {resolved}}, HwCompare::NotEqual),
                      .writes = {.srgb = true}};
    for (const SourcePiece& piece : piecesFor(*resolved)) {
      blend.shading.textures = {
          MetaTexture{.resource = filtered->resource, .texels = piece.texture.texels, .srgb = true},
          MetaTexture{.resource = resolved, .texels = piece.texture.texels, .srgb = true}};
      blend.area = piece.area;
      if (!Meta(context_).draw(blend)) return false;
    }
    return true;
  }

 private:
  bool sourcePass(TargetProperty mode) const {
    return Meta(context_).draw({.target = {.color = AttachmentOf(source_), .mode = mode}, .area = rect_});
  }

  // The mask is attached only together with a test, so draws without one do not depend on
  // `combineMask` having run.
  MetaTarget masked(MetaTarget target, std::optional<HwCompare> maskTest) const {
    if (maskTest) target.depthStencil = mask_;
    target.maskTest = maskTest;
    return target;
  }

  /// The source's rectangle, and the same place in memory in the window coordinates of `target`.
  std::vector<SourcePiece> piecesFor(const HwResource& target) const {
    HwResource& source = *source_.surface->resource;
    const HwRect from = device::GetHwResourceRect(hw_, source), to = device::GetHwResourceRect(hw_, target);
    MetaRect area = rect_;
    // The difference of the two origins moves the rectangle from one window's coordinates to the
    // other's. With the source at x = 16 and the target at 0, column 10 of the source is column 26
    // of the target.
    area.x += static_cast<float>(from.x - to.x);
    area.y += static_cast<float>(from.y - to.y);
    return SplitSourcePieces(hw_, source, rect_, area);
  }

  bool filterInto(const Ref<HwResource>& target, SampleFilter filter, uint32_t samples,
                  std::optional<HwCompare> maskTest = {}) const {
    for (const auto& [texture, area] : piecesFor(*target)) {
      const MetaRect whole = WholeOf(*texture.resource);
      // The first pair is the step to a neighbouring pixel, the second half a step, from which the
      // program finds the centre of the last pixel to clamp to. A width of 200 gives 0.005 and
      // 0.0025, and so a last centre at 0.9975.
      const Vec4 texelSize = {1 / whole.width, 1 / whole.height, 0.5f / whole.width, 0.5f / whole.height};
      const MetaShading shading = {
          .textures = {texture},
          .generated = {WriteResolveProgram, ResolveProgramOf(filter, samples), {&texelSize, 1}}};
      if (!Meta(context_).draw({.shading = shading, .target = masked({.color = {target}}, maskTest), .area = area}))
        return false;
    }
    return true;
  }

  /// The mask is a tile surface, which the stencil test reads. That takes a depth surface of the right size to belong
  /// to, though nothing in it is touched.
  bool combineMask() {
    const BackEndFramebufferState& framebuffers = Framebuffers(context_);
    const WindowSurfaces& window = framebuffers.windowSurfaces;
    // The mask surfaces belong to the window, so they serve only when the destination is that
    // window's own resolved colour. Any other destination makes `withMask` fail and takes the
    // hardware resolve.
    if (!source_.companionA || !window.resolveMaskTarget || !window.resolveMaskSource ||
        destination_.surface != window.resolvedColor)
      return false;
    const Ref<HwResource> tiles =
        device::CreateHwFormatView(hw_, *source_.companionA->resource, SurfaceFormat::Intensity16);
    const Ref<HwResource> earlier =
        device::CreateHwFormatView(hw_, *window.resolveMaskSource->resource, SurfaceFormat::Luminance16Alpha16);
    const Ref<HwResource> marks =
        device::CreateHwFormatView(hw_, *window.resolveMaskTarget->resource, SurfaceFormat::Intensity32F);

    HwResource& resolved = *destination_.surface->resource;
    device::HwResourceDesc asDepth = resolved.desc();
    asDepth.kind = ResourceKind::DepthTarget;
    mask_ = {device::CreateHwSurfaceAlias(hw_, asDepth, resolved, 0, SurfaceFormat::Depth24Stencil8,
                                          {resolved.width(), resolved.height()}),
             window.resolveMaskTarget->resource};
    if (!tiles || !earlier || !marks || !mask_.surface || marks->width() == 0 || marks->height() == 0) return false;
    // The program keeps the largest of the tile value and the two earlier ones, so a mark in
    // either source survives. The whole mask is rewritten, even when the rectangle to resolve is
    // smaller.
    return Meta(context_).draw(
        {.shading = {.textures = {MetaTexture{tiles, WholeOf(*tiles)}, MetaTexture{earlier, WholeOf(*earlier)}},
                     .generated = {WriteMaskCombineProgram}},
         .target = {.color = {marks}},
         .area = WholeOf(*marks)});
  }

  const ContextLinks& context_;
  HwContext& hw_;
  const TargetSurfaces& source_;
  const TargetSurfaces& destination_;
  MetaRect rect_;
  // Empty until `combineMask` fills it. `withMask` must therefore have succeeded before
  // `refineEdges` runs.
  device::TargetAttachment mask_;
};

}  // namespace

bool ResolveMultisampleRect(const ContextLinks& context, const TargetSurfaces& source,
                            const TargetSurfaces& destination, const HwRect& rect, ResolveFor purpose) {
  const MultisampleMode mode = ChooseMode(*context.hw, purpose);
  // Counts as success although nothing is drawn: the destination keeps what it held.
  if (mode == MultisampleMode::None) return true;

  Resolve resolve(context, source, destination, rect);
  const bool compressed =
      source.companionA && (context.hw->caps().surface.format(source.format()) & format_caps::kExpandsBeforeResolve);
  // Each way below reads the source's colour, so the expansion comes before all of them, and if it
  // fails not even the hardware resolve is tried.
  if (compressed && !resolve.expandColor()) return false;

  bool done = false;
  switch (mode) {
    case MultisampleMode::ByProgram: done = resolve.byProgram(SampleFilter::Box); break;
    case MultisampleMode::NarrowTent: done = resolve.byProgram(SampleFilter::NarrowTent); break;
    case MultisampleMode::WideTent: done = resolve.byProgram(SampleFilter::WideTent); break;
    case MultisampleMode::Masked:
    case MultisampleMode::MaskedWide:
      done = resolve.withMask();
      // The result is dropped on purpose: `done` stays true, so a failed refinement does not start
      // a second resolve.
      if (done && mode == MultisampleMode::MaskedWide) resolve.refineEdges();
      break;
    default: break;
  }
  // `Hardware` has no case of its own and arrives here with `done` false. A way that failed
  // halfway is drawn over in full.
  return done || resolve.byHardware();
}

bool ReadsDepthByRawFetch(const HwContext& hw, const TargetSurfaces& depth) {
  const HwResource& resource = *depth.surface->resource;
  return depth.samples() > 1 && !(hw.caps().surface.format(depth.format()) & format_caps::kDepthNeedsCopy) &&
         resource.desc().tileMode != device::TileMode::TiledFastClear &&
         GetSurfaceFormatInfo(resource.format()).bytesPerElement() == kRawWordBytes;
}

bool ResolveDepthByRawFetch(const ContextLinks& context, const TargetSurfaces& depth, device::GpuSurface& destination,
                            const HwRect& rect) {
  HwContext& hw = *context.hw;
  HwResource& source = *depth.surface->resource;
  const uint32_t bytes = GetSurfaceFormatInfo(source.format()).bytesPerElement();
  const uint32_t pitch = source.pitch(), samples = source.sampleCount();
  // The base-2 logarithm of the pixel size, 2 for four bytes. Times 32 / `bytes`, which is 8, it
  // gives the sixteen words that one sample of a 4 x 4 block takes.
  const auto byteBits = static_cast<uint32_t>(std::bit_width(bytes - 1));
  // The memory as rows of twice the pitch in words, four times the samples of them for each band of eight rows.
  const uint32_t viewWidth = 2 * pitch;
  // A row of the view is 2 * pitch words, or 8 * pitch bytes. With a pitch of 256, 128 rows and 4
  // samples, 524288 bytes make 256 view rows: 16 bands of 16 rows each. A zero pitch must not
  // reach the division.
  const uint64_t viewHeight = pitch == 0 ? 0 : source.storageSize() / (uint64_t{8} * pitch);
  if (viewHeight == 0) return false;

  device::HwResourceDesc plain = source.desc();
  plain.kind = ResourceKind::Texture2D;
  // Linear and single-sampled, the alias shows the words in the order of memory, which the
  // program's arithmetic relies on.
  plain.tileMode = device::TileMode::Linear;
  plain.layoutOption = device::Orientation::BottomUp;
  plain.mipmapped = false;
  plain.sampleMode = 0;
  const Ref<HwResource> words = device::CreateHwSurfaceAlias(hw, plain, source, 0, SurfaceFormat::Rgba8,
                                                             {viewWidth, static_cast<uint32_t>(viewHeight)});
  const Ref<HwResource> target = device::CreateHwSurfaceView(hw, *destination.resource, device::ViewMode::Format,
                                                             static_cast<uint32_t>(SurfaceFormat::Rgba8));
  // The program splits a word's index by `viewWidth`. An alias with padded rows would put every
  // row after the first in the wrong place.
  if (!words || !target || words->pitch() != viewWidth) return false;

  const HwRect image = device::GetHwResourceRect(hw, source);
  const MetaRect area = MetaRect::Of({rect.x + image.x, rect.y + image.y, rect.width, rect.height});
  // The rows of a target that is stored top down are counted from its top, and so the texture coordinate runs down.
  const bool topDown = source.isTopDown();
  // In a top-down target 100 rows high, a rectangle at y = 10 with height 20 starts at row 70. Its
  // bottom pixel row, 10, then reads stored row 89, and its top one, 29, reads row 70.
  const float firstRow = topDown ? static_cast<float>(source.height()) - area.y - area.height : area.y;
  const auto w = static_cast<float>(viewWidth), h = static_cast<float>(viewHeight);
  // Traced for 4 samples, a pitch of 256 and the pixel (37, 6): the block is 2 * 9 + 1 = 19, since
  // bit 2 of y is set, and starts at word 19 * 8 * 8 = 1216. Bit 0 of x adds 1 and bit 1 of y adds
  // 8, which gives word 1225. In rows of 512 words that is row 2, column 201, of band 0.
  const std::array<Vec4, 7> parameters = {{
      {area.x, firstRow, area.width, area.height},
      {static_cast<float>(byteBits * samples), static_cast<float>(4 * samples), 0, 0},
      {static_cast<float>((pitch >> 2) * byteBits * samples * 2), 1 / w, 0, 0},
      {kWordsForColumnBit1, kWordsForRowBit1, static_cast<float>(32 / bytes), 0},
      {0.5f, 0.25f, 0.125f, 0.0625f},
      {2, 32, 1 / h, 0},
      {0.001f, 0, 0, 0},
  }};
  const MetaTexture raw = {.resource = words, .texels = topDown ? MetaRect{0, h, w, -h} : MetaRect{0, 0, w, h}};
  return Meta(context).draw({.shading = {.textures = {raw}, .generated = {WriteRawFetchProgram, 0, parameters}},
                             .target = {.color = {target}},
                             .area = area});
}

void WriteCustomSamplePositions(device::HwRenderState& state) {
  const MultisampleMode mode = ChooseMode(state.context(), ResolveFor::Presenting);
  // Only the tent filters weigh samples by their distance from the pixel's centre, so only they
  // need the rasterizer to use the positions in their table. In the other modes the state is left
  // as it is.
  if (mode != MultisampleMode::NarrowTent && mode != MultisampleMode::WideTent) return;
  state.setSamplePositions(HwSampleCode::Two, TentSamplePositions(2));
  state.setSamplePositions(HwSampleCode::Four, TentSamplePositions(4));
  state.setSamplePositions(HwSampleCode::Eight, TentSamplePositions(8));
}

}  // namespace vek::gl
