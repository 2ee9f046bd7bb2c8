#include <algorithm>
#include <bit>

#include "hw/chip/vorn/target_layouts.h"
#include "hw/marked_block.h"
#include "hw/vorn/state/state_common.h"
#include "hw/vorn/state/vorn_target_records.h"
#include "hw/vorn/vorn_groups.h"

namespace vek::vorn {
namespace {

using Row = std::array<uint32_t, 9>;

/// The depth unit's tile-order words, by code (the sample code, or 5 when depth is copied out); pipe class 3 lays
/// single samples out in its own way.
constexpr Row kDepthRows[6] = {
    {},
    {0xF2101, 0x5432000, 0x5432000, 0x5432, 0x5432},
    {0xF1101, 0x4320000, 0, 0x5000, 0x4320},
    {0x1F2101, 0x4320000, 0x4320000, 0x43200, 0x43200},
    {0x1F1101, 0x3200000, 0, 0x40000, 0x32000},
    {0x1F2101, 0x5430000, 0x5430000, 0x54300, 0x54300},
};
constexpr Row kThreePipeSingleSample = {0xF1103, 0x6540000, 0x6540000, 0x32, 0x3200};
/// The colour unit's rows are zeros for every sample count and pipe class.
constexpr Row kColourRow{};

const Row& DepthRowOf(const LayerContext& context, const DepthTargetRegs& depth) {
  const uint32_t code = depth.copiesDepth ? 5 : SampleCodeOf(depth.samples);
  return code == 1 && context.pipeClass == 3 ? kThreePipeSingleSample : kDepthRows[code];
}

using reg::kColourMask;
using reg::kDepthPitch;
constexpr uint32_t kDepthTilePitch = 0x4F34;
constexpr uint32_t kHierarchyBase = 0x4F44;
constexpr uint32_t kHierarchyPitch = 0x4F54;
constexpr uint32_t kColourTilePitch = 0x4E64;
constexpr uint32_t kDepthRowFirst = 0x4F78;
constexpr uint32_t kDepthRowSecond = 0x4FA4;
constexpr uint32_t kColourRowFirst = 0x4EB4;
constexpr uint32_t kColourRowLast = 0x4ED4;
using reg::kColourLayout;
using reg::kColourLayoutSecond;
using reg::kDepthLayout;
using reg::kDepthLayoutExtra;
using reg::kDepthLayoutSecond;
constexpr uint32_t kTargetSize = reg::kScanRegister43EC;
constexpr uint32_t kRegister4EF4 = 0x4EF4;
constexpr uint32_t kRegister4FD0 = 0x4FD0;

/// How a family writes the layout registers before the targets.
enum class Prefix { None, DepthRow, Middle, Wide };

Prefix PrefixOf(const Device& device) {
  switch (device.family) {
    case 0:
    case 2:
    case 3: return Prefix::None;
    case 1:
    case 15: return Prefix::DepthRow;
    default: return device.traits.wide ? Prefix::Wide : Prefix::Middle;
  }
}

struct Sets {
  const DepthTargetRegs* depth;
  const ColourTargetRegs* colour;
  const ResolveTargetRegs* resolve;
};

/// A set without a record of its own takes these.
const DepthTargetRegs kNoDepth{};
const ColourTargetRegs kNoColour{};
const ResolveTargetRegs kNoResolve{};

Sets SetsOf(const TargetBlockSet& set) {
  return {set.depth ? &static_cast<const DepthTargetRegs&>(*set.depth) : &kNoDepth,
          set.colour ? &static_cast<const ColourTargetRegs&>(*set.colour) : &kNoColour,
          set.special ? &static_cast<const ResolveTargetRegs&>(*set.special) : &kNoResolve};
}

uint32_t SelectedGpu(const LayerContext& context) {
  return context.selectMask == 0 ? 0 : static_cast<uint32_t>(std::countr_zero(context.selectMask));
}

/// Writes a target address with its relocation. Targets with a large layout hold the address shifted right.
void WriteTarget(PacketWriter& out, uint32_t* place, const SurfaceAddressRef& memory, RelocationKind kind,
                 RelocationKind shiftedKind, uint32_t shift, uint32_t slot) {
  const uint32_t value = TargetBaseValue(memory.gpuAddress(), shift);
  *place = value;
  RelocationEntry entry = Relocation(memory, shift != 0 ? shiftedKind : kind, value, slot, true);
  entry.gpuIndex = SelectedGpu(out.context());
  out.relocate(entry, place);
}

uint32_t* Reserve(PacketWriter& out, uint32_t first, uint32_t count) {
  out.buffer().put(pm4::RegisterHeader(first, count));
  uint32_t* const place = out.buffer().position();
  for (uint32_t i = 0; i < count; ++i) out.buffer().put(0);
  return place;
}

bool ResolveIsEmpty(const ResolveTargetRegs& resolve) {
  return resolve.surface.handle == 0 && resolve.surface.address == 0 && resolve.surface.offset == 0;
}

/// The first layout word says which form the colour unit takes.
uint32_t ColourLayoutFirst(const Sets& s) {
  const uint32_t word = s.colour->layout.words[0];
  if (s.colour->layout.firstForm() && ResolveIsEmpty(*s.resolve)) return (word & ~3u) | 3;
  return (word & ~3u) | 1;
}

void WriteLayoutsMiddle(PacketWriter& out, const Sets& s) {
  const Row& depthRow = DepthRowOf(out.context(), *s.depth);
  out.write(kDepthRowFirst, std::span(depthRow).first(5));
  out.write(kDepthRowSecond, std::span(depthRow).subspan(5, 4));
  out.write(kColourRowFirst, std::span(kColourRow).first(8));
  out.write(kColourRowLast, kColourRow[8]);
  std::array<uint32_t, 7> colour;
  std::copy_n(s.colour->layout.words.begin(), 7, colour.begin());
  colour[0] = ColourLayoutFirst(s);
  out.write(kColourLayout, colour);
  std::array<uint32_t, 7> depth;
  std::copy_n(s.depth->layout.words.begin(), 7, depth.begin());
  depth[0] = InsertBits(depth[0], 0, 1, s.depth->layout.firstForm());
  out.write(kDepthLayout, depth);
}

void WriteLayoutsWide(PacketWriter& out, const Sets& s) {
  LayerContext& context = out.context();
  const Row& depthRow = DepthRowOf(context, *s.depth);
  out.write(kDepthRowFirst, std::span(depthRow).first(5));

  const LayoutWords& colourLayout = s.colour->layout;
  std::array<uint32_t, 7> colour{};
  std::array<uint32_t, 10> colourWide{};
  if (colourLayout.firstForm()) {
    std::copy_n(colourLayout.words.begin(), 7, colour.begin());
    colour[0] = ColourLayoutFirst(s);
  } else if (colourLayout.secondForm()) {
    std::copy_n(colourLayout.words.begin(), 10, colourWide.begin());
    colourWide[0] |= 1;
  }
  out.write(kColourLayout, colour);
  out.write(kColourLayoutSecond, colourWide);

  const LayoutWords& depthLayout = s.depth->layout;
  std::array<uint32_t, 7> depth{}, depthSecond{};
  std::array<uint32_t, 3> depthExtra{};
  if (depthLayout.firstForm()) {
    std::copy_n(depthLayout.words.begin(), 7, depth.begin());
    depth[0] |= 1;
  } else if (depthLayout.secondForm()) {
    std::copy_n(depthLayout.words.begin(), 7, depthSecond.begin());
    depthSecond[0] |= 1;
    std::copy_n(depthLayout.words.begin() + 7, 3, depthExtra.begin());
  }
  out.write(kDepthLayout, depth);
  out.write(kDepthLayoutSecond, depthSecond);
  out.write(kDepthLayoutExtra, depthExtra);

  out.write(kTargetSize, s.colour->sizeWrite == 1 ? s.colour->tileSize : 0);
  context.state.floatTarget = s.colour->floatTarget;
  uint32_t alphaFunction = Shadow(context, reg::kColourRegister4BD4);
  Store(out, reg::kColourRegister4BE0, AlphaReferenceValue(context, alphaFunction));
  Store(out, reg::kColourRegister4BD4, alphaFunction);
  out.write(kRegister4EF4, s.colour->register4EF4);
  out.write(kRegister4FD0, s.depth->register4FD0);
}

void WriteSet(PacketWriter& out, const Sets& s, uint32_t k, Prefix prefix) {
  LayerContext& context = out.context();
  StateWords& state = context.state;
  state.currentFormat = s.colour->format;
  state.floatTarget = s.colour->floatTarget;
  const MarkedBlock block(out, vek::pm4::PatchMarker::RenderTargets, k);
  if (prefix == Prefix::DepthRow) out.write(kDepthRowFirst, std::span(DepthRowOf(context, *s.depth)).first(5));
  if (prefix == Prefix::Middle) WriteLayoutsMiddle(out, s);
  if (prefix == Prefix::Wide) WriteLayoutsWide(out, s);

  constexpr int8_t kSampleModes[8] = {-1, 0, 0, 1, 2, -1, 3, 0};
  const uint32_t samples = state.sampleCount;
  out.write(reg::kDepthCopy, s.depth->mode);
  out.write(reg::kMultisampleControl,
            (static_cast<uint32_t>(kSampleModes[samples & 7]) & 3) << 1 | uint32_t{samples > 1});
  out.write(reg::kColourUnitMode, s.colour->mode);

  uint32_t* const bases = Reserve(out, reg::kColourBase, 4);
  for (uint32_t i = 0; i < 4; ++i)
    WriteTarget(out, bases + i, s.colour->targets[i], RelocationKind::ColourTarget, RelocationKind::ColourTargetShifted,
                s.colour->layout.shift(), i);
  out.write(reg::kColourPitch, s.colour->pitch);
  out.write(reg::kColourTileBase, s.colour->tileBase);
  out.write(kColourTilePitch, s.colour->tilePitch);

  uint32_t* const resolve = Reserve(out, reg::kResolveBase, 3);
  WriteTarget(out, resolve, s.resolve->surface, RelocationKind::ResolveTarget, RelocationKind::ResolveTarget, 0, 0);
  resolve[1] = s.resolve->pitch;
  resolve[2] = s.resolve->control;

  out.write(reg::kPixelOutputFormat, s.colour->outputFormat);
  WriteTarget(out, Reserve(out, reg::kDepthBase, 1), s.depth->surface, RelocationKind::DepthTarget,
              RelocationKind::DepthTargetShifted, s.depth->layout.shift(), 0);

  Store(out, kColourMask, s.colour->count > 0 ? state.colourMask : 0);
  if (k == 0) state.coloursBound = s.colour->count;
  if (context.device.family == 11) Merge(out, reg::kDepthFormat, 27, 1, k == 0);

  out.write(kDepthPitch, s.depth->pitch);
  out.write(kHierarchyBase, s.depth->hierarchyBase);
  out.write(kHierarchyPitch, s.depth->hierarchyPitch);
  out.write(reg::kDepthTileBase, s.depth->tileBase);
  out.write(kDepthTilePitch, s.depth->tilePitch);
  out.write(reg::kPixelDepthOutputFormat, s.depth->outputFormat);
}

/// Every set after the first lies inside its marker's NOP until the stream patch chooses it.
void EmitTargetSets(LayerContext& context, std::span<TargetBlockSet> sets, bool) {
  const Prefix prefix = PrefixOf(context.device);
  PacketWriter out(context);
  out.reserve(sets.size() * 160, sets.size() * 6);
  for (uint32_t k = 0; k < sets.size(); ++k) WriteSet(out, SetsOf(sets[k]), k, prefix);
}

constexpr uint32_t kDitherWords[8] = {0, 0x0A, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25};

/// The sample positions, masks and depth-unit words of the first set's targets; before the targets are emitted.
void EmitSamplingState(LayerContext& context, std::span<TargetBlockSet> sets) {
  if (sets.empty()) return;
  StateWords& state = context.state;
  std::array<uint32_t, 8> units{};
  for (size_t k = 0; k < sets.size() && k < units.size(); ++k) {
    const DepthTargetRegs& depth = *SetsOf(sets[k]).depth;
    units[k] = depth.unit | (depth.takenFromContext & context.depthUnit[0]);
  }
  const Sets s = SetsOf(sets[0]);
  const bool hasDepth = s.depth->surface.present();
  state.sampleCount = hasDepth ? s.depth->samples : s.colour->samples;
  for (uint32_t i = 0; i < 4; ++i) state.targetFormatCodes[i] = ExtractBits(s.colour->pitch[i], 21, 4);

  uint32_t& unit = units[0];
  const uint32_t depthCode = s.depth->format & 15;
  const bool compresses =
      (s.depth->samples > 2 || (depthCode != 0 && depthCode != 1)) && s.depth->tilePitch > 0 && !state.clearSelect;
  unit = InsertBits(unit, 3, 1, compresses);
  unit = InsertBits(unit, 4, 1, compresses && s.depth->clearsTiles == 0);

  PacketWriter out(context);
  const bool resolving = (s.resolve->control & 1) != 0;
  EmitSamplePositions(out, resolving);
  EmitSampleMask(out, resolving);
  EmitDepthClearSelect(out, unit);
  Store(out, reg::kColourRegister4BD4, AlphaFunctionBits(context, Shadow(context, reg::kColourRegister4BD4)));
  if (unit != context.depthUnit[0]) {
    context.depthUnit[0] = unit;
    out.write(reg::kDepthUnitA, unit);
  }
  context.depthUnit[1] = s.depth->format;
  out.write(reg::kDepthUnitB, s.depth->format);
  if (context.traits.wide) Store(out, reg::kColourRegister4E50, kDitherWords[DitherForTargets(context)]);
}

}  // namespace

void InstallTargetEmissionEntries(const Device&, TargetEntries& entries) {
  entries.emitRenderTargets = Bind<EmitTargetSets>;
  entries.updateSampleState = Bind<EmitSamplingState>;
}

void InstallTargetEntries(const Device& device, TargetEntries& entries) {
  InstallTargetRecordEntries(device, entries);
  InstallTargetEmissionEntries(device, entries);
}

}  // namespace vek::vorn
