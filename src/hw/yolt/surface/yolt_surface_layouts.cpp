/*
 * Works out how surfaces are laid out in memory, and moves depth and stencil pixels between a
 * mapped surface and plain rows. For a layout, the request is first turned into a plan, then into
 * a base level, and the smaller levels are derived from that base and placed one after another.
 * The level records written there hold pitch, tiling and swizzle. Pixel access later rebuilds the
 * same kind of layout from such a record instead of choosing one anew.
 */
#include <algorithm>
#include <cstring>

#include "hw/chip/tiling/addressing.h"
#include "hw/yolt/yolt_groups.h"

namespace vek::yolt {

using hw::SurfaceLayoutRequest;
using hw::SurfaceLayoutResult;
using hw::SurfaceLevelRecord;
using hw::SurfaceShape;
using hw::SurfaceUsage;
using hw::TileModeWord;

namespace {

constexpr uint32_t kMaxLayoutWidth = 0x8000000;
constexpr uint8_t kFirstAliasMode = 16;

TileModeWord TileModeOf(ArrayMode mode) { return {IsMacroTiled(mode), !IsLinear(mode), ToUnderlying(mode)}; }

/// Depth targets take thin tiles only.
bool SuitsDepth(TileModeWord word, ArrayMode mode) {
  return word.micro != 0 && (mode == ArrayMode::MicroThin || (word.macro == 1 && IsMacroTiled(mode) && !IsThick(mode)));
}

// Mode numbers from 16 up have no array mode of their own here and all become `SwappedThin1`.
ArrayMode RequestedMode(const Device& device, TileModeWord word) {
  if (word.arrayMode >= kFirstAliasMode) return ArrayMode::SwappedThin1;
  const auto mode = static_cast<ArrayMode>(word.arrayMode);
  // On the widest memory the tallest macro tiles gain nothing.
  const bool wideMemory = device.tiling.pipes == 8 && device.memoryChannels == 4;
  if (wideMemory && mode == ArrayMode::MacroThin4) return ArrayMode::MacroThin2;
  if (wideMemory && mode == ArrayMode::SwappedThin4) return ArrayMode::SwappedThin2;
  return mode;
}

/// What the surface's use makes of the request.
LayoutRequest PlanLayout(const Device& device, const SurfaceLayoutRequest& request, MipChain& chain) {
  const bool depthFormat = (device.format(request.format).code & format_caps::kDepthTiling) != 0;
  const bool volume = request.shape == SurfaceShape::Volume;
  LayoutRequest plan{.bits = chain.element.bitsPerElement, .samples = std::max(1u, request.samples)};
  plan.mode = RequestedMode(device, request.tiling);
  plan.depthOrder =
      request.usage == SurfaceUsage::DepthTarget || (volume && depthFormat && request.usage == SurfaceUsage::Texture);
  if (plan.depthOrder) {
    if (!SuitsDepth(request.tiling, plan.mode)) plan.mode = ArrayMode::SwappedThin1;
  } else if (volume) {
    plan.mode = ArrayMode::SwappedVolumeThick;
  }
  // This comes last because it overrides the mode chosen above. The wider width stays in the
  // chain, so a displayable surface 1000 wide is recorded as 1024 wide, even in its unpadded size.
  if (request.displayable && !depthFormat) {
    plan.mode = ArrayMode::SwappedThin1;
    chain.width = AlignUp(chain.width, 256);
  }
  if (chain.width == 0 || chain.height == 0) chain.width = chain.height = 1;
  plan.width = chain.element.elementsAcross(chain.width);
  plan.height = chain.element.elementsDown(chain.height);
  plan.depth = chain.depth;
  return plan;
}

/// Successive textures start in different banks and pipes, so that those read together do not queue at the same one.
uint32_t NextSwizzle(LayerContext& context, const SurfaceLayout& layout) {
  const uint32_t turn = context.swizzleRotation;
  context.swizzleRotation = (turn + 1) % 8;
  // The masks work as a modulo only for powers of two. On turn 3, with 8 memory banks, 2 channels,
  // and a layout of 4 banks and 2 pipes, the bank is 9 & 7 & 3 = 1 and the pipe is 3 & 1 & 1 = 1,
  // which gives 1 * 2 + 1 = 3.
  const uint32_t bank = 3 * turn & (context.device.memoryBanks - 1) & (layout.banks - 1);
  const uint32_t pipe = turn & (context.device.memoryChannels - 1) & (layout.pipes - 1);
  return bank * layout.pipes + pipe;
}

SurfaceLevelRecord DescribeLevel(const SurfaceLayout& layout, const MipChain& chain, uint32_t level, bool cube) {
  SurfaceLevelRecord record{.pitch = layout.pitch,
                            .height = layout.height,
                            .sliceBytes = hw::Low32(layout.bytesPerSlice() * layout.samples),
                            .tiling = TileModeOf(layout.mode),
                            .unpaddedWidth = std::max(1u, chain.width >> level),
                            .unpaddedHeight = std::max(1u, chain.height >> level)};
  // Cube faces each get the swizzle of their own slice, while other shapes repeat that of slice 0.
  // The record holds it in bytes, hence the factor.
  for (uint32_t face = 0; face < record.swizzle.size(); ++face)
    record.swizzle[face] = SliceSwizzle(layout, cube ? face : 0) * layout.groupBytes;
  return record;
}

SurfaceLayoutResult LayOutPiece(LayerContext& context, const SurfaceLayoutRequest& request, hw::SurfaceLevels& levels) {
  const Device& device = context.device;
  const bool volume = request.shape == SurfaceShape::Volume;
  const bool cube = request.shape == SurfaceShape::Cube;
  MipChain chain{.base = {},
                 .element = BuildElementFormat(device.format(request.format).dataFormat),
                 .width = request.width,
                 .height = request.height,
                 .depth = std::max(1u, request.depth),
                 .shrinksInDepth = volume,
                 .padsDepth = volume || (cube && device.traits.late)};
  // A format without a known element size gives an empty result and leaves `levels` untouched.
  if (chain.element.bitsPerElement == 0) return {};

  const LayoutRequest plan = PlanLayout(device, request, chain);
  const bool compressed = chain.element.kind == ElementKind::Blocks;
  chain.base = ChooseArrayMode(device.tiling, plan, plan.depthOrder || (compressed && device.traits.late));
  // The swizzle has to be in the base before the loop, as level 0 is a copy of it and the other
  // levels are derived from the chain that holds it. Only textures that pass this test advance the
  // rotation.
  if (request.usage == SurfaceUsage::Texture && !request.displayable && (cube || request.shape == SurfaceShape::Flat) &&
      IsMacroTiled(chain.base.mode))
    chain.base.swizzle = NextSwizzle(context, chain.base);

  SurfaceLayoutResult result{.alignment = chain.base.baseAlignment};
  for (uint32_t level = 0; level < std::min(request.levelCount, hw::kMaxSurfaceLevels); ++level) {
    const SurfaceLayout layout = level == 0 ? chain.base : LayoutLevel(device.tiling, chain, level);
    levels[level] = DescribeLevel(layout, chain, level, cube);
    // Set after the record is assigned, which would overwrite it. The offset is the sum of the
    // levels before, so sizes of 0x10000 and 0x4000 put level 2 at 0x14000.
    levels[level].offset = result.size;
    result.size += layout.size;
  }
  return result;
}

/// Only buffers are wider than one layout can be; their pieces follow each other.
SurfaceLayoutResult ComputeSurfaceLayout(LayerContext& context, const SurfaceLayoutRequest& request,
                                         hw::SurfaceLevels& levels) {
  SurfaceLayoutRequest piece = request;
  SurfaceLayoutResult whole;
  uint32_t rest = request.width;
  // The body runs once even for a width of zero, which is then laid out as one element. A width of
  // 0x9000000 takes two passes, of 0x8000000 and 0x1000000.
  do {
    piece.width = std::min(rest, kMaxLayoutWidth);
    const SurfaceLayoutResult result = LayOutPiece(context, piece, levels);
    whole.size += result.size;
    whole.alignment = result.alignment;
    rest -= piece.width;
  } while (rest != 0);
  return whole;
}

SurfaceLayout LayoutOfMapped(const Device& device, const hw::SurfaceDescription& surface, bool depthOrder) {
  const SurfaceLevelRecord& level = surface.levels[0];
  // The recorded pitch is already padded, so it is taken exactly. Padding it again could put
  // pixels at other addresses than those the surface uses.
  SurfaceLayout layout = LayoutForMode(device.tiling, {.bits = GetSurfaceFormatInfo(surface.format).bitsPerElement,
                                                       .width = level.pitch,
                                                       .height = level.height,
                                                       .samples = surface.samples,
                                                       .mode = static_cast<ArrayMode>(level.tiling.arrayMode & 15),
                                                       .depthOrder = depthOrder,
                                                       .pitch = LayoutRequest::Pitch::Exact});
  TakeSwizzle(layout, level.swizzle[0]);
  return layout;
}

void AccessDepthStencilPixels(LayerContext& context, const hw::MappedPixelAccess& access) {
  const SurfaceLayout whole = LayoutOfMapped(context.device, *access.surface, access.depthOrdered);
  const DepthFormat format = context.device.format(access.surface->format).depthFormat;
  const bool planar = whole.depthOrder && GetDepthFormatInfo(format).depthBits == 24;
  const SurfaceLayout depthPlane = DepthPlaneLayout(whole, format);
  const SurfaceLayout stencilPlane = StencilPlaneLayout(whole, format);
  // Addresses count from the level's first slice, as they do for a target.
  const uint32_t slice = access.surface->slice;
  // The mapping starts at the wanted slice, but the layout counts from slice 0. Stepping back here
  // is undone by the slice in `first`, so the two must stay together.
  std::byte* const base = access.mapped - uint64_t{slice} * access.surface->levels[0].sliceBytes;
  const uint64_t before = static_cast<uint64_t>(access.mapped - base);
  const hw::HwRect& rect = access.rect;
  if (rect.width <= 0 || rect.height <= 0) return;
  const size_t stride = whole.bits / 8;
  const size_t rowBytes = stride * static_cast<uint32_t>(rect.width);
  // Pixels beyond the padded surface are left as they are.
  const auto x = static_cast<uint32_t>(rect.x);
  const uint32_t count = x >= whole.pitch ? 0 : std::min<uint32_t>(rect.width, whole.pitch - x);
  const int64_t top = std::max<int64_t>(rect.y, 0);
  const int64_t bottom = std::min<int64_t>(int64_t{rect.y} + rect.height, whole.height);
  if (count == 0 || top >= bottom) return;
  const auto rows = static_cast<uint32_t>(bottom - top);
  // Rows cut off above the surface are skipped in the caller's memory too. With y = -3 and a
  // height of 10, rows 0 to 6 are moved and `pixels` starts three rows in. `rowBytes` keeps the
  // full width of the rectangle, even where `count` is smaller.
  std::byte* const pixels = access.pixels + rowBytes * static_cast<uint64_t>(top - rect.y);
  const ElementCoord first{x, static_cast<uint32_t>(top), slice};
  const auto move = [&](const SurfaceLayout& layout, std::byte* to) {
    if (access.direction == hw::PixelDirection::Read)
      return ReadRect(layout, base, first, count, rows, to, stride, rowBytes);
    const auto [from, end] = WriteRect(layout, base, first, count, rows, to, stride, rowBytes);
    // Ranges come back relative to slice 0 and are recorded relative to the mapping. For slice 2
    // with slices of 0x10000 bytes, a write from 0x20100 to 0x20200 is recorded as 0x100 to 0x200.
    if (access.written && end > before) access.written->add(from > before ? from - before : 0, end - before);
  };

  if (!planar) return move(whole, pixels);
  // In the caller's pixels, stencil is byte 0 and depth starts at byte 1. A read that brings no
  // stencil clears that byte, so the caller does not see stale data, while a write leaves the
  // surface's stencil alone.
  if (stencilPlane.bits != 0 && !access.leavesStencil) {
    move(stencilPlane, pixels);
  } else if (access.direction == hw::PixelDirection::Read) {
    for (uint32_t row = 0; row < rows; ++row) {
      for (uint32_t i = 0; i < count; ++i) pixels[row * rowBytes + i * stride] = std::byte{0};
    }
  }
  move(depthPlane, pixels + 1);
}

}  // namespace

void InstallLayoutEntries(hw::SurfaceEntries& entries) {
  entries.computeSurfaceLayout = hw::Bind<ComputeSurfaceLayout>;
  entries.accessDepthStencilPixels = hw::Bind<AccessDepthStencilPixels>;
}

}  // namespace vek::yolt
