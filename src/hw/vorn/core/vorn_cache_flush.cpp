#include "hw/vorn/vorn_groups.h"

namespace vek::vorn {

using hw::SurfaceDescription;

namespace {

using vek::pm4::PatchMarker;

constexpr bool Has(uint32_t flags, uint32_t bit) { return (flags & 1u << bit) != 0; }

/// The idle and wait bits of `reg::kWaitUntil` that a flush asks for.
uint32_t WaitBits(uint32_t flags) {
  uint32_t bits = 0;
  if (Has(flags, 0) || Has(flags, 2) || Has(flags, 7)) bits |= reg::wait_until::kThreeDIdle;
  if (Has(flags, 5) || Has(flags, 7)) bits |= reg::wait_until::kTwoDIdle;
  if (Has(flags, 10)) bits |= reg::wait_until::kCopyDone;
  return bits;
}

/// Keeps the display's scan away from the lines that are being presented, then waits for its blank. The window is
/// presented on the first display.
void EmitScanWindowWait(PacketWriter& out, const LayerContext& context) {
  const ScanWindow& window = context.scanWindow;
  if (context.traits.wideStream)
    out.write(reg::kWideScanWindow1,
              (((window.top + window.lines) << 16) & 0x3FFF0000) | (window.top & 0x3FFF) | 0x80000000);
  else
    out.write(reg::kScanWindow1, ((window.top + window.lines) & 0xFFF) << 16 | (window.top & 0xFFF) | 0x8000);
  out.write(reg::kWaitUntil, reg::wait_until::kDisplayBlank | reg::wait_until::kScanWindow);
}

/// The address that the display registers take, or nothing for a surface that lies too far from the memory base.
std::optional<uint32_t> DisplayOffset(const LayerContext& context, const SurfaceDescription& surface, bool masked) {
  const uint64_t offset = surface.memory.gpuAddress() - context.memoryBase;
  if (!masked) return hw::Low32(offset);
  if (offset > reg::kDisplayAddressMask) return std::nullopt;
  return hw::Low32(offset) | reg::kDisplayAddressValid;
}

/// One display register inside a block that the patch may skip, under the context's mask.
void EmitDisplayWrite(PacketWriter& out, uint32_t address, uint32_t value, const hw::SurfaceAddressRef* memory) {
  hw::MarkedBlock block(out, PatchMarker::DisplayAddress, 0);
  const uint32_t* place = out.writeSelected(address, value);
  if (memory != nullptr) out.relocate(hw::Relocation(*memory, RelocationKind::Memory, value), place);
}

constexpr uint32_t kBeforeWideFlip = 0x121;

/// Flips the displays of `units` (bit 0 the first, bit 1 the second); `mode` 1 waits for the blank.
void EmitFlip(LayerContext& context, const SurfaceDescription* surface, uint32_t units, uint32_t mode) {
  using namespace reg;
  PacketWriter out(context);
  out.reserve(64, 4);
  out.writeSelected(kDepthCacheControl, depth_cache::kFlush);
  out.writeSelected(kColorCacheControl, color_cache::kFlush);
  out.writeSelected(kWaitUntil, wait_until::kThreeDIdle | (units & 2 ? 0x80000000 : 0));
  if (surface == nullptr) return;
  // The registers keep 28 bits above the memory base: a surface beyond them cannot be shown.
  const std::optional<uint32_t> address = DisplayOffset(context, *surface, true);
  if (!address) return;
  for (uint32_t unit = 0; unit < 2; ++unit)
    if (units & 1u << unit)
      EmitDisplayWrite(out, unit == 0 ? kDisplayAddress1 : kDisplayAddress2, *address, &surface->memory);
  const hw::TileModeWord tiling = surface->levels[0].tiling;
  uint32_t control = display_control::kEnable;
  display_control::SecondTiling::set(control, tiling.micro != 0);
  display_control::FirstTiling::set(control, tiling.macro != 0);
  display_control::AtOnce::set(control, mode == 0);
  display_control::AtBlank::set(control, (mode & 1) != 0);
  // The control word holds no address, so it has no relocation.
  for (uint32_t unit = 0; unit < 2; ++unit)
    if (units & 1u << unit) EmitDisplayWrite(out, unit == 0 ? kDisplayControl1 : kDisplayControl2, control, nullptr);
}

void EmitFlipAddressOnly(PacketWriter& out, const SurfaceDescription& surface, uint32_t units) {
  const uint32_t address = *DisplayOffset(out.context(), surface, false);
  for (uint32_t unit = 0; unit < 2; ++unit)
    if (units & 1u << unit)
      EmitDisplayWrite(out, unit == 0 ? reg::kDisplayFlipAddress1 : reg::kDisplayFlipAddress2, address,
                       &surface.memory);
}

void EmitFlipAddress(LayerContext& context, const SurfaceDescription* surface, uint32_t units, uint32_t) {
  if (surface == nullptr) return;
  PacketWriter out(context);
  out.reserve(32, 2);
  EmitFlipAddressOnly(out, *surface, units);
}

void EmitFlipWide(LayerContext& context, const SurfaceDescription* surface, uint32_t units, uint32_t mode) {
  PacketWriter out(context);
  out.reserve(96, 2);
  EmitCacheFlush(context, kBeforeWideFlip);
  for (uint32_t unit = 0; unit < 2; ++unit)
    if (units & 1u << unit)
      out.writeSelected(unit == 0 ? reg::kWideDisplayUpdateAtOnce1 : reg::kWideDisplayUpdateAtOnce2, mode != 1);
  if (surface == nullptr) return;
  const uint32_t address = *DisplayOffset(context, *surface, false);
  for (uint32_t unit = 0; unit < 2; ++unit)
    if (units & 1u << unit)
      EmitDisplayWrite(out, unit == 0 ? reg::kWideDisplayAddress1 : reg::kWideDisplayAddress2, address,
                       &surface->memory);
}

void EmitFlipAddressWide(LayerContext& context, const SurfaceDescription* surface, uint32_t units, uint32_t) {
  PacketWriter out(context);
  out.reserve(96, 2);
  EmitCacheFlush(context, kBeforeWideFlip);
  if (surface != nullptr) EmitFlipAddressOnly(out, *surface, units);
}

}  // namespace

void EmitCacheFlush(LayerContext& context, uint32_t flags) {
  using namespace reg;
  PacketWriter out(context);
  out.reserve(96);
  if (Has(flags, 0)) out.write(kColorCacheControl, Has(flags, 1) ? color_cache::kFlushAndFree : color_cache::kFlush);
  if (Has(flags, 2)) out.write(kDepthCacheControl, Has(flags, 3) ? depth_cache::kFlushAndFree : depth_cache::kFlush);
  if (Has(flags, 4)) out.write(kFloatPoint, 0);
  if (Has(flags, 5)) {
    if (context.traits.wideStream)
      out.write(kTwoDWaitControl, 0);
    else
      out.write(kCacheControl, 5);
  }
  if (Has(flags, 8)) {
    out.write(kWaitUntil, WaitBits(flags));
    if (Has(flags, 7)) EmitScanWindowWait(out, context);
    if (Has(flags, 16)) out.write(kWaitUntil, wait_until::kFlipDone);
  }
  if (Has(flags, 6)) {
    // Writes to the 2D engine's idle register that let it drain.
    constexpr uint32_t kDrainWrites = 72;
    out.buffer().put(pm4::RegisterHeader(kTwoDDestinationTiling, kDrainWrites, true));
    for (uint32_t i = 0; i < kDrainWrites; ++i) out.buffer().put(0);
  }
}

bool DisplayCannotReach(LayerContext& context, const SurfaceDescription& surface) {
  return !DisplayOffset(context, surface, true);
}

void InstallCacheFlushEntries(const Device& device, hw::SyncEntries& entries) {
  entries.emitCacheFlushSync = hw::Bind<EmitCacheFlush>;
  if (device.traits.wideStream) {
    entries.emitDisplayAddressA = hw::Bind<EmitFlipWide>;
    entries.emitDisplayAddressB = hw::Bind<EmitFlipAddressWide>;
  } else {
    entries.emitDisplayAddressA = hw::Bind<EmitFlip>;
    entries.emitDisplayAddressB = hw::Bind<EmitFlipAddress>;
    entries.displayCannotReach = hw::Bind<DisplayCannotReach>;
  }
}

}  // namespace vek::vorn
