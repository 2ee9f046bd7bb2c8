/*
 * Writes the register state of a set of render targets, with one marked block per GPU.
 * UpdateSampleState stores derived fields in the target records: the companion counts and the
 * anti-aliasing word. TargetEmitter reads those records, so the update has to run before the
 * emission for the new values to be sent. Emission also leaves facts in the context, such as the
 * special export mask, the depth format and whether anti-aliasing is on, which the program, raster
 * and depth state code use.
 */
#include <algorithm>
#include <bit>

#include "hw/yolt/state/yolt_target_records.h"
#include "hw/yolt/yolt_groups.h"

namespace vek::yolt {

using hw::MarkedBlock;
using hw::TargetBlockSet;

namespace {

using Sets = std::span<TargetBlockSet>;

// The casts are unchecked, so a set must hold a colour and a depth record of these types, and
// neither pointer may be null.
ColorTargetRegs& ColorOf(const TargetBlockSet& set) { return static_cast<ColorTargetRegs&>(*set.color); }
DepthTargetRegs& DepthOf(const TargetBlockSet& set) { return static_cast<DepthTargetRegs&>(*set.depth); }

// The depth target decides when there is no colour target. A count of 0 becomes 1, and 16 becomes
// 8.
uint32_t SamplesOf(const TargetBlockSet& set) {
  return std::clamp(ColorOf(set).count != 0 ? ColorOf(set).samples : DepthOf(set).samples, 1u, 8u);
}

void UpdateSampleState(LayerContext& context, Sets sets) {
  if (sets.empty()) return;
  for (const TargetBlockSet& set : sets) {
    ColorTargetRegs& color = ColorOf(set);
    // Counts the companion surfaces: 0 with neither, 1 with a tile or a fragment surface, 2 with
    // both.
    for (ColorSurfaceRegs& target : std::span(color.targets).first(color.count))
      reg::color_info::Companions::set(target.info, uint32_t{target.tile.present()} + target.fragment.present());
    const uint32_t log2Samples = CeilLog2(SamplesOf(set));
    reg::aa_config::Log2Samples::set(color.aaConfig, log2Samples);
    // Gives 0, 4, 6 and 8 for 1, 2, 4 and 8 samples.
    reg::aa_config::MaxDistance::set(color.aaConfig, log2Samples == 0 ? 0 : 2 + 2 * log2Samples);
    context.zeroMaskFlag = context.traits.zeroMaskFix && !DepthOf(set).clearing;
  }
  PacketWriter group(context);
  // The exchange stores the new count and yields the old one, so the alpha test override is
  // refreshed here just when the count differs.
  if (std::exchange(context.samples.count, SamplesOf(sets[0])) != SamplesOf(sets[0])) UpdateAlphaTestOverride(context);
  UpdateSampleLocations(context);
}

/// Writes one GPU's targets.
class TargetEmitter {
 public:
  // The colour info words are copied because a special target replaces one of them during
  // emission, and the record must keep its own. A depth copy counts as using the special target
  // even with specialMode 0, and then takes slot 0.
  TargetEmitter(LayerContext& context, const TargetBlockSet& set)
      : context_(context),
        out_(context),
        color_(ColorOf(set)),
        depth_(DepthOf(set)),
        special_(static_cast<const SpecialTargetRegs&>(*set.special)),
        samples_(SamplesOf(set)),
        usesSpecial_(depth_.copyMode != 0 || color_.specialMode != 0) {
    for (uint32_t i = 0; i < hw::kMaxColorTargets; ++i) infos_[i] = color_.targets[i].info;
  }

  void emit(uint32_t gpu, const TargetBlockSet& first, bool linkedOutput) {
    {
      MarkedBlock block(out_, pm4::PatchMarker::RenderTargets, gpu);
      // Computed before the special target is written, because it checks the format in
      // infos_[specialMode], which emitSpecialTarget overwrites. It also sets specialExportMask,
      // which emitColorTargets sends.
      const uint32_t control = colorControl();
      emitSpecialTarget();
      emitSampling(linkedOutput);
      emitDepthUnitTuning();
      emitColorTargets();
      emitRenderOverride();
      out_.write(reg::kColorInfo, infos_);
      out_.set(reg::kColorControl, control);
      emitDepthTarget();
      emitAuxBuffers(first);
      announceBase(0);
    }
    if (color_.specialMode != 0 && context_.traits.resolveDummyDrawFix)
      EmitRegisterAfterDummyPoints(out_, reg::kColorInfo, 6, infos_[0]);
    context_.specialTargetActive = color_.specialMode != 0;
    // emitSampling and colorControl may have changed antiAliasing and colorUnitActive, two inputs
    // of the fast stencil choice, so it is made again.
    UpdateRenderOverride(context_);
  }

