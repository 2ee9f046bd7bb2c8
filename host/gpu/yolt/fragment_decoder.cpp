/*
 * Decodes what a draw tests and writes: the operation, the depth, stencil and alpha tests,
 * blending, and the surfaces of the targets. `FragmentDecoder` works in two phases. The first
 * reads registers into the state and lists the wanted surfaces, each of which narrows the shared
 * scissor to its own size. The second, `mapSurfaces`, clips and maps the listed surfaces once the
 * scissor has met them all. A false result means that there is nothing to draw or that something
 * was refused, and the state may then be half filled.
 */
#include "gpu/yolt/yolt_state_decoder.h"

#include "gpu/pipeline/target_use.h"

namespace vek::gpu {
namespace {

namespace reg = yolt::reg;
using reg::ColorOperation;
using yolt::ColorNumberType;
using yolt::DataFormat;

/// By the number of components, then by `ColorSwap`.
constexpr std::array<uint8_t, 4> kChannelsOfComponents[4][4] = {
    {{0}, {1}, {2}, {3}},
    {{0, 1}, {0, 3}, {1, 0}, {3, 0}},
    {{0, 1, 2}, {0, 1, 3}, {2, 1, 0}, {3, 1, 0}},
    {{0, 1, 2, 3}, {2, 1, 0, 3}, {3, 2, 1, 0}, {3, 0, 1, 2}},
};

// Number types without a case of their own count as Unorm.
Numeric NumericOf(ColorNumberType type) {
  switch (type) {
    case ColorNumberType::Snorm: return Numeric::Snorm;
    case ColorNumberType::Uint: return Numeric::Uint;
    case ColorNumberType::Sint: return Numeric::Sint;
    default: return Numeric::Unorm;
  }
}

StencilFace DecodeStencilFace(uint32_t fields, uint32_t words) {
  using namespace reg::stencil_face;
  using namespace reg::stencil_words;
  // Braces do not allow a `uint32_t` to narrow silently to a byte, hence the casts. They also fill
  // the face by position, so the order here has to follow the declaration of `StencilFace`.
  const auto byte = [](uint32_t value) { return static_cast<uint8_t>(value); };
  return {Function::get(fields),       Fail::get(fields),          DepthFail::get(fields),     Pass::get(fields),
          byte(Reference::get(words)), byte(TestMask::get(words)), byte(WriteMask::get(words))};
}

// Good for one `decode`: the list of surfaces, the target count and `sound_` are not reset. It
// writes straight into the caller's `DrawState`, the scissor included.
class FragmentDecoder {
 public:
  FragmentDecoder(const RegisterFile& registers, Gpu& gpu, SurfaceMapper& surfaces, DrawState& state)
      : registers_(registers),
        gpu_(gpu),
        surfaces_(surfaces),
        tiling_(surfaces.tiling()),
        raster_(state.raster),
        state_(state.fragment) {}

  bool decode() {
    using namespace reg::depth_render_control;
    const ColorOperation operation = registers_.field<reg::color_control::Operation>(reg::kColorControl);
    // Every sample is stored, so there is nothing to expand.
    if (operation == ColorOperation::ExpandColor || operation == ColorOperation::ExpandFragments) return false;
    // A depth copy takes precedence over the colour operation and skips the tests. Otherwise the
    // tests are decoded even when the colour operation is None, so that a draw can write depth
    // alone.
    if (registers_[reg::kDepthRenderControl] & (CopyDepth::kMask | CopyStencil::kMask)) {
      decodeDepthCopy();
    } else {
      decodeTests();
      if (operation == ColorOperation::Resolve)
        decodeResolve();
      else if (operation != ColorOperation::None)
        decodeColorTargets();
    }
    // The order matters: nothing is mapped for a refused draw, and an empty scissor ends the draw
    // without a fault.
    return sound_ && !raster_.scissor.empty() && mapSurfaces();
  }

 private:
  // `view` points into the `DrawState` and is filled by `mapSurfaces`, so the state must stay in
  // place until then.
  struct WantedSurface {
    SurfaceView* view;
    yolt::SurfaceLayout layout;
    GpuAddress address;
    uint32_t slice;
    const char* what;
  };

