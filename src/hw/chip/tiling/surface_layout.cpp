/*
 * Works out how a surface lies in memory on a given chip configuration: its array mode,
 * alignments, padded dimensions and size. LayoutForMode is the centre; it first lowers the
 * requested mode to one that the configuration and request allow, then derives the alignments, and
 * from those the sizes. ChooseArrayMode and LayoutLevel call it again with other modes when the
 * surface does not suit the first result. The mode table supplies the replacement modes for these
 * steps. The functions at the end deal with finished layouts, splitting base addresses, rotating
 * slices and separating depth from stencil.
 */
#include "hw/chip/tiling/surface_layout.h"

#include <algorithm>
#include <bit>

#include "base/bits.h"

namespace vek::yolt {
namespace {

using enum ArrayMode;

struct ModeTraits {
  uint32_t units;  ///< A macro tile is this many times as high, and as narrow, as the basic one.
  bool thick;
  ArrayMode unswapped;
  ArrayMode simpler;  ///< For a surface that is too small.
  ArrayMode thin;     ///< For one that has too few slices.
};

// Indexed by the numeric value of ArrayMode, so the rows must stay in the order of the
// enumeration.
constexpr ModeTraits kModes[] = {
    {0, false, LinearGeneral, LinearGeneral, LinearGeneral}, {0, false, LinearAligned, LinearGeneral, LinearGeneral},
    {0, false, MicroThin, LinearAligned, MicroThin},         {0, true, MicroThick, LinearAligned, MicroThin},
    {1, false, MacroThin1, MicroThin, MacroThin1},           {2, false, MacroThin2, MacroThin1, MacroThin2},
    {4, false, MacroThin4, MacroThin1, MacroThin4},          {1, true, MacroThick, MicroThick, MacroThin1},
    {1, false, MacroThin1, MacroThin1, SwappedThin1},        {2, false, MacroThin2, MacroThin2, SwappedThin2},
    {4, false, MacroThin4, MacroThin4, SwappedThin4},        {1, true, MacroThick, MacroThick, SwappedThin1},
    {1, false, VolumeThin, SwappedThin1, VolumeThin},        {1, true, VolumeThick, SwappedThick, VolumeThin},
    {1, false, VolumeThin, VolumeThin, SwappedVolumeThin},   {1, true, VolumeThick, VolumeThick, SwappedVolumeThin},
};

// The mask keeps the index within the 16 rows, whatever value was cast to ArrayMode.
const ModeTraits& TraitsOf(ArrayMode mode) { return kModes[ToUnderlying(mode) & 15]; }

constexpr uint32_t kThickness = 4;

/// A thick tile counts like one with four samples.
uint32_t LayersOf(const LayoutRequest& request) { return IsThick(request.mode) ? kThickness : request.samples; }

// One layer of a micro tile takes bits * 8 bytes. At 32 bits that is 256, so a split of 1024 bytes
// holds 4 layers and 8 samples need 2 splits. A layer larger than a split counts as unsplit. The
// bits must not be zero, which LayoutForMode ensures by returning early.
uint32_t SplitCount(const TilingConfig& config, const LayoutRequest& request) {
  const uint32_t layersPerSplit = config.splitBytes / (request.bits * 8);
  return layersPerSplit == 0 ? 1 : std::max(1u, LayersOf(request) / layersPerSplit);
}

// Applies one rule at a time and starts over, since a replacement mode may break another rule. A
// multisampled MicroThick, for instance, becomes MicroThin and then, where samples need macro
// tiles, MacroThin1. The step down by one relies on the 4, 2 and 1 unit modes being neighbours in
// the enumeration. With 512-byte groups and 1024-byte splits, MacroThin4 stops at MacroThin2, as 2
// * 512 does not exceed 1024.
ArrayMode UsableMode(const TilingConfig& config, LayoutRequest request) {
  for (;;) {
    const ModeTraits& traits = TraitsOf(request.mode);
    const bool split = IsMacroTiled(request.mode) && SplitCount(config, request) > 1;
    if (request.mode == MicroThin && request.samples > 1 && config.multisampleNeedsMacroTiles)
      request.mode = MacroThin1;
    else if (traits.thick && (request.samples > 1 || request.depthOrder || split))
      request.mode = traits.thin;
    else if (traits.units > 1 && traits.units * config.groupBytes > config.splitBytes)
      request.mode = static_cast<ArrayMode>(ToUnderlying(request.mode) - 1);
    else
      return request.mode;
  }
}

// The memory row sets an upper limit that wins even over the least width. With 8 banks, 256-byte
// groups, 2048-byte rows, 256 swap bytes and one 32-bit sample, the limit is 512, the least 256
// and the group width 64, which gives 256. Halving then brings the width below twice the requested
// one, so a surface 100 wide gets 128.
uint32_t BankSwapWidth(const TilingConfig& config, const LayoutRequest& request, uint32_t splitCount) {
  const uint32_t layerBits = std::max(1u, request.bits * LayersOf(request) / splitCount);
  const uint32_t least = std::max(1u, config.bankSwapBytes / 2 / request.bits) * config.banks * 8;
  const uint32_t ofRow = config.rowBytes * config.banks / (layerBits * TraitsOf(request.mode).units);
  const uint32_t ofGroup = config.groupBytes * config.banks / layerBits;
  uint32_t width = ofRow < least ? ofRow : std::max(ofGroup, least);
  while (width > 1 && width >= uint64_t{2} * request.width) width /= 2;
  return width;
}

/// How many micro tiles side by side make up one group.
uint32_t TilesPerGroup(const SurfaceLayout& layout) {
  // Takes the lowest set bit of the element size, so 96-bit elements count as 32-bit ones and the
  // result stays a power of two for power-of-two groups and samples.
  const uint32_t tileBytes = (1u << std::countr_zero(layout.bits)) * 8;
  return std::max(1u, layout.groupBytes / tileBytes / layout.samples / layout.thickness);
}

/// With an odd number of macro tiles in a row, or in a lone column, neighbours keep meeting the same memory rows.
bool WantsWiderPitch(const SurfaceLayout& layout, const LayoutRequest& request) {
  // Only a tuned pitch may grow. Exact and aligned ones must come out as the caller expects, which
  // LayoutLevel depends on.
  if (request.pitch != LayoutRequest::Pitch::Tuned || request.depthOrder || layout.thickness > 1) return false;
  if (TilesPerGroup(layout) > 1 || layout.samples > 1) return false;
  const uint32_t across = DivideRoundingUp(request.width, layout.macroWidth);
  const uint32_t span = across > 1 ? across : DivideRoundingUp(request.height, layout.macroHeight);
  return span > 1 && span % 2 == 1;
}

// Reads the mode, bits, samples, thickness and group size from the layout, so LayoutForMode must
// have filled these in first.
void AlignForMacroTiles(const TilingConfig& config, const LayoutRequest& request, SurfaceLayout& layout) {
  const ModeTraits& traits = TraitsOf(layout.mode);
  layout.pipes = config.pipes;
  layout.banks = config.banks;
  layout.bankSelectVariant = false;  // No macro-tiled mode has ever been laid out with it.
  // Units trade width for height at the same area: with 8 banks and 2 pipes, one unit gives 64 x
  // 16 and two give 32 x 32.
  layout.macroWidth = config.banks * 8 / traits.units;
  layout.macroHeight = config.pipes * 8 * traits.units;
  layout.splitCount = SplitCount(config, request);
  // How far each further slice moves round the pipes and banks, as SliceSwizzle applies it. With 8
  // banks and 2 pipes it is 3 * 2 = 6, but 1 for the volume modes.
  layout.rotationStep =
      layout.mode < VolumeThin ? (config.banks / 2 - 1) * config.pipes : std::max(2u, config.pipes / 2) - 1;
  layout.pitchAlignment = layout.macroWidth * TilesPerGroup(layout);
  layout.heightAlignment = layout.macroHeight;

  // A thick mode arrives here unsplit, because UsableMode has already replaced the split ones by
  // thin modes.
  const uint32_t layers = layout.samples / layout.splitCount * layout.thickness;
  const uint32_t macroTileBytes = layout.macroWidth * layout.macroHeight * layout.bits / 8;
  // The count is rounded up to even, so the base is aligned to at least two macro tiles. A single
  // 32-bit layer in 64 x 16 tiles of 4096 bytes, with one tile per group, gives 8192.
  layout.baseAlignment = AlignUp(layers * TilesPerGroup(layout), 2) * macroTileBytes;

  if (traits.unswapped != layout.mode) layout.bankSwapWidth = BankSwapWidth(config, request, layout.splitCount);
  layout.pitchAlignment = std::max(layout.pitchAlignment, layout.bankSwapWidth);
}

uint32_t NextPowerOfTwo(uint32_t value) { return std::bit_ceil(std::max(1u, value)); }

}  // namespace

bool IsThick(ArrayMode mode) { return TraitsOf(mode).thick; }
ArrayMode WithoutBankSwap(ArrayMode mode) { return TraitsOf(mode).unswapped; }

// Family defaults come first, and a register field replaces them only when its value is in range;
// otherwise the earlier value stands. Register 0x52, for example, gives 2 pipes, 8 banks and
// 512-byte groups.
TilingConfig DecodeTilingConfig(ChipFamily family, uint32_t tilingRegister) {
  const auto field = [&](unsigned first, unsigned width) { return ExtractBits(tilingRegister, first, width); };
  TilingConfig config;
  if (family == 16) config.pipes = 4;
  if (family == 17 || family == 18) config.pipes = 2;
  config.multisampleNeedsMacroTiles = !IsLateYoltFamily(family);

  if (field(1, 3) < 4) config.pipes = 1u << field(1, 3);
  if (field(4, 2) < 2) config.banks = 4u << field(4, 2);
  if (field(6, 2) < 2) config.groupBytes = 256u << field(6, 2);
  config.rowBytes = 1024u << field(8, 2);
  // Must follow the pipe field, since the bit counts only with 8 pipes.
  config.bankSelectVariant = field(10, 1) != 0 && config.pipes == 8;
  if (field(11, 3) < 4) config.bankSwapBytes = 128u << field(11, 3);
  config.splitBytes = 1024u << field(14, 2);
  return config;
}

SurfaceLayout LayoutForMode(const TilingConfig& config, LayoutRequest request) {
  // Later steps divide by the bits, so an empty element ends here with a default layout.
  if (request.bits == 0) return {};
  // Rounded before the mode is chosen, because the split and alignment divisions work on this
  // count. Zero becomes 1 and 3 becomes 4.
  request.samples = NextPowerOfTwo(request.samples);
  request.mode = UsableMode(config, request);

  SurfaceLayout layout;
  layout.mode = request.mode;
  layout.depthOrder = request.depthOrder && !IsLinear(request.mode);
  layout.bits = request.bits;
  layout.samples = request.samples;
  layout.thickness = IsThick(request.mode) ? kThickness : 1;
  layout.bankSelectVariant = config.bankSelectVariant;
  if (request.mode != LinearGeneral) layout.groupBytes = layout.baseAlignment = config.groupBytes;

  if (IsMacroTiled(request.mode)) {
    AlignForMacroTiles(config, request, layout);
    // Widens the request before it is aligned. With macro tiles 64 wide and the same pitch
    // alignment, a width of 150 covers 3 tiles, grows to 214 and ends at a pitch of 256 instead of
    // 192.
    if (WantsWiderPitch(layout, request)) request.width += layout.macroWidth;
  } else if (!IsLinear(request.mode)) {
    layout.pitchAlignment = 8 * TilesPerGroup(layout);
    layout.heightAlignment = 8;
  } else if (request.mode == LinearAligned) {
    // A row fills at least one group: 256-byte groups need 256 elements of 8 bits, while at 32
    // bits the minimum of 64 is enough.
    layout.pitchAlignment = std::max(64u, config.groupBytes * 8 / request.bits);
  }

  const bool exact = request.pitch == LayoutRequest::Pitch::Exact;
  layout.pitch = exact ? request.width : AlignUp(request.width, layout.pitchAlignment);
  layout.height = AlignUp(request.height, layout.heightAlignment);
  layout.depth = AlignUp(request.depth, layout.thickness);
  layout.microTileBits = layout.bits * layout.samples * layout.thickness * 64;
  // Uses the padded depth, so 5 slices in thick tiles take the room of 8.
  layout.size = layout.elementsPerSlice() * layout.depth * layout.samples * layout.bits / 8;
  return layout;
}

// Tries a layout, and moves to a simpler mode until the surface covers one full alignment each
// way, micro tiling is accepted, or the floor is reached. For samples the floor is MacroThin1:
// where they need macro tiles, UsableMode would turn MicroThin straight back into it and the loop
// would not end.
SurfaceLayout ChooseArrayMode(const TilingConfig& config, LayoutRequest request, bool acceptMicroTiling) {
  const ArrayMode simplest = request.samples > 1 ? MacroThin1 : MicroThick;
  bool madeThin = false;
  for (;;) {
    const SurfaceLayout layout = LayoutForMode(config, request);
    // Too few slices for a thick tile are dealt with before the size is judged, as the thin mode
    // has other alignments.
    if (request.depth < layout.thickness) {
      request.mode = TraitsOf(layout.mode).thin;
      madeThin = true;
      continue;
    }
    const bool fills = request.width >= layout.pitchAlignment && request.height >= layout.heightAlignment;
    const bool accepted = acceptMicroTiling && !IsMacroTiled(layout.mode);
    // Samples need their tiles, whatever the shape of the surface.
    const bool atFloor = (!madeThin || IsLinear(layout.mode) || request.samples > 1) && layout.mode <= simplest;
    if (fills || accepted || atFloor) return layout;
    request.mode = TraitsOf(layout.mode).simpler;
  }
}

// Sizes are shrunk in pixels, then turned into elements, then rounded up to a power of two: with
// one-pixel elements, a width of 100 gives 25 and then 32 at level 2. The level must be below 32
// for the shift to be defined.
SurfaceLayout LayoutLevel(const TilingConfig& config, const MipChain& chain, uint32_t level) {
  const auto shrink = [level](uint32_t size) { return std::max(1u, size >> level); };
  const uint32_t depth = chain.shrinksInDepth ? shrink(chain.depth) : chain.depth;
  LayoutRequest request{.bits = chain.base.bits,
                        .width = NextPowerOfTwo(chain.element.elementsAcross(shrink(chain.width))),
                        .height = NextPowerOfTwo(chain.element.elementsDown(shrink(chain.height))),
                        .depth = chain.padsDepth ? NextPowerOfTwo(depth) : depth,
                        .samples = chain.base.samples,
                        .mode = WithoutBankSwap(chain.base.mode),
                        .depthOrder = chain.base.depthOrder,
                        .pitch = LayoutRequest::Pitch::Aligned};
  const SurfaceLayout asBase = LayoutForMode(config, request);
  // Uses the alignments that the base mode would have at this level's size, so each level decides
  // for itself when macro tiles no longer fit.
  if (IsMacroTiled(request.mode) && (request.width < asBase.pitchAlignment || request.height < asBase.heightAlignment))
    request.mode = IsThick(request.mode) ? MicroThick : MicroThin;
  if (request.depth < asBase.thickness) request.mode = TraitsOf(request.mode).thin;

  // Thin tiles hold less, so a level that has just become thin may be too narrow for macro tiles after all.
  const SurfaceLayout layout = LayoutForMode(config, request);
  // At 16 bits with 8 banks and 512-byte groups, thick macro tiles align the pitch to 64 but thin
  // ones to 256, so a level 64 wide that turned thin has to fall back to MicroThin.
  if (!IsMacroTiled(layout.mode) || request.width >= layout.pitchAlignment) return layout;
  request.mode = MicroThin;
  return LayoutForMode(config, request);
}

// Slices of the same thick tile share one value. With a step of 6 and 16 pipe and bank pairs,
// slice 3 of a thin surface gives 18 % 16 = 2 plus the layout's own swizzle, wrapped at 16.
uint32_t SliceSwizzle(const SurfaceLayout& layout, uint32_t slice) {
  if (!IsMacroTiled(layout.mode)) return 0;
  return (slice / layout.thickness * layout.rotationStep + layout.swizzle) % (layout.pipes * layout.banks);
}

// Moves the part of the address below one interleave into the layout, counted in groups, and
// returns the rest as the base; both are needed to find the data. With an interleave of 4096 and
// 256-byte groups, 0x12300 leaves swizzle 3 and base 0x12000.
uint64_t TakeSwizzle(SurfaceLayout& layout, uint64_t address) {
  if (!IsMacroTiled(layout.mode)) return address;
  layout.swizzle = static_cast<uint32_t>(address % layout.interleaveBytes() / layout.groupBytes);
  return AlignDown(address, layout.interleaveBytes());
}

// Changes only the element bits and the plane offset of its copy, so pitch, size and micro tile
// size remain those of the whole surface. The offset is what the stencil of 64 elements takes: 8
// bits with 4 samples give 256. Depth of 24 bits reserves 8 bits beside it even when the format
// has no stencil.
SurfaceLayout DepthPlaneLayout(SurfaceLayout whole, DepthFormat format) {
  const DepthFormatInfo info = GetDepthFormatInfo(format);
  const uint32_t stencilBits = info.depthBits == 24 ? 8 : info.stencilBits;
  whole.bits = info.depthBits;
  whole.planeOffset = stencilBits * whole.samples * 8;
  return whole;
}

// Leaves the plane offset as it was in the whole layout, so this must be given that layout and not
// the result of DepthPlaneLayout.
SurfaceLayout StencilPlaneLayout(SurfaceLayout whole, DepthFormat format) {
  whole.bits = GetDepthFormatInfo(format).stencilBits;
  return whole;
}

}  // namespace vek::yolt
