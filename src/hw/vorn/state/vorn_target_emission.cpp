/*
 * Writes the recorded colour, depth and resolve targets into the command stream. EmitSamplingState
 * has to run first: from the first set it derives the sample count, format codes and depth-unit
 * words and leaves them in the context. EmitTargetSets then writes each set inside its own marked
 * block, starting with the layout registers in the form the chip family needs. The target records
 * are read here and not changed; what later code needs to know of the bound targets goes into the
 * context's state.
 */
#include <algorithm>
#include <bit>

#include "hw/chip/vorn/target_layouts.h"
#include "hw/marked_block.h"
#include "hw/vorn/state/state_common.h"
#include "hw/vorn/state/vorn_target_records.h"
#include "hw/vorn/vorn_groups.h"

namespace vek::vorn {

using hw::TargetBlockSet;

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
constexpr Row kColorRow{};

// Copying depth out takes row 5 whatever the sample count, and so also wins over the three-pipe
// row. Otherwise the sample code is the index and must stay within the six rows.
const Row& DepthRowOf(const LayerContext& context, const DepthTargetRegs& depth) {
  const uint32_t code = depth.copiesDepth ? 5 : SampleCodeOf(depth.samples);
  return code == 1 && context.pipeClass == 3 ? kThreePipeSingleSample : kDepthRows[code];
}

using reg::kColorMask;
using reg::kDepthPitch;
constexpr uint32_t kDepthTilePitch = 0x4F34;
constexpr uint32_t kHierarchyBase = 0x4F44;
constexpr uint32_t kHierarchyPitch = 0x4F54;
constexpr uint32_t kColorTilePitch = 0x4E64;
constexpr uint32_t kDepthRowFirst = 0x4F78;
constexpr uint32_t kDepthRowSecond = 0x4FA4;
constexpr uint32_t kColorRowFirst = 0x4EB4;
constexpr uint32_t kColorRowLast = 0x4ED4;
using reg::kColorLayout;
using reg::kColorLayoutSecond;
using reg::kDepthLayout;
using reg::kDepthLayoutExtra;
using reg::kDepthLayoutSecond;
constexpr uint32_t kTargetSize = reg::kScanRegister43EC;
constexpr uint32_t kRegister4EF4 = 0x4EF4;
constexpr uint32_t kRegister4FD0 = 0x4FD0;

/// How a family writes the layout registers before the targets.
enum class Prefix { None, DepthRow, Middle, Wide };

// Families 0, 2 and 3 write no layout registers, 1 and 15 write the first five words of the depth
// row, and the rest choose by the wide trait.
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

// Borrowed pointers to the records of one set. SetsOf puts a default record in place of a missing
// one, so users read them without null checks.
struct Sets {
  const DepthTargetRegs* depth;
  const ColorTargetRegs* color;
  const ResolveTargetRegs* resolve;
};

/// A set without a record of its own takes these.
const DepthTargetRegs kNoDepth{};
const ColorTargetRegs kNoColor{};
const ResolveTargetRegs kNoResolve{};

// The casts are unchecked. They rely on the records having been made by the create entries of this
// same table, which make exactly these types.
Sets SetsOf(const TargetBlockSet& set) {
  return {set.depth ? &static_cast<const DepthTargetRegs&>(*set.depth) : &kNoDepth,
          set.color ? &static_cast<const ColorTargetRegs&>(*set.color) : &kNoColor,
          set.special ? &static_cast<const ResolveTargetRegs&>(*set.special) : &kNoResolve};
}

uint32_t SelectedGpu(const LayerContext& context) {
  // Takes the lowest selected GPU: a mask of 0b110 gives 1. The test for 0 is needed because
  // countr_zero would return 32 there.
  return context.selectMask == 0 ? 0 : static_cast<uint32_t>(std::countr_zero(context.selectMask));
}

/// Writes a target address with its relocation. Targets with a large layout hold the address shifted right.
void WriteTarget(PacketWriter& out, uint32_t* place, const hw::SurfaceAddressRef& memory, RelocationKind kind,
                 RelocationKind shiftedKind, uint32_t shift, uint32_t slot) {
  const uint32_t value = TargetBaseValue(memory.gpuAddress(), shift);
  *place = value;
  // The same value goes into the stream and into the relocation, and the kind tells whether it is
  // the shifted form.
  RelocationEntry entry = hw::Relocation(memory, shift != 0 ? shiftedKind : kind, value, slot, true);
  entry.gpuIndex = SelectedGpu(out.context());
  out.relocate(entry, place);
}

// Writes the header and zeros as placeholders and returns the first of them for the caller to
// fill. The pointer is good only while the buffer stays where it is, which is why EmitTargetSets
// reserves its space up front.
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
uint32_t ColorLayoutFirst(const Sets& s) {
  // Replaces the two lowest bits: a word of 0x10 becomes 0x13 for a first-form layout without a
  // resolve target, and 0x11 in the other cases.
  const uint32_t word = s.color->layout.words[0];
  if (s.color->layout.firstForm() && ResolveIsEmpty(*s.resolve)) return (word & ~3u) | 3;
  return (word & ~3u) | 1;
}

void WriteLayoutsMiddle(PacketWriter& out, const Sets& s) {
  const Row& depthRow = DepthRowOf(out.context(), *s.depth);
  // The nine words of the depth row go to two separate places, five and four. The colour row's two
  // writes are adjacent: 0x4EB4 + 8 * 4 = 0x4ED4.
  out.write(kDepthRowFirst, std::span(depthRow).first(5));
  out.write(kDepthRowSecond, std::span(depthRow).subspan(5, 4));
  out.write(kColorRowFirst, std::span(kColorRow).first(8));
  out.write(kColorRowLast, kColorRow[8]);
  std::array<uint32_t, 7> color;
  std::copy_n(s.color->layout.words.begin(), 7, color.begin());
  color[0] = ColorLayoutFirst(s);
  out.write(kColorLayout, color);
  std::array<uint32_t, 7> depth;
  std::copy_n(s.depth->layout.words.begin(), 7, depth.begin());
  // Sets or clears bit 0 in the local copy, so the record keeps its own word.
  depth[0] = InsertBits(depth[0], 0, 1, s.depth->layout.firstForm());
  out.write(kDepthLayout, depth);
}

void WriteLayoutsWide(PacketWriter& out, const Sets& s) {
  LayerContext& context = out.context();
  const Row& depthRow = DepthRowOf(context, *s.depth);
  out.write(kDepthRowFirst, std::span(depthRow).first(5));

  const LayoutWords& colorLayout = s.color->layout;
  // Both forms start as zeros and both are written below, so the form not in use is cleared and no
  // layout of an earlier set stays behind.
  std::array<uint32_t, 7> color{};
  std::array<uint32_t, 10> colorWide{};
  if (colorLayout.firstForm()) {
    std::copy_n(colorLayout.words.begin(), 7, color.begin());
    color[0] = ColorLayoutFirst(s);
  } else if (colorLayout.secondForm()) {
    std::copy_n(colorLayout.words.begin(), 10, colorWide.begin());
    colorWide[0] |= 1;
  }
  out.write(kColorLayout, color);
  out.write(kColorLayoutSecond, colorWide);

  const LayoutWords& depthLayout = s.depth->layout;
  std::array<uint32_t, 7> depth{}, depthSecond{};
  std::array<uint32_t, 3> depthExtra{};
  if (depthLayout.firstForm()) {
    std::copy_n(depthLayout.words.begin(), 7, depth.begin());
    depth[0] |= 1;
  } else if (depthLayout.secondForm()) {
    std::copy_n(depthLayout.words.begin(), 7, depthSecond.begin());
    depthSecond[0] |= 1;
    // The second form has ten words: seven go to the second layout registers and the last three to
    // the extra ones.
    std::copy_n(depthLayout.words.begin() + 7, 3, depthExtra.begin());
  }
  out.write(kDepthLayout, depth);
  out.write(kDepthLayoutSecond, depthSecond);
  out.write(kDepthLayoutExtra, depthExtra);

  // The tile size takes effect for a sizeWrite of exactly 1; other values write 0.
  out.write(kTargetSize, s.color->sizeWrite == 1 ? s.color->tileSize : 0);
  context.state.floatTarget = s.color->floatTarget;
  uint32_t alphaFunction = Shadow(context, reg::kColorRegister4BD4);
  Store(out, reg::kColorRegister4BE0, AlphaReferenceValue(context, alphaFunction));
  Store(out, reg::kColorRegister4BD4, alphaFunction);
  out.write(kRegister4EF4, s.color->register4EF4);
  out.write(kRegister4FD0, s.depth->register4FD0);
}

void WriteSet(PacketWriter& out, const Sets& s, uint32_t k, Prefix prefix) {
  LayerContext& context = out.context();
  StateWords& state = context.state;
  // These follow the set being written, so after several sets the state describes the last one.
  // colorsBound below is different and stays with set 0.
  state.currentFormat = s.color->format;
  state.floatTarget = s.color->floatTarget;
  // The block lives until the function returns, so the packets below all fall inside the marker of
  // set k. A write placed above this line would escape the choice between sets.
  const hw::MarkedBlock block(out, vek::pm4::PatchMarker::RenderTargets, k);
  if (prefix == Prefix::DepthRow) out.write(kDepthRowFirst, std::span(DepthRowOf(context, *s.depth)).first(5));
  if (prefix == Prefix::Middle) WriteLayoutsMiddle(out, s);
  if (prefix == Prefix::Wide) WriteLayoutsWide(out, s);

  // Indexed by sample count, with -1 turning into 3 under the two-bit mask. Four samples give 2 <<
  // 1 | 1 = 5, six give 3 << 1 | 1 = 7, and one gives 0.
  constexpr int8_t kSampleModes[8] = {-1, 0, 0, 1, 2, -1, 3, 0};
  const uint32_t samples = state.sampleCount;
  out.write(reg::kDepthCopy, s.depth->mode);
  out.write(reg::kMultisampleControl,
            (static_cast<uint32_t>(kSampleModes[samples & 7]) & 3) << 1 | uint32_t{samples > 1});
  out.write(reg::kColorUnitMode, s.color->mode);

  // All four slots are written, bound or not, so a target left from an earlier set is overwritten.
  uint32_t* const bases = Reserve(out, reg::kColorBase, 4);
  for (uint32_t i = 0; i < 4; ++i)
    WriteTarget(out, bases + i, s.color->targets[i], RelocationKind::ColorTarget, RelocationKind::ColorTargetShifted,
                s.color->layout.shift(), i);
  out.write(reg::kColorPitch, s.color->pitch);
  out.write(reg::kColorTileBase, s.color->tileBase);
  out.write(kColorTilePitch, s.color->tilePitch);

  uint32_t* const resolve = Reserve(out, reg::kResolveBase, 3);
  WriteTarget(out, resolve, s.resolve->surface, RelocationKind::ResolveTarget, RelocationKind::ResolveTarget, 0, 0);
  // Pitch and control fill the two words reserved after the base, so the three form a single
  // packet.
  resolve[1] = s.resolve->pitch;
  resolve[2] = s.resolve->control;

  out.write(reg::kPixelOutputFormat, s.color->outputFormat);
  WriteTarget(out, Reserve(out, reg::kDepthBase, 1), s.depth->surface, RelocationKind::DepthTarget,
              RelocationKind::DepthTargetShifted, s.depth->layout.shift(), 0);

  // Without colour targets the register gets 0, but state.colorMask keeps its value and returns
  // with the next set that has targets.
  Store(out, kColorMask, s.color->count > 0 ? state.colorMask : 0);
  // Must come before the blend equations: the helper receives just the writer, so it can learn
  // about the target only through the context.
  state.targetHoldsFloats = s.color->holdsFloats;
  StoreBlendEquationsForTarget(out);
  if (k == 0) state.colorsBound = s.color->count;
  // On family 11, bit 27 is 1 for the first set and 0 for the later ones.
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
  // Room per set for 160 words and 6 relocations: four colour targets, one resolve and one depth.
  // Writes added to WriteSet must still fit.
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
    // Bits named in takenFromContext come from the current depth-unit word. With 0x8 there and a
    // current word of 0xF, bit 3 alone is added.
    units[k] = depth.unit | (depth.takenFromContext & context.depthUnit[0]);
  }
  const Sets s = SetsOf(sets[0]);
  const bool hasDepth = s.depth->surface.present();
  // Depth decides the sample count when it has memory; colour counts only without it.
  state.sampleCount = hasDepth ? s.depth->samples : s.color->samples;
  for (uint32_t i = 0; i < 4; ++i) state.targetFormatCodes[i] = ExtractBits(s.color->pitch[i], 21, 4);

