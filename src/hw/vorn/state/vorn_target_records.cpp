/*
 * Translates surface descriptions into register words and keeps them in the colour, depth and
 * resolve records, without writing packets; the target emission code reads them later.
 * SetColorTargets comes first for colour, since it sets the target count that SetMultiTargetMode
 * uses and rewrites mode bits that it shares. The companion setters add tile and hierarchy buffers
 * to the same records, storing zeros when a buffer is absent.
 */
#include <algorithm>
#include <bit>

#include "hw/vorn/state/state_common.h"
#include "hw/vorn/state/vorn_target_records.h"
#include "hw/vorn/vorn_groups.h"

namespace vek::vorn {

using hw::CompanionBlock;
using hw::CompanionKind;
using hw::DepthTargetPart;
using hw::SurfaceDescription;

namespace {

LayoutWords LayoutOf(const hw::FormatBlock& block) { return {block.words}; }

/// The macro flag goes to bit 16, the micro mode to bits 17-18.
uint32_t TilingBits(const hw::SurfaceLevelRecord& level) {
  // The macro bit is set for a value of exactly 1; other values leave it clear.
  return reg::target_pitch::Macro::encode(level.tiling.macro == 1) |
         reg::target_pitch::Micro::encode(level.tiling.micro);
}

// Relies on the 16-bit float codes being consecutive. The 32-bit float formats do not count here,
// unlike for holdsFloats in SetColorTargets.
bool IsFloatOutput(uint8_t format) {
  return format >= output_format::k1x16Float && format <= output_format::k4x16Float;
}

/// The code of the smallest power of two from 64 up that holds the surface's larger side.
uint32_t TileSizeCode(const SurfaceDescription& surface) {
  const uint32_t side = std::max({surface.width, surface.height, 64u});
  // A side of 1920 rounds up to 2048, whose bit width is 12, giving code 6. Code 7 stands for
  // 4096, and larger sides fall back to 0.
  const uint32_t code = static_cast<uint32_t>(std::bit_width(std::bit_ceil(side))) - 6;
  return code <= 7 ? code : 0;
}

void SetColorTargets(LayerContext& context, const hw::ColorTargetPart& part, ColorTargetRegs& regs) {
  const uint32_t count = std::min(part.colorTargetCount, 4u);
  const hw::TargetSurface& first = part.targets[0];
  regs.layout = LayoutOf(first.formatBlock);
  regs.register4EF4 = 0;
  // Clears the fields set below so that nothing stays from earlier targets. Bit 10 is left alone,
  // as it belongs to SetColorTileSurfaces.
  regs.mode &= ~(3u << 5 | 1u << 9 | 1u << 11);
  if (count > 0) {
    regs.samples = first.surface.samples;
    regs.format = first.surface.format;
    // Four targets with a multiWrite of 1 give 3 in bits 5-6, and a multiWrite of 0 gives 0.
    regs.mode |= (((count - 1) * part.multiWrite) & 3) << 5;
    regs.mode |= uint32_t{regs.samples > 1} << 9 | uint32_t{part.singleMode} << 11;
    // The size code sits above bit 1: a 1920x1080 surface gives 2 | 6 << 2 = 0x1A.
    regs.tileSize = 2 | TileSizeCode(first.surface) << 2;
  } else {
    regs.samples = 1;
    regs.format = SurfaceFormat::Rgba8;
    regs.tileSize = 0;
  }
  regs.floatTarget = false;
  regs.holdsFloats = false;
  for (uint32_t i = 0; i < 4; ++i) {
    // Slots past the count are filled too, so the emission can write all four without looking at
    // the count.
    if (i >= count) {
      regs.targets[i] = {};
      regs.pitch[i] = 0;
      regs.outputFormat[i] = i == 0 ? 1 : 15;
      continue;
    }
    const SurfaceDescription& surface = part.targets[i].surface;
    const FormatRecord& record = context.device.format(surface.format);
    regs.targets[i] = surface.memory;
    using namespace reg::pixel_output;
    regs.pitch[i] = reg::target_pitch::ColorPitch::encode(surface.levels[0].pitch) | TilingBits(surface.levels[0]) |
                    reg::target_pitch::ColorFormat::encode(static_cast<uint32_t>(record.colorFormat));
    uint32_t output = Format::encode(record.outputFormat) | Order<0>::encode(record.channelOrder[0]) |
                      Order<1>::encode(record.channelOrder[1]) | Order<2>::encode(record.channelOrder[2]) |
                      Order<3>::encode(record.channelOrder[3]);
    if (surface.specialSwap) output |= SpecialSwap::kMask;
    regs.outputFormat[i] = output;
    // One target with a sample count of 0 switches bit 9 off for the whole set, even if the first
    // target is multisampled.
    if (surface.samples == 0) regs.mode &= ~(1u << 9);
    // A single float target is enough to set either flag for the set.
    regs.floatTarget |= IsFloatOutput(record.outputFormat);
    regs.holdsFloats |=
        record.outputFormat >= output_format::k1x16Float && record.outputFormat <= output_format::k4x32Float;
  }
  regs.count = count;
}

bool HasTileBuffer(const CompanionBlock& block) {
  return block.kind == CompanionKind::ColorTile && block.memory.present();
}

/// Tile buffers lie in the chip's own memory, so their bases are small offsets.
void SetColorTileSurfaces(LayerContext&, const hw::ColorTargetPart& part, ColorTargetRegs& regs) {
  const uint32_t count = std::min(part.colorTargetCount, 4u);
  // Becomes true when each bound target has a tile buffer. Slots past the count do not spoil it,
  // and no targets at all gives false.
  bool all = count > 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const CompanionBlock& tile = part.targets[i].first;
    const bool present = i < count && HasTileBuffer(tile);
    all &= i >= count || present;
    // Keeps bits 4-18, so the base falls on a 16-byte step: 0x12345 becomes 0x12340.
    regs.tileBase[i] = present ? hw::Low32(tile.memory.gpuAddress()) & 0x7FFF0 : 0;
    regs.tilePitch[i] = present ? tile.layoutWidth & 0x1FF0 : 0;
  }
  regs.mode = InsertBits(regs.mode, 10, 1, all);
}

void SetMultiTargetMode(LayerContext&, ColorTargetRegs& regs, uint32_t mode) {
  // Uses the count that SetColorTargets stored: three targets with a mode of 1 give 2. The test
  // for 0 keeps count - 1 from wrapping.
  regs.mode = InsertBits(regs.mode, 5, 2, regs.count == 0 ? 0 : ((regs.count - 1) * mode) & 3);
}

void SetTargetSizeWrite(LayerContext&, ColorTargetRegs& regs, uint32_t value) { regs.sizeWrite = value; }

void SetDepthTarget(LayerContext& context, const DepthTargetPart& part, DepthTargetRegs& regs) {
  const SurfaceDescription& surface = part.surface;
  const FormatRecord& record = context.device.format(surface.format);
  regs.samples = surface.samples;
  regs.layout = LayoutOf(part.formatBlock);
  regs.surface = surface.memory;
  regs.copiesDepth = part.copyMode != 0;
  regs.mode = regs.copiesDepth ? 1 : 0;
  regs.pitch = reg::target_pitch::DepthPitch::encode(surface.levels[0].pitch) | TilingBits(surface.levels[0]);
  // Formats that hold no depth get 0, so DepthFormatCode is called for depth formats alone.
  regs.format = IsDepthFormat(surface.format) ? DepthFormatCode(surface.format) : 0;
  regs.outputFormat = record.outputFormat & 3;
  regs.register4FD0 = 0;
}

void SetDepthTileSurface(LayerContext&, const DepthTargetPart& part, DepthTargetRegs& regs) {
  const CompanionBlock& tile = part.first;
  const bool present = tile.kind == CompanionKind::DepthTile && tile.memory.present();
  regs.tileBase = present ? hw::Low32(tile.memory.gpuAddress()) : 0;
  regs.tilePitch = present ? tile.layoutWidth : 0;
  // Bit 2 follows the tile pitch, so removing the buffer clears it. The emission also needs this
  // pitch above 0 before it turns compression on.
  regs.unit = InsertBits(regs.unit, 2, 1, regs.tilePitch > 0);
}

/// Each pipe keeps its own share of the hierarchy.
void SetHierarchicalDepthSurface(LayerContext& context, const DepthTargetPart& part, DepthTargetRegs& regs) {
  const CompanionBlock& hierarchy = part.second;
  const bool present = hierarchy.kind == CompanionKind::HierarchicalDepth && hierarchy.memory.present();
  // The address is divided by the pipe count: 0x40000 on four pipes gives 0x10000. The lower limit
  // of 1 avoids a division by zero while the count is 0.
  regs.hierarchyBase = present ? hw::Low32(hierarchy.memory.gpuAddress()) / std::max(1u, context.pipeCount) : 0;
  regs.hierarchyPitch = present ? hierarchy.layoutWidth : 0;
}

// A nonzero value makes EmitSamplingState leave bit 4 of the depth unit clear.
void SetDepthClearsTiles(LayerContext&, DepthTargetRegs& regs, uint32_t value) { regs.clearsTiles = value; }

void SetResolveTarget(LayerContext&, const hw::TargetSurface& target, ResolveTargetRegs& regs) {
  const SurfaceDescription& surface = target.surface;
  regs.surface = surface.memory;
  // Keeps 13 bits of the pitch and moves them up by one, so 1024 is stored as 2048.
  regs.pitch = (surface.levels[0].pitch & 0x1FFF) << 1;
  // EmitSamplingState tests bit 0 of this word to tell whether the set resolves.
  regs.control = surface.memory.present() ? 1 : 0;
}

}  // namespace

