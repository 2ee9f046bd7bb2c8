/*
 * Writes scissor, viewport and guard band registers for each GPU, taking a record's index as the
 * GPU's number. Each write sits in a marked block that carries the bytes it was made from, and the
 * guard band is computed from the same viewport that was just written.
 */
#include <algorithm>
#include <cmath>

#include "hw/yolt/yolt_groups.h"

namespace vek::yolt {

using hw::MarkedBlock;

namespace {

constexpr int kCoordinateLimit = 8192;

// Views the record in place, so the result is valid only while the record lives.
template <class Record>
std::span<const std::byte> BytesOf(const Record& record) {
  return std::as_bytes(std::span(&record, 1));
}

uint32_t Corner(int64_t x, int64_t y) {
  const auto clamped = [](int64_t value) {
    // A box from -10 with a width of 100 ends up with corners at 0 and 90.
    return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, kCoordinateLimit));
  };
  return reg::corner::X::encode(clamped(x)) | reg::corner::Y::encode(clamped(y));
}

/// How many times its own half-size the viewport can grow along one axis before the rasteriser's range ends.
float GuardBandAdjust(float origin, float size) {
  // The size must not be 0, since `half` is the divisor; EmitGuardBand checks for that.
  const float half = std::abs(size) / 2;
  const float low = std::min(origin, origin + size);
  // The nearer edge of the range decides. For origin 0 and size 1920, 6272 is left on the far
  // side, so the factor is (6272 + 960) / 960, about 7.5.
  return (std::min(low + kCoordinateLimit, kCoordinateLimit - (low + 2 * half)) + half) / half;
}

void SetScissorRects(LayerContext& context, std::span<const hw::ScissorRecord> records) {
  PacketWriter out(context);
  for (uint32_t gpu = 0; gpu < records.size(); ++gpu) {
    MarkedBlock block(out, pm4::PatchMarker::Scissor, gpu, BytesOf(records[gpu]));
    out.write(reg::kScissor, ScissorToRegisters(records[gpu].displayBox));
  }
}

void EmitGuardBand(PacketWriter& out, uint32_t gpu, const hw::HwViewport& viewport,
                   const hw::GuardBandParameters& band) {
  // A factor of 1 means no guard band beyond the viewport, and is what an empty viewport gets too.
  float across = 1;
  float down = 1;
  if (band.enable) {
    const bool empty = viewport.width == 0 || viewport.height == 0;
    across = std::min(empty ? 1 : GuardBandAdjust(viewport.x, viewport.width), band.limitX);
    down = std::min(empty ? 1 : GuardBandAdjust(viewport.y, viewport.height), band.limitY);
  }
  MarkedBlock block(out, pm4::PatchMarker::GuardBand, gpu, BytesOf(uint32_t{band.enable}));
  out.write(reg::kGuardBand, {hw::FloatBits(down), hw::FloatBits(1), hw::FloatBits(across), hw::FloatBits(1)});
}

void SetViewports(LayerContext& context, std::span<const hw::ViewportRecord> records,
                  const hw::GuardBandParameters& band) {
  PacketWriter out(context);
  for (uint32_t gpu = 0; gpu < records.size(); ++gpu) {
    hw::HwViewport viewport = records[gpu].viewport;
    // Works on a copy: the depth range collapses to 0 during a depth copy, while the marked block
    // keeps the record's own values.
    if (context.depth.copyValue != 0) viewport.zNear = viewport.zFar = 0;
    {
      // The inner scope ends this block before EmitGuardBand opens the next.
      MarkedBlock block(out, pm4::PatchMarker::Viewport, gpu, BytesOf(records[gpu]));
      const auto transform = hw::ComputeViewportTransform(viewport);
      out.writeBytes(reg::kViewport, transform.data(), transform.size());
    }
    EmitGuardBand(out, gpu, viewport, band);
  }
}

}  // namespace

std::array<uint32_t, 2> ScissorToRegisters(const hw::HwRect& box) {
  // The far corner is added up in 64 bits, so a large position and size cannot overflow before
  // being clamped.
  return {Corner(box.x, box.y) | reg::corner::NoWindowOffset::kMask,
          Corner(int64_t{box.x} + box.width, int64_t{box.y} + box.height)};
}

void InstallViewportEntries(hw::RenderStateEntries& entries) {
  entries.setScissorRects = hw::Bind<SetScissorRects>;
  entries.setViewports = hw::Bind<SetViewports>;
}

}  // namespace vek::yolt