  uint32_t& unit = units[0];
  const uint32_t depthCode = s.depth->format & 15;
  // Needs a tile pitch and no clear select, and then either more than two samples or a depth code
  // other than 0 and 1. Code 2 with one sample qualifies, while code 1 needs more than two
  // samples.
  const bool compresses =
      (s.depth->samples > 2 || (depthCode != 0 && depthCode != 1)) && s.depth->tilePitch > 0 && !state.clearSelect;
  // Bits 3 and 4 are replaced rather than added, so values carried over from the context do not
  // survive. Bit 4 also needs clearsTiles to be 0.
  unit = InsertBits(unit, 3, 1, compresses);
  unit = InsertBits(unit, 4, 1, compresses && s.depth->clearsTiles == 0);

  PacketWriter out(context);
  const bool resolving = (s.resolve->control & 1) != 0;
  EmitSamplePositions(out, resolving);
  EmitSampleMask(out, resolving);
  EmitDepthClearSelect(out, unit);
  Store(out, reg::kColorRegister4BD4, AlphaFunctionBits(context, Shadow(context, reg::kColorRegister4BD4)));
  // Unit A is written just when it changes, with the context's copy updated alongside so that the
  // next comparison holds. Unit B is written each time.
  if (unit != context.depthUnit[0]) {
    context.depthUnit[0] = unit;
    out.write(reg::kDepthUnitA, unit);
  }
  // SetPolygonOffset reads its unit scale from this word.
  context.depthUnit[1] = s.depth->format;
  out.write(reg::kDepthUnitB, s.depth->format);
  if (context.traits.wide) Store(out, reg::kColorRegister4E50, kDitherWords[DitherForTargets(context)]);
}

}  // namespace

void InstallTargetEmissionEntries(const Device&, hw::TargetEntries& entries) {
  entries.emitRenderTargets = hw::Bind<EmitTargetSets>;
  entries.updateSampleState = hw::Bind<EmitSamplingState>;
}

// The two installers fill different entries, so their order does not matter.
void InstallTargetEntries(const Device& device, hw::TargetEntries& entries) {
  InstallTargetRecordEntries(device, entries);
  InstallTargetEmissionEntries(device, entries);
}

}  // namespace vek::vorn
