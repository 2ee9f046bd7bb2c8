/*
 * Turns scissor and viewport records into register writes in the command stream and offers both
 * writers as render state entries. Each record gets marked blocks of its own, which hold the
 * record's bytes, or the guard band flag, beside the registers computed from them. Space for the
 * whole set is reserved before the first block.
 */
#include <algorithm>
#include <cstring>

#include "hw/marked_block.h"
#include "hw/vorn/state/state_common.h"
#include "hw/vorn/vorn_groups.h"

namespace vek::vorn {

using hw::MarkedBlock;

namespace {

using reg::kViewportTransform;
constexpr uint32_t kGuardBand = reg::kVertexClipRegisters;  ///< Vertical, 1, horizontal, 1.
constexpr uint32_t kVertexPortReset = 0x2284;

// A view of the record, not a copy, so the caller's object has to outlive the use of the span.
template <class Record>
std::span<const std::byte> Stash(const Record& record) {
  return std::as_bytes(std::span(&record, 1));
}

/// One block for each GPU: the first runs, the others wait inside their markers for the stream patch.
void SetScissorRects(LayerContext& context, std::span<const hw::ScissorRecord> records) {
  PacketWriter out(context);
  out.reserve(records.size() * (4 + sizeof(hw::ScissorRecord) / 4 + 3));
  for (uint32_t k = 0; k < records.size(); ++k) {
    const MarkedBlock block(out, vek::pm4::PatchMarker::Scissor, k, Stash(records[k]));
    out.write(reg::kScissor, ScissorToRegisters(records[k].displayBox));
  }
}

/// How far outside the viewport the clipper may let a primitive pass, as multiples of its half size; 1 with no band.
std::array<float, 2> GuardBand(const LayerContext& context, const hw::HwViewport& viewport, bool enable) {
  float x = viewport.x, y = viewport.y, w = viewport.width, h = viewport.height;
  if (!enable || w == 0 || h == 0) return {1.0f, 1.0f};
  // A flipped viewport covers the same rows: y 720 with height -720 becomes y 0 with height 720.
  if (h < 0) {
    y += h;
    h = -h;
  }
  const auto [low, high] = context.traits.wide        ? std::array{3000.0f, 6000.0f}
                           : context.sampleGrid == 12 ? std::array{1439.0f, 4020.0f}
                                                      : std::array{1087.0f, 3007.0f};
  // The smaller room of the two sides, so that the band fits both. With limits 1087 and 3007, x 0
  // and width 1280, m is min(1087, 1727) = 1087 and the factor (1087 + 640) / 640, about 2.7.
  const float m = std::min(low + x, high - (x + w));
  const float n = std::min(low + y, high - (y + h));
  return {(m + w / 2) / (w / 2), (n + h / 2) / (h / 2)};
}

void SetViewports(LayerContext& context, std::span<const hw::ViewportRecord> records,
                  const hw::GuardBandParameters& band) {
  PacketWriter out(context);
  // After the marker and its record: 7 for the transform, 2 for the port reset, 5 for the marker
  // with the flag, 5 for the band. A write added to the loop must be counted here.
  out.reserve(records.size() * (4 + sizeof(hw::ViewportRecord) / 4 + 7 + 2 + 5 + 5));
  const uint32_t flag = band.enable ? 1 : 0;
  for (uint32_t k = 0; k < records.size(); ++k) {
    const hw::HwViewport& viewport = records[k].viewport;
    {
      const MarkedBlock block(out, vek::pm4::PatchMarker::Viewport, k, Stash(records[k]));
      const auto transform = hw::ComputeViewportTransform(viewport);
      std::array<uint32_t, 6> values;
      for (size_t i = 0; i < values.size(); ++i) values[i] = hw::FloatBits(transform[i]);
      out.write(kViewportTransform, values);
    }
    // Belongs to neither block: the braces above have ended the viewport's, and the guard band's
    // has not begun.
    out.write(kVertexPortReset, 0);
    const MarkedBlock block(out, vek::pm4::PatchMarker::GuardBand, k, Stash(flag));
    const auto [horizontal, vertical] = GuardBand(context, viewport, band.enable);
    out.write(kGuardBand,
              {hw::FloatBits(vertical), hw::FloatBits(1.0f), hw::FloatBits(horizontal), hw::FloatBits(1.0f)});
  }
}

}  // namespace

void InstallWindowSetEntries(const Device&, hw::RenderStateEntries& entries) {
  entries.setScissorRects = hw::Bind<SetScissorRects>;
  entries.setViewports = hw::Bind<SetViewports>;
}

}  // namespace vek::vorn