  // Decoding goes on after this, so one draw can record several faults; `decode` looks at `sound_`
  // at the end.
  void refuse(const char* reason) {
    gpu_.faults().record("%s", reason);
    sound_ = false;
  }

  // Sizes are in tiles of 8 by 8, less one. A pitch field of 79 gives 640 pixels, and a slice
  // field of 4799 gives 64 * 4800 / 640 = 480 rows. Calling this also cuts the scissor to the
  // surface, so it should be called just for surfaces that the draw uses.
  yolt::SurfaceLayout layoutOf(uint32_t size, uint32_t bits, uint32_t mode, uint32_t samples, bool depthOrder) {
    const uint32_t pitch = 8 * (reg::target_size::PitchTilesMinus1::get(size) + 1);
    const uint32_t height = 64 * (reg::target_size::SliceTilesMinus1::get(size) + 1) / pitch;
    raster_.scissor = raster_.scissor & PixelRect{0, 0, static_cast<int>(pitch), static_cast<int>(height)};
    return yolt::LayoutForMode(tiling_, {.bits = bits,
                                         .width = pitch,
                                         .height = height,
                                         .samples = samples,
                                         .mode = static_cast<yolt::ArrayMode>(mode),
                                         .depthOrder = depthOrder,
                                         .pitch = yolt::LayoutRequest::Pitch::Exact});
  }

  void wantDepthTarget(bool depth, bool stencil) {
    const auto format = registers_.field<reg::depth_info::Format>(reg::kDepthInfo);
    const yolt::DepthFormatInfo info = yolt::GetDepthFormatInfo(format);
    // A format without stencil bits drops the stencil request; if nothing is left to want, the
    // scissor stays as it is.
    stencil = stencil && info.stencilBits != 0;
    if (info.elementBits == 0 || (!depth && !stencil)) return;
    const yolt::SurfaceLayout whole =
        layoutOf(registers_[reg::kDepthSize], info.elementBits,
                 registers_.field<reg::depth_info::ArrayMode>(reg::kDepthInfo), raster_.samples, true);
    const GpuAddress base = GpuAddress{registers_[reg::kDepthBase]} << 8;
    const uint32_t slice = registers_.field<reg::target_view::FirstSlice>(reg::kDepthView);
    DepthTarget& target = state_.depthTarget;
    target.depthBytes = info.depthBits / 8;
    // Relies on the order of the enumerators, with the float formats from `Depth24Float` on.
    target.isFloat = format >= yolt::DepthFormat::Depth24Float;

    // Without tiles there are no planes: the stencil byte lies before the depth of its element.
    const bool planes = !yolt::IsLinear(whole.mode);
    if (stencil)
      want({&target.stencil, planes ? yolt::StencilPlaneLayout(whole, format) : whole, base, slice,
            "the stencil target"});
    if (depth)
      want({&target.depth, planes ? yolt::DepthPlaneLayout(whole, format) : whole, base, slice, "the depth target"});
    // One byte when a linear element holds more than its depth, as with 24 bits of depth in 32;
    // otherwise zero. `mapSurfaces` adds it to the depth view.
    depthByteOffset_ = !planes && info.depthBits != info.elementBits;
  }

  /// Null when the slot has no surface.
  ColorTarget* addColorTarget(uint32_t slot, uint32_t samples) {
    using namespace reg::color_info;
    const uint32_t info = registers_[reg::kColorInfo + slot];
    const DataFormat format = Format::get(info);
    const ElementCodec codec(format, NumericOf(NumberType::get(info)));
    // An invalid format just means an empty slot and is no fault by itself; the callers that need
    // the surface refuse the draw.
    if (format == DataFormat::Invalid) return nullptr;
    if (codec.element().kind != yolt::ElementKind::Plain || codec.bytes() == 0) {
      refuse("a colour target has a format that cannot be rendered to");
      return nullptr;
    }
    // Targets are packed: if slots 0 and 2 are in use, they become targets 0 and 1. That is why
    // the program's output is kept apart in `output`.
    ColorTarget& target = state_.targets[state_.targetCount++];
    target.codec = codec;
    // Two components with swap 2 take the row {1, 0}.
    target.channels = kChannelsOfComponents[codec.element().componentCount - 1][ToUnderlying(Swap::get(info))];
    // All four channels, which resolves and depth copies keep; `decodeColorTargets` puts the
    // slot's own mask in its place.
    target.writeMask = 0xF;
    target.srgb = format == DataFormat::X8Y8Z8W8 && registers_.field<reg::color_control::Srgb>(reg::kColorControl);

    // These are the depth formats of one component, which are sampled in the order of depth targets.
    const bool depthOrder = BlendBypass::get(info) && (format == DataFormat::X16 || format == DataFormat::X16Float ||
                                                       format == DataFormat::X32Float);
    want({&target.surface,
          layoutOf(registers_[reg::kColorSize + slot], 8 * codec.bytes(), ArrayMode::get(info), samples, depthOrder),
          GpuAddress{registers_[reg::kColorBase + slot]} << 8,
          registers_.field<reg::target_view::FirstSlice>(reg::kColorView + slot), "a colour target"});
    return &target;
  }

