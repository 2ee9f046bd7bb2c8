#include <algorithm>
#include <bit>
#include <cmath>

#include "base/half.h"
#include "hw/vorn/vorn_groups.h"

namespace vek::vorn {

using hw::CompanionKind;

namespace {

/// A channel in [0, 1] (a NaN counts as 0), scaled to `maximum` and rounded by the hardware's rule.
uint32_t Scaled(float channel, uint32_t maximum) {
  const float clamped = std::isnan(channel) ? 0.0f : std::clamp(channel, 0.0f, 1.0f);
  return static_cast<uint32_t>(clamped * static_cast<float>(maximum) + 0.49999f);
}

}  // namespace

std::array<float, 4> ClampAndOrderClearColor(const FormatRecord& record, const hw::HwVector& color, bool clamps) {
  const float candidates[] = {color[3], color[0], color[1], color[2]};
  const auto channel = [&](uint32_t word) {
    const float value = candidates[record.channelOrder[word] & 3];
    if (std::isnan(value)) return 0.0f;
    return clamps ? std::clamp(value, 0.0f, 1.0f) : value;
  };
  return {channel(2), channel(1), channel(0), channel(3)};
}

bool HoldsFastClearColor(const FormatRecord& record) {
  return record.has(vorn_format_caps::kClearsFast | vorn_format_caps::kPacksClearColor) &&
         (record.colorFormat == ColorFormat::Argb8888 || record.colorFormat == ColorFormat::Argb2101010);
}

namespace {

void SetColorClearValue(LayerContext& context, SurfaceFormat format, const hw::HwVector& color) {
  const FormatRecord& record = context.device.format(format);
  if (!record.has(vorn_format_caps::kClearsFast | vorn_format_caps::kPacksClearColor)) return;
  const auto [c0, c1, c2, c3] = ClampAndOrderClearColor(record, color);
  PacketWriter out(context);
  uint32_t packed;
  switch (record.colorFormat) {
    case ColorFormat::Argb2101010:
      packed = Scaled(c3, 3) << 30 | Scaled(c0, 1023) << 20 | Scaled(c1, 1023) << 10 | Scaled(c2, 1023);
      break;
    case ColorFormat::Bytes8Half: {
      // Targets of four halves take their clear colour in a register pair of its own.
      const auto half = [](float v) { return uint32_t{FloatToHalf(std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f))}; };
      const uint32_t words[] = {half(c2) | half(c1) << 16, half(c0) | half(c3) << 16};
      context.image(reg::kWideClearColor) = words[0];
      context.image(reg::kWideClearColor + 4) = words[1];
      out.write(reg::kWideClearColor, words);
      return;
    }
    case ColorFormat::Argb8888:
      packed = Scaled(c3, 255) << 24 | Scaled(c0, 255) << 16 | Scaled(c1, 255) << 8 | Scaled(c2, 255);
      break;
    default: return;
  }
  context.clear.color = packed;
  out.set(reg::kColorClearValue, packed);
}

/// Depth as a 16-bit float with a truncated mantissa: the largest finite value for what is too large, 0 for what is
/// too small to have an exponent of its own.
uint32_t DepthAsHalf(float depth) {
  const uint32_t bits = std::bit_cast<uint32_t>(depth);
  const uint32_t exponent = bits >> 23 & 0xFF;
  const uint32_t sign = bits >> 16 & 0x8000;
  if (exponent > 142) return sign | 0x7FFF;
  if (exponent < 112) return 0;
  return FloatToHalf(depth, HalfRounding::Truncate);
}

/// The clear value of the hierarchical depth buffer: the depth's top byte in each byte, or with compression on, the
/// number of leading ones of that byte above the bits that follow them.
uint32_t SideBufferValue(const LayerContext& context, uint32_t z) {
  if (z == 0xFFFFFF) return 0xFFFFFFFF;
  if (z == 0) return 0;
  const uint32_t top = z >> 16 & 0xFF;
  uint32_t byte = top;
  if ((context.depthUnit[0] >> 12 & 7) != 0) {
    // Nearer is smaller unless the unit compares the other way; count from the far end then.
    const bool reversed = (context.depthUnit[0] >> 15 & 1) != 0;
    const uint32_t value = reversed ? ~top & 0xFF : top;
    const uint32_t ones = std::min<uint32_t>(7, static_cast<uint32_t>(std::countl_one(static_cast<uint8_t>(value))));
    const uint32_t level = ((1u << ones) - 1) << (7 - ones);
    byte = level | ((value << (ones + 1) & 0xFF) >> (ones + 1));
  }
  return byte * 0x01010101;
}

/// Rounded to the nearest step, as the rasteriser stores a drawn depth, so that a fast clear and a drawn one leave the
/// same values and a draw at the cleared depth passes an equality test.
void SetDepthClearValue(LayerContext& context, SurfaceFormat format, float depth, uint8_t stencil) {
  const auto z = static_cast<uint32_t>(std::clamp(depth, 0.0f, 1.0f) * 16777215.0 + 0.5);
  context.clear.sideBuffer = SideBufferValue(context, z);
  uint32_t value = 0;
  switch (format) {
    case SurfaceFormat::Depth16: {
      const uint32_t d = static_cast<uint32_t>(std::clamp(depth, 0.0f, 1.0f) * 65535.0f + 0.5f);
      value = d << 16 | d;
      break;
    }
    case SurfaceFormat::Depth16F: {
      const uint32_t d = DepthAsHalf(depth);
      value = d << 16 | d;
      break;
    }
    case SurfaceFormat::Depth24X8:
    case SurfaceFormat::Depth24Stencil8: value = z << 8 | stencil; break;
    default: break;
  }
  context.clear.depth = value;
  PacketWriter(context).set(reg::kDepthClearValue, value);
}

/// Marks a companion as cleared (its first contents come the same way: a fill of its "not cleared" value). A
/// hierarchical depth buffer takes the depth clear's value, and only when it is cleared.
void FillSideBuffer(LayerContext& context, const hw::CompanionBlock& block, std::span<std::byte>, bool cleared, bool) {
  using namespace reg;
  const uint32_t address = hw::Low32(block.memory.gpuAddress());
  const uint32_t dwords = block.storageSize / 4;
  PacketWriter out(context);
  out.reserve(12);
  switch (block.kind) {
    case CompanionKind::HierarchicalDepth:
      if (!cleared) return;
      out.write(kDepthCacheControl, depth_cache::kFlushAndFree);
      out.write(kWaitUntil, wait_until::kThreeDIdle);
      out.select(4);
      out.packet(pm4::Opcode::FillHierarchicalDepth,
                 {address, dwords / std::max(1u, context.pipeCount), context.clear.sideBuffer});
      return;
    case CompanionKind::DepthTile:
      out.write(kDepthCacheControl, depth_cache::kFlushAndFree);
      out.packet(pm4::Opcode::FillDepthTiles,
                 {address, dwords / std::max(1u, context.pipeCount), cleared ? 0u : 0xFFFFFFFF});
      return;
    case CompanionKind::ColorTile:
      out.write(kColorCacheControl, color_cache::kFlushAndFree);
      out.packet(pm4::Opcode::FillColorTiles,
                 {address, dwords / std::max(1u, context.pipeClass), cleared ? 0u : 0xFFFFFFFF});
      return;
    default: return;
  }
}

}  // namespace

void InstallClearEntries(hw::SurfaceEntries& entries) {
  entries.setColorClearValue = hw::Bind<SetColorClearValue>;
  entries.setDepthTileClearValues = hw::Bind<SetDepthClearValue>;
  entries.fillAuxSurface = hw::Bind<FillSideBuffer>;
}

}  // namespace vek::vorn