 private:
  uint32_t colorControl() {
    using namespace reg::color_control;
    using enum reg::ColorOperation;
    const bool late = context_.traits.late;
    uint32_t word = context_.image(reg::kColorControl);
    // The Srgb bit survives if the target in slot specialMode is X8Y8Z8W8, or if a nonzero
    // specialMode is paired with a special target of that format.
    if (reg::color_info::Format::get(infos_[color_.specialMode]) != DataFormat::X8Y8Z8W8 &&
        !(color_.specialMode != 0 && reg::color_info::Format::get(special_.info) == DataFormat::X8Y8Z8W8))
      Srgb::set(word, false);
    if (Operation::get(word) != None)
      Operation::set(word, context_.traits.specialOpDisableFix && color_.specialMode != 0 ? None : color_.operation);
    context_.colorUnitActive = true;

    if (usesSpecial_) {
      BlendEnables::set(word, late ? 0 : 0xFF);
      MultiWrite::set(word, !late && color_.specialMode % 2 == 1);
    } else {
      MultiWrite::set(word, color_.multiWrite && !(late && Operation::get(word) >= ExpandFragments));
    }
    // With four bits per target, 0x0F covers target 0 and 0xFF covers targets 0 and 1.
    context_.specialExportMask = !usesSpecial_ ? 0 : MultiWrite::get(word) ? 0xFF : 0x0F;
    return word;
  }

  void emitSpecialTarget() {
    if (!usesSpecial_) return;
    infos_[color_.specialMode] = special_.info;
    emitColorSurface(color_.specialMode, special_);
  }

  void emitSampling(bool linkedOutput) {
    const SampleState& state = context_.samples;
    const bool antiAliased = state.locationsEnable && samples_ >= 2;
    out_.setField<reg::line_control::Rectangular>(reg::kLineControl, antiAliased);
    {
      MarkedBlock frame(out_, pm4::PatchMarker::ScanMode, 0);
      uint32_t mode = context_.image(reg::kScanMode);
      reg::scan_mode::Multisample::set(mode, antiAliased);
      reg::scan_mode::LinkedOutput::set(mode, linkedOutput);
      out_.set(reg::kScanMode, mode);
    }
    const bool existingOnly = usesSpecial_ && state.count >= 2 && state.count <= 4;
    // LowMask takes the rounded-up sample count and the product repeats it in all four bytes: 2
    // samples give 0x03030303, while 3 round up to 4 and give 0x0F0F0F0F.
    const uint32_t existing = existingOnly ? LowMask(std::bit_ceil(state.count)) * 0x01010101 : kAllSamples;
    out_.write(reg::kSampleMask, SampleMaskWord(state, existing));
    out_.write(reg::kAaConfig, color_.aaConfig);
    context_.samples.antiAliasing = reg::aa_config::Log2Samples::get(color_.aaConfig) != 0;
  }

  /// Eight samples overflow the depth unit's queues on the first two families.
  void emitDepthUnitTuning() {
    const bool many = samples_ > 4;
    if (context_.traits.first) {
      const uint32_t kept = context_.image(reg::kDepthWatermarks) & 0x0E007800;
      out_.set(reg::kDepthWatermarks, kept | (many ? 0x11FF801F : kDefaultDepthWatermarks));
    } else if (context_.device.family == 16) {
      // The bit is written either way, so returning to four samples or fewer clears it.
      const unsigned bit = context_.device.adapter.revision >= 25 ? 27 : 22;
      out_.set(reg::kDepthDebug, InsertBits(context_.image(reg::kDepthDebug), bit, 1, many));
    }
  }

  void emitColorTargets() {
    out_.write(reg::kColorExportMask, context_.specialExportMask | context_.pixelProgram.exportMask);
    out_.write(reg::kTargetsWritten, context_.pixelProgram.targetsWritten);
    // The special target has already filled its slot; writing the ordinary target there would
    // replace it.
    for (uint32_t i = 0; i < color_.count; ++i)
      if (!usesSpecial_ || i != color_.specialMode) emitColorSurface(i, color_.targets[i]);
  }

  void emitColorSurface(uint32_t index, const ColorSurfaceRegs& regs) {
    emitBase(reg::kColorBase + index, regs.color, RelocationKind::ColorTarget);
    emitBase(reg::kColorTileBase + index, regs.tile, RelocationKind::ColorTileSurface);
    emitBase(reg::kColorFragmentBase + index, regs.fragment, RelocationKind::FragmentSurface);
    out_.write(reg::kColorSize + index, regs.size);
    out_.write(reg::kColorView + index, regs.view);
    out_.write(reg::kColorTileLimits + index, regs.tileLimits);
    announceBase(index + 1);
  }

  void emitRenderOverride() {
    // The low fields are the target's; the rest also have what the render state has set.
    uint32_t word = depth_.renderOverride | (context_.image(reg::kDepthRenderOverride) & ~0x3Fu);
    const bool nothingWritten = (context_.image(reg::kColorWriteMask) & 0xF) == 0;
    reg::depth_render_override::ZeroMask::set(word, context_.zeroMaskFlag && nothingWritten);
    out_.set(reg::kDepthRenderOverride, word);
  }

