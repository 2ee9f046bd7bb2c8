/*
 * Turns a framebuffer's surfaces and modes into register words kept in records, one record per
 * kind of target. The setters that take surfaces derive whole words for address, size, view and
 * info, while the depth mode setters change single fields of the control and override words, so
 * what those fields hold depends on the order of calls. The depth target has to be set before its
 * tile surface, which reads the format back out of the info word. Packets are written here just
 * when a copy has to force the depth and stencil tests.
 */
#include "hw/yolt/state/yolt_target_records.h"

#include <algorithm>

#include "hw/yolt/yolt_groups.h"

namespace vek::yolt {

using hw::ColorTargetPart;
using hw::CompanionBlock;
using hw::SurfaceDescription;
using hw::SurfaceLevelRecord;

namespace {

namespace control = reg::depth_render_control;
namespace over = reg::depth_render_override;

/// The values of `over::HierarchicalDepth` and its like.
constexpr uint32_t kHierarchyDisabled = 2;

/// As many slices as the view's field can count. A run of them spans whole tiles of every thickness, so a target may
/// start at any multiple of it.
constexpr uint32_t kViewSlices = reg::target_view::FirstSlice::kMask + 1;

/// The slice as the view counts it, from the start that `FirstSliceOf` gives.
uint32_t ViewSliceOf(const SurfaceDescription& surface) { return surface.slice % kViewSlices; }

/// The hardware finds the slice itself, from the start of the level, or of the run of slices that holds it where the
/// view cannot count that far: the deep volumes have more slices than the view has room for.
hw::SurfaceAddressRef FirstSliceOf(const SurfaceDescription& surface) {
  // The memory offset already points at the chosen slice, so the slices counted by the view are
  // taken off again. With slices of 0x10000 bytes and a view slice of 5, the address moves back by
  // 0x50000. The product is widened to 64 bits because it may not fit in 32.
  const SurfaceLevelRecord& level = surface.levels[0];
  // The swizzle is merged with OR, so the offset must have those bits clear. Entry 0 is used
  // whatever slice is drawn, as the address is that of the start of the run.
  return surface.memory.at((surface.memory.offset - uint64_t{level.sliceBytes} * ViewSliceOf(surface)) |
                           level.swizzle[0]);
}

uint32_t SizeWord(const SurfaceLevelRecord& level) {
  using namespace reg::target_size;
  // Both fields hold a count less one: the pitch in units of 8, and the slice in tiles of 8 by 8.
  // A level of 256 by 128 gives 31 and 511. The pitch must be at least 8 and the area at least 64,
  // or the unsigned subtraction wraps.
  return PitchTilesMinus1::encode(level.pitch / 8 - 1) | SliceTilesMinus1::encode(level.pitch * level.height / 64 - 1);
}

// First and last are the same, so one slice is drawn. The number counts from the address that
// `FirstSliceOf` gives, so the two must be derived from the same surface.
uint32_t ViewWord(const SurfaceDescription& surface) {
  const uint32_t slice = ViewSliceOf(surface);
  return reg::target_view::FirstSlice::encode(slice) | reg::target_view::LastSlice::encode(slice);
}

/// The formats whose outputs can be clamped and exported in 16 bits without loss.
bool IsNarrowFormat(DataFormat format, bool late) {
  // Each constant is a set with one bit per format number, so the number must stay below 64. The
  // late set reaches bit 32 and needs the 64-bit type.
  constexpr uint64_t kEarly = 0x0EA01F9F;
  constexpr uint64_t kLate = 0x10FE11FDF;
  return ((late ? kLate : kEarly) >> ToUnderlying(format) & 1) != 0;
}

uint32_t ColorInfoWord(const LayerContext& context, const SurfaceDescription& surface) {
  using namespace reg::color_info;
  // A local copy, so the changes below do not reach the device's table.
  FormatRecord format = context.device.format(surface.format);
  if (surface.specialSwap && surface.format == SurfaceFormat::A2Bgr10) {
    format.targetFormat = DataFormat::X10Y10Z10W2;
    format.swap = ColorSwap::Alternate;
  }
  // Signedness changes plain normalised formats alone; every other number type stays as the table
  // gives it.
  if (surface.isSigned && format.numberType == ColorNumberType::Unorm) format.numberType = ColorNumberType::Snorm;
  const bool late = context.traits.late;
  // Tested after the swap above, which may have replaced the target format.
  const bool narrow = IsNarrowFormat(format.targetFormat, late);
  // Without memory the format becomes Invalid, though the other fields are still filled in from
  // the description.
  return Format::encode(surface.memory.present() ? format.targetFormat : DataFormat::Invalid) |
         reg::color_info::ArrayMode::encode(surface.levels[0].tiling.arrayMode) |
         NumberType::encode(format.numberType) | WideReads::encode(!late) | Swap::encode(format.swap) |
         BlendClamps::encode(narrow) | BlendBypass::encode(format.bypassesBlend) |
         BlendInFloat::encode(!late && format.blendsInFloat) |
         Truncates::encode(!format.roundable || context.truncatesColors) | NarrowExports::encode(narrow);
}

// Replaces the whole info word, so any field that a caller adds to it must be set afterwards. The
// tile and fragment references and their limits are left alone.
void DeriveColorTarget(const LayerContext& context, const SurfaceDescription& surface, ColorSurfaceRegs& regs) {
  regs.color = FirstSliceOf(surface);
  regs.size = SizeWord(surface.levels[0]);
  regs.view = ViewWord(surface);
  regs.info = ColorInfoWord(context, surface);
}

// A companion without memory counts as 0, whatever its control field still holds.
uint32_t ControlOf(const CompanionBlock& companion) { return companion.memory.present() ? companion.control : 0; }

void SetTileSurface(const CompanionBlock& companion, ColorSurfaceRegs& regs) {
  regs.tile = companion.memory;
  // Writes its own field of the shared limits word and keeps the fragment's, so the two companions
  // can be set in either order.
  reg::color_tile_limits::Tile::set(regs.tileLimits, ControlOf(companion));
}

void SetFragmentSurface(const CompanionBlock& companion, ColorSurfaceRegs& regs) {
  regs.fragment = companion.memory;
  reg::color_tile_limits::Fragment::set(regs.tileLimits, ControlOf(companion));
}

// Limits the count to the size of the `targets` array; the loops over targets all rely on it.
uint32_t CountOf(const ColorTargetPart& part) { return std::min(part.colorTargetCount, hw::kMaxColorTargets); }

void SetColorTargets(LayerContext& context, const ColorTargetPart& part, ColorTargetRegs& regs) {
  regs.count = CountOf(part);
  // The first target speaks for all of them, and it is read even when the count is 0.
  regs.samples = part.targets[0].surface.samples;
  regs.multiWrite = (part.multiWrite & 1) != 0;
  regs.linked = part.drawableTarget && !part.configMode && !context.traits.late;
  for (uint32_t i = 0; i < regs.count; ++i) DeriveColorTarget(context, part.targets[i].surface, regs.targets[i]);
  // Slots past the count lose just their info word. Their addresses, sizes and companions keep
  // what an earlier framebuffer left there.
  for (uint32_t i = regs.count; i < hw::kMaxColorTargets; ++i) regs.targets[i].info = 0;
}

void SetColorTileSurfaces(LayerContext&, const ColorTargetPart& part, ColorTargetRegs& regs) {
  for (uint32_t i = 0; i < CountOf(part); ++i) SetTileSurface(part.targets[i].first, regs.targets[i]);
}

void SetColorFragSurfaces(LayerContext&, const ColorTargetPart& part, ColorTargetRegs& regs) {
  for (uint32_t i = 0; i < CountOf(part); ++i) SetFragmentSurface(part.targets[i].second, regs.targets[i]);
}

void SetSpecialTarget(LayerContext& context, const hw::TargetSurface& target, SpecialTargetRegs& regs) {
  DeriveColorTarget(context, target.surface, regs);
  SetTileSurface(target.first, regs);
  // Has to follow the derivation above, which rewrites the info word without this field.
  reg::color_info::Companions::set(regs.info, regs.tile.present() ? 2 : 0);
  if (context.traits.first) return SetFragmentSurface(target.second, regs);
  // The later chips need a valid address there, though they never use it.
  const SurfaceLevelRecord& level = target.surface.levels[0];
  // The colour surface's own address stands in, so it must have been derived by now. The control
  // is the number of 8 by 8 tiles less one, 511 for 256 by 128; the maximum with 1 turns a surface
  // smaller than a tile into 0 instead of wrapping.
  SetFragmentSurface({.memory = regs.color, .control = std::max(1u, level.pitch * level.height / 64) - 1}, regs);
}

void SetDepthTarget(LayerContext& context, const hw::DepthTargetPart& part, DepthTargetRegs& regs) {
  using namespace reg::depth_info;
  const SurfaceDescription& surface = part.surface;
  regs.depth = FirstSliceOf(surface);
  regs.size = SizeWord(surface.levels[0]);
  regs.view = ViewWord(surface);
  // The info word is changed field by field, unlike a colour target's, so the tile surface flag
  // set by `SetDepthTileSurface` survives a new depth surface.
  Format::set(regs.info,
              surface.memory.present() ? context.device.format(surface.format).depthFormat : DepthFormat::Invalid);
  WideReads::set(regs.info, true);
  reg::depth_info::ArrayMode::set(regs.info, surface.levels[0].tiling.arrayMode);
  // Rows of 8 less one, kept to ten bits: a height of 1080 gives 134, and 8192 gives 1023, the
  // largest that fits.
  regs.prefetchLimit = (surface.levels[0].height / 8 - 1) & 0x3FF;
  regs.samples = surface.samples;
  regs.copyMode = context.depth.mode = part.copyMode;
  if (context.device.family == 19) {
    // The limit applies above four samples, unless bit 25 of the debug register's image is set.
    // Otherwise the field goes back to 0, so that the limit of an earlier surface does not linger.
    const bool throttled = regs.samples > 4 && ExtractBits(context.image(reg::kDepthDebug), 25, 1) == 0;
    over::TilesInFlight::set(regs.renderOverride, throttled ? 6 : 0);
  }
}

void SetTilePreload(DepthTargetRegs& regs, bool on) {
  using reg::depth_tile_surface::Preload;
  // The value comes from `tileControl`, which stays as the companion gave it, so preloading can be
  // turned off and on again without losing it.
  Preload::set(regs.tileSurface, on ? Preload::get(regs.tileControl) : 0);
}

void SetDepthTileSurface(LayerContext& context, const hw::DepthTargetPart& part, DepthTargetRegs& regs) {
  regs.tile = part.first.memory;
  reg::depth_info::HasTileSurface::set(regs.info, regs.tile.present());
  regs.tileControl = ControlOf(part.first);
  // The low two bits are set even without a companion, when the control is 0. The next call then
  // clears the preload field until a clear mode or clear enable asks for it.
  regs.tileSurface = regs.tileControl | 3;
  SetTilePreload(regs, false);
  regs.preload = regs.tile.present() ? part.first.sizeWord : 0;
  // Read back from the info word, so `SetDepthTarget` must have stored the new format first.
  context.depth.format = reg::depth_info::Format::get(regs.info);
}

/// Families 16 to 18 copy only what passes the tests, so the tests are held at values that everything passes.
void ForceTestsForCopy(LayerContext& context, DepthTargetRegs& regs, uint32_t mode) {
  constexpr uint32_t kPassingControl = 0x60760733;
  ForcedWord& depth = context.depth.control;
  ForcedWord& stencil = context.depth.stencilFront;
  // Mode 0 gives a `set` of 0 and a `keep` of all ones. Mode 1 has no bits in common with either
  // mask, so both become 0x60760733. The masks differ in bit 2, which a mode can pass on to `set`
  // but not to `keep`.
  depth.set = mode != 0 ? (mode & 0x0380388C) | kPassingControl : 0;
  depth.keep = mode != 0 ? (mode & 0x03803888) | kPassingControl : 0xFFFFFFFF;
  // The mode's own bits go into the stencil word together with a full write mask; `keep` is not
  // touched here.
  stencil.set = mode != 0 ? mode | reg::stencil_words::WriteMask::kMask : 0;
  over::HierarchicalDepth::set(regs.renderOverride,
                               mode != 0 || context.traits.smallDepthUnit ? kHierarchyDisabled : 0);

  // Written out at once, after the forced words have been stored, because they are part of the
  // context's state and not of the record.
  PacketWriter out(context);
  EmitDepthControl(context);
  out.set(reg::kStencilFront, stencil.composed());
}

void SetDepthCopyMode(LayerContext& context, DepthTargetRegs& regs, uint32_t mode) {
  // Bit 0 alone switches the copy fields, but the whole mode is stored and handed on. Mode 2
  // therefore leaves copying off and still counts as nonzero for the forced tests.
  const bool on = (mode & 1) != 0;
  control::CopyDepth::set(regs.renderControl, on);
  control::CopyStencil::set(regs.renderControl, on);
  control::NoCounting::set(regs.renderControl, on);
  regs.copyMode = context.depth.copyValue = mode;
  if (context.traits.depthCopyForcesTests) ForceTestsForCopy(context, regs, mode);
}

void SetDepthClearMode(LayerContext& context, DepthTargetRegs& regs, uint32_t mode) {
  // By the low two bits of the mode: 1 gives 2, 3 gives 1, and 0 and 2 give 0.
  constexpr uint32_t kStencilHierarchy[] = {0, 2, 0, 1};
  SetTilePreload(regs, mode != 0);
  // On a small depth unit the clear mode changes nothing but the preload.
  if (context.traits.smallDepthUnit) return;
  const bool on = (mode & 1) != 0;
  control::ExpandStencil::set(regs.renderControl, on);
  // Returning to mode 0 restores what `SetDepthCompression` last asked for, and the hierarchy
  // below goes back to the mode that `SetDepthOverrideMode` remembered.
  control::ExpandDepth::set(regs.renderControl, mode != 0 || !regs.compression);
  control::NoCounting::set(regs.renderControl, on);
  over::HierarchicalDepth::set(regs.renderOverride, mode != 0 ? kHierarchyDisabled : regs.hierarchyMode);
  over::HierarchicalStencil0::set(regs.renderOverride, kStencilHierarchy[mode & 3]);
  over::HierarchicalStencil1::set(regs.renderOverride, kStencilHierarchy[mode & 3]);
  // Late chips other than family 19 let go of no-op pixels from four samples up, even during a
  // clear.
  const bool dropsNoOps = context.traits.late && context.device.family != 19 && regs.samples >= 4;
  over::KeepNoOpPixels::set(regs.renderOverride, on && !dropsNoOps);
  if (context.traits.late) over::NoTileCache::set(regs.renderOverride, on);
}

void SetDepthClearEnable(LayerContext& context, DepthTargetRegs& regs, uint32_t value) {
  // Exactly 1 starts a clear, while any nonzero value turns on the preload at the end.
  regs.clearing = value == 1;
  control::ClearDepth::set(regs.renderControl, regs.clearing);
  control::ClearStencil::set(regs.renderControl, regs.clearing);
  control::NoCounting::set(regs.renderControl, regs.clearing);
  if (!context.traits.late && context.device.adapter.revision == 1)
    over::NoFastStencil::set(regs.renderOverride, !regs.clearing);
  SetTilePreload(regs, value != 0);
}

// A value of 2 is remembered as compressed but still sets the expand field; 0 expands and is
// remembered as uncompressed.
void SetDepthCompression(LayerContext&, DepthTargetRegs& regs, uint32_t value) {
  regs.compression = value != 0;
  control::ExpandDepth::set(regs.renderControl, value != 1);
}

void SetDepthTileMask(LayerContext&, DepthTargetRegs& regs, uint32_t value) {
  // The copy mode, clear mode and clear enable write this same bit, so the last setter to run
  // decides it.
  control::NoCounting::set(regs.renderControl, (value & 1) != 0);
}

void SetDepthOverrideMode(LayerContext&, DepthTargetRegs& regs, uint32_t mode) {
  // Mode 0 disables the hierarchy, 1 and 2 give 0, and 3 gives 1. The result is remembered so that
  // leaving a clear mode can restore it.
  constexpr uint32_t kModes[] = {kHierarchyDisabled, 0, 0, 1};
  regs.hierarchyMode = kModes[mode & 3];
  over::HierarchicalDepth::set(regs.renderOverride, regs.hierarchyMode);
}

void SetMultiWrite(LayerContext&, ColorTargetRegs& regs, uint32_t value) { regs.multiWrite = (value & 1) != 0; }

/// Mode 1 chooses the first operation, mode 3 the second, and the others none.
template <reg::ColorOperation First, reg::ColorOperation Second>
void SetOperation(LayerContext&, ColorTargetRegs& regs, uint32_t mode) {
  regs.operation = mode == 1 ? First : mode == 3 ? Second : reg::ColorOperation::Draw;
}

void SetSpecialModeA(LayerContext& context, ColorTargetRegs& regs, uint32_t mode) {
  // Keeps the low two bits, while the operation is chosen by the whole mode: 5 stores 1 here but
  // selects Draw.
  regs.specialMode = mode & 3;
  SetOperation<reg::ColorOperation::Resolve, reg::ColorOperation::None>(context, regs, mode);
}

void SetAuxBuffer(LayerContext&, const SurfaceDescription& surface, uint32_t itemSize, AuxBufferRegs& regs) {
  regs.memory = surface.memory;
  // Whole units of 256 bytes, rounded down: 0x1234 bytes give 0x12.
  regs.size = surface.levels[0].sliceBytes >> 8;
  // Four times the item size, kept to 15 bits, so the largest that fits is 0x1FFF.
  regs.itemSize = itemSize << 2 & 0x7FFF;
}

void SetAuxBuffer2(LayerContext&, const SurfaceDescription& surface, AuxBufferRegs& regs) {
  regs.memory = surface.memory;
  // Never 0, even for a surface below 256 bytes. The item size is left as it was.
  regs.size = std::max(1u, surface.levels[0].sliceBytes >> 8);
}

std::unique_ptr<hw::DepthTargetBlock> CreateDepthTargetRegs(LayerContext& context) {
  auto regs = std::make_unique<DepthTargetRegs>();
  // Set at creation because `SetDepthClearMode` returns on these chips before it reaches the
  // override word.
  if (context.traits.smallDepthUnit) regs->renderOverride = kHierarchyOff;
  return regs;
}

}  // namespace

void InstallTargetRecordEntries(const Device& device, hw::TargetEntries& entries) {
  using enum reg::ColorOperation;
  entries.createColorTargetRegs = hw::Bind<hw::MakeTargetRecord<ColorTargetRegs>>;
  entries.createDepthTargetRegs = hw::Bind<CreateDepthTargetRegs>;
  entries.createSpecialTargetRegs = hw::Bind<hw::MakeTargetRecord<SpecialTargetRegs>>;
  entries.createAuxBufferRegs = hw::Bind<hw::MakeTargetRecord<AuxBufferRegs>>;
  entries.setColorTargets = hw::Bind<SetColorTargets>;
  entries.setColorTileSurfaces = hw::Bind<SetColorTileSurfaces>;
  entries.setColorFragSurfaces = hw::Bind<SetColorFragSurfaces>;
  entries.setDepthTarget = hw::Bind<SetDepthTarget>;
  entries.setDepthTileSurface = hw::Bind<SetDepthTileSurface>;
  entries.setSpecialTarget = hw::Bind<SetSpecialTarget>;
  entries.setAuxBuffer = hw::Bind<SetAuxBuffer>;
  entries.setDepthCopyMode = hw::Bind<SetDepthCopyMode>;
  entries.setMultiWrite = hw::Bind<SetMultiWrite>;
  entries.setDepthClearMode = hw::Bind<SetDepthClearMode>;
  entries.setDepthClearEnable = hw::Bind<SetDepthClearEnable>;
  entries.setSpecialModeA = hw::Bind<SetSpecialModeA>;
  entries.setSpecialModeB = hw::Bind<SetOperation<ExpandColor, Draw>>;
  entries.setSpecialModeC = hw::Bind<SetOperation<ExpandFragments, Resolve>>;
  entries.setDepthCompression = hw::Bind<SetDepthCompression>;
  entries.setDepthOverrideMode = hw::Bind<SetDepthOverrideMode>;
  // On small depth units the entry is left as the table had it.
  if (!device.traits.smallDepthUnit) entries.setDepthTileMask = hw::Bind<SetDepthTileMask>;
  if (device.traits.hasAuxBuffer2) {
    entries.createAuxBuffer2Regs = hw::Bind<hw::MakeTargetRecord<AuxBufferRegs>>;
    entries.setAuxBuffer2 = hw::Bind<SetAuxBuffer2>;
  }
}

}  // namespace vek::yolt