  void decodeDepthCopy() {
    state_.operation = PixelOperation::CopyDepthStencil;
    wantDepthTarget(true, true);
    const bool multisampled = registers_.field<reg::color_info::Companions>(reg::kColorInfo) != 0;
    // The count has to be tested before `addColorTarget`, which adds a surface itself; zero here
    // means that the depth format gave none.
    if (wantedCount_ == 0 || !addColorTarget(0, multisampled ? raster_.samples : 1))
      refuse("a depth copy lacks a surface");
  }

  void decodeResolve() {
    state_.operation = PixelOperation::Resolve;
    // Slot 0 has the samples of the raster state and slot 1 a single one. They become targets 0
    // and 1 in that order.
    if (!addColorTarget(0, raster_.samples) || !addColorTarget(1, 1)) refuse("a resolve lacks a surface");
  }

  void decodeTests() {
    using namespace reg::depth_control;
    if (registers_.field<reg::alpha_test::Enable>(reg::kAlphaTest))
      state_.alphaFunction = registers_.field<reg::alpha_test::Function>(reg::kAlphaTest);
    state_.alphaReference = registers_.real(reg::kAlphaReference);
    state_.alphaToCoverage = registers_.field<reg::alpha_to_coverage::Enable>(reg::kAlphaToCoverage);

    const uint32_t control = registers_[reg::kDepthControl];
    state_.depthFunction = DepthFunction::get(control);
    state_.depthWrite = DepthWrite::get(control);
    state_.stencilFront = DecodeStencilFace(Front::get(control), registers_[reg::kStencilFront]);
    // Without two-sided stencil the back face repeats the front, so later code can use either face
    // without asking.
    state_.stencilBack = TwoSided::get(control) ? DecodeStencilFace(Back::get(control), registers_[reg::kStencilBack])
                                                : state_.stencilFront;

    // With both tile comparisons on, the test reads the tile surface. No tile is ever compressed, so all are marked.
    using reg::tile_compare::Enable;
    const bool tileMask =
        registers_.field<Enable>(reg::kTileCompare) && registers_.field<Enable>(reg::kTileCompare + 1);
    const bool hasStencil =
        yolt::GetDepthFormatInfo(registers_.field<reg::depth_info::Format>(reg::kDepthInfo)).stencilBits != 0;
    // The test stays on with the tile mask even if the format has no stencil; in that case no
    // depth or stencil surface is wanted below.
    state_.stencilTest = StencilEnable::get(control) && (hasStencil || tileMask);
    wantDepthTarget(DepthEnable::get(control) && !tileMask, state_.stencilTest && !tileMask);
  }