  void emitDepthTarget() {
    using namespace reg::depth_tile_surface;
    out_.write(reg::kDepthSize, {depth_.size, depth_.view});
    // The three words are base, info and tile base; the first and third are addresses and need
    // relocation, hence `values` and `values + 2` below.
    const uint32_t* values =
        out_.write(reg::kDepthBase, {depth_.depth.in256Bytes(), depth_.info, depth_.tile.in256Bytes()});
    relocate(values, depth_.depth, RelocationKind::DepthTarget);
    relocate(values + 2, depth_.tile, RelocationKind::DepthTileSurface);
    out_.write(reg::kDepthRenderControl, depth_.renderControl);
    uint32_t tileSurface = depth_.tileSurface;
    if (context_.traits.late && Prefetch::get(tileSurface) != 0) PreloadWindow::set(tileSurface, false);
    out_.write(reg::kDepthTileSurface, tileSurface);
    out_.write(reg::kDepthPrefetchLimit, depth_.prefetchLimit);
    out_.write(reg::kDepthPreload, depth_.preload);
    // SetPolygonOffset uses this to choose its format word.
    context_.depth.format = reg::depth_info::Format::get(depth_.info);
  }

  /// All GPUs use the first one's.
  void emitAuxBuffers(const TargetBlockSet& first) {
    const auto emit = [&](const AuxBufferRegs& buffer, uint32_t baseRegister, RelocationKind kind) {
      const uint32_t* value = out_.set(baseRegister, buffer.memory.in256Bytes());
      out_.buffer().relocate(hw::Relocation(buffer.memory, kind, *value, 0, true), value);
      out_.set(baseRegister + 1, buffer.size);
    };
    // Either pointer may be null, in which case that buffer is skipped.
    if (const auto* second = static_cast<const AuxBufferRegs*>(first.auxBuffer2.get()))
      emit(*second, reg::kAuxBuffer2Base, RelocationKind::ColorTarget);
    if (const auto* buffer = static_cast<const AuxBufferRegs*>(first.auxBuffer.get());
        buffer && buffer->memory.present()) {
      emit(*buffer, reg::kAuxBufferBase, RelocationKind::AuxBuffer);
      out_.set(reg::kAuxBufferItemSize, buffer->itemSize);
    }
  }

  void emitBase(uint32_t reg, const hw::SurfaceAddressRef& memory, RelocationKind kind) {
    relocate(out_.write(reg, memory.in256Bytes()), memory, kind);
  }

  void relocate(const uint32_t* value, const hw::SurfaceAddressRef& memory, RelocationKind kind) {
    RelocationEntry entry = hw::Relocation(memory, kind, *value, 0, true);
    // Names the lowest GPU in the mask, so 0b0100 gives 2. An empty mask is handled apart, as
    // countr_zero would give the width of the type instead of an index.
    entry.gpuIndex = context_.deviceMask != 0 ? std::countr_zero(context_.deviceMask) : 0;
    out_.buffer().relocate(entry, value);
  }

  /// 0 is the depth target, and the colour targets follow.
  void announceBase(uint32_t surface) {
    if (!context_.traits.first && context_.device.adapter.capabilityLevel != 0)
      out_.packet(pm4::Opcode::SurfaceBaseUpdate, {surface});
  }

  LayerContext& context_;
  PacketWriter out_;
  const ColorTargetRegs& color_;
  const DepthTargetRegs& depth_;
  const SpecialTargetRegs& special_;
  const uint32_t samples_;
  const bool usesSpecial_;
  std::array<uint32_t, hw::kMaxColorTargets> infos_;
};

void EmitRenderTargets(LayerContext& context, Sets sets, bool linkedOutput) {
  for (uint32_t gpu = 0; gpu < sets.size(); ++gpu) {
    // On families that are not late, more than one GPU is enough to link the output; otherwise
    // both the caller's flag and the set's own flag are needed.
    const bool linked = (sets.size() > 1 && !context.traits.late) || (linkedOutput && ColorOf(sets[gpu]).linked);
    TargetEmitter(context, sets[gpu]).emit(gpu, sets[0], linked);
  }
}

}  // namespace

void SetDepthCountControl(LayerContext& context, bool on, Sets sets) {
  PacketWriter out(context);
  for (uint32_t gpu = 0; gpu < sets.size(); ++gpu) {
    MarkedBlock block(out, pm4::PatchMarker::RenderTargets, gpu);
    // A reference into the record, so that the next full emission sends the same setting.
    uint32_t& control = DepthOf(sets[gpu]).renderControl;
    reg::depth_render_control::ExactCounts::set(control, on);
    out.write(reg::kDepthRenderControl, control);
  }
}

void InstallTargetEmitEntries(hw::TargetEntries& entries) {
  entries.updateSampleState = hw::Bind<UpdateSampleState>;
  entries.emitRenderTargets = hw::Bind<EmitRenderTargets>;
}

}  // namespace vek::yolt