void InstallTargetRecordEntries(const Device&, hw::TargetEntries& entries) {
  // The record types made here must match the casts in SetsOf, which trusts them without a check.
  entries.createColorTargetRegs = hw::Bind<hw::MakeTargetRecord<ColorTargetRegs>>;
  entries.createDepthTargetRegs = hw::Bind<hw::MakeTargetRecord<DepthTargetRegs>>;
  entries.createSpecialTargetRegs = hw::Bind<hw::MakeTargetRecord<ResolveTargetRegs>>;
  entries.setColorTargets = hw::Bind<SetColorTargets>;
  entries.setColorTileSurfaces = hw::Bind<SetColorTileSurfaces>;
  entries.setDepthTarget = hw::Bind<SetDepthTarget>;
  entries.setDepthTileSurface = hw::Bind<SetDepthTileSurface>;
  entries.setHierarchicalDepthSurface = hw::Bind<SetHierarchicalDepthSurface>;
  entries.setSpecialTarget = hw::Bind<SetResolveTarget>;
  entries.setMultiWrite = hw::Bind<SetMultiTargetMode>;
  entries.setSizeWrite = hw::Bind<SetTargetSizeWrite>;
  entries.setDepthCompression = hw::Bind<SetDepthClearsTiles>;
}

}  // namespace vek::vorn