  void decodeColorTargets() {
    using namespace reg::color_control;
    const uint32_t control = registers_[reg::kColorControl];
    for (uint32_t slot = 0; slot < kMaxTargets; ++slot) {
      const uint32_t output = MultiWrite::get(control) ? 0 : slot;
      // A channel is written if both masks have it. With a write mask of 0x73 and an export mask
      // of 0xF1, slot 0 gets 3 & 1 = 1 and slot 1 gets 7 & 0xF = 7; with multi-write, slot 1 uses
      // output 0 and gets 7 & 1 = 1.
      const uint32_t mask = ExtractBits(registers_[reg::kColorWriteMask], 4 * slot, 4) &
                            ExtractBits(registers_[reg::kColorExportMask], 4 * output, 4);
      // A slot with an empty mask is not added at all, so its size does not narrow the scissor.
      ColorTarget* target = mask != 0 ? addColorTarget(slot, raster_.samples) : nullptr;
      if (target == nullptr) continue;
      target->output = output;
      target->writeMask = mask;
      target->blends = (BlendEnables::get(control) >> slot & 1) != 0 &&
                       !registers_.field<reg::color_info::BlendBypass>(reg::kColorInfo + slot);
    }
    // Copying the source is what happens without a logic operation, so it leaves `logicOp` as it
    // was.
    if (RasterOp::get(control) != kCopySource) state_.logicOp = static_cast<uint8_t>(RasterOp::get(control));

    using namespace reg::blend;
    // The state has one pair of blend equations for the whole draw, so a single register is read,
    // not one for each slot.
    const uint32_t blend = registers_[gpu_.config().chipFamily == 13 ? reg::kSharedBlend : reg::kTargetBlend];
    state_.colorBlend = {SourceColor::get(blend), DestinationColor::get(blend), ColorEquation::get(blend)};
    state_.alphaBlend = {SourceAlpha::get(blend), DestinationAlpha::get(blend), AlphaEquation::get(blend)};
    state_.blendColor = registers_.load<Float4>(reg::kBlendColor);
  }

  void want(const WantedSurface& surface) { wanted_[wantedCount_++] = surface; }

  /// Only as much of a surface has to exist as the scissor can reach; tiles exist whole.
  bool mapSurfaces() {
    // Clipping is a pass of its own because a later surface can still shrink the scissor, and the
    // extents mapped below depend on its final value.
    for (const WantedSurface& surface : std::span(wanted_).first(wantedCount_)) {
      const TargetPlacement placement{.address = surface.address,
                                      .linear = yolt::IsLinear(surface.layout.mode),
                                      .elementBytes = surface.layout.bits / 8,
                                      .pitch = surface.layout.pitch,
                                      .samples = surface.layout.samples,
                                      .slice = surface.slice};
      if (!ClipTargetWrites(gpu_, placement, raster_.scissor, surface.what)) return false;
    }
    if (raster_.scissor.empty()) return false;
    for (const WantedSurface& surface : std::span(wanted_).first(wantedCount_)) {
      const yolt::SurfaceLayout& layout = surface.layout;
      const bool linear = yolt::IsLinear(layout.mode);
      // With the scissor ending at 100, 50, a linear surface is mapped for 100 by 50 pixels,
      // measured from its origin, and a tiled one for its full pitch and height.
      const SurfaceExtent extent{linear ? static_cast<uint32_t>(raster_.scissor.x1) : layout.pitch,
                                 linear ? static_cast<uint32_t>(raster_.scissor.y1) : layout.height, surface.slice};
      *surface.view = surfaces_.map(layout, surface.address, extent, surface.what);
      if (!*surface.view) return false;
    }
    if (gpu_.link()) noteTargetUse();
    // Comes last, so that the surface is mapped from its true address and `noteTargetUse` sees the
    // view as it was mapped.
    if (state_.depthTarget.depth) state_.depthTarget.depth.base += depthByteOffset_;
    return true;
  }

  void noteTargetUse() {
    for (const WantedSurface& surface : std::span(wanted_).first(wantedCount_))
      NoteTargetUse(gpu_, state_, *surface.view, surface.address, surface.what);
  }

  const RegisterFile& registers_;
  Gpu& gpu_;
  SurfaceMapper& surfaces_;
  const yolt::TilingConfig tiling_;
  RasterState& raster_;
  FragmentState& state_;
  // Has room for a depth, a stencil and `kMaxTargets` colour surfaces. `want` does not check this,
  // so a new kind of surface needs a larger array.
  std::array<WantedSurface, kMaxTargets + 2> wanted_;
  size_t wantedCount_ = 0;
  uint32_t depthByteOffset_ = 0;
  bool sound_ = true;
};

}  // namespace

bool DecodeFragmentState(const RegisterFile& registers, Gpu& gpu, SurfaceMapper& surfaces, DrawState& state) {
  return FragmentDecoder(registers, gpu, surfaces, state).decode();
}

}  // namespace vek::gpu
