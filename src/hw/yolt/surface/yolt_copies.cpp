/*
 * Emits memory and surface copies for two engines and fills in the entries through which they are
 * called. Copies by the command processor go through the packet writer and mark a copy as pending,
 * while DMA copies go into a separate command buffer that must already exist. Linear copies are
 * cut into chunks by one helper, so that none exceeds its packet's count limit. Tiled copies are
 * cut by rows instead, and both directions share one routine.
 */
#include <algorithm>

#include "hw/yolt/yolt_groups.h"

namespace vek::yolt {

using hw::SurfaceAddressRef;
using hw::SurfaceDescription;

namespace {

namespace dma = pm4::dma;

constexpr uint32_t kSourceSlot = 4;
constexpr uint32_t kDestinationSlot = 5;
constexpr uint32_t kMaxDwordCopyBytes = 0x10000;

/// Calls `emit(source, destination, bytes)` for each chunk. Each is a packet group of its own, so that a long copy
/// can go on in the next buffer.
template <class Emit>
void ForEachChunk(uint64_t bytes, uint32_t maxChunk, SurfaceAddressRef source, SurfaceAddressRef destination,
                  Emit emit) {
  // Zero bytes emit nothing. The last chunk is whatever remains, so 0x18000 bytes with a limit of
  // 0x10000 give chunks of 0x10000 and 0x8000.
  for (uint64_t done = 0; done < bytes; done += maxChunk)
    emit(source.advanced(done), destination.advanced(done), hw::Low32(std::min<uint64_t>(bytes - done, maxChunk)));
}

RelocationEntry CopyRelocation(const SurfaceAddressRef& memory, uint32_t slot) {
  return hw::Relocation(memory, RelocationKind::Memory, hw::Low32(memory.gpuAddress()), slot, slot == kDestinationSlot);
}

void EmitCopyPacket(LayerContext& context, const SurfaceAddressRef& source, const SurfaceAddressRef& destination,
                    uint32_t sourceFlags, uint32_t control) {
  PacketWriter out(context);
  const uint64_t from = source.gpuAddress();
  const uint64_t to = destination.gpuAddress();
  // The predicate covers six dwords, the packet header and the five after it, and has to change
  // with the packet.
  out.predicate(6);
  const uint32_t* data = out.packet(
      pm4::Opcode::CpDma, {hw::Low32(from), hw::High32(from) | sourceFlags, hw::Low32(to), hw::High32(to), control});
  out.relocateAddress(CopyRelocation(source, kSourceSlot), data);
  out.relocateAddress(CopyRelocation(destination, kDestinationSlot), data + 2);
  context.sync.copyPending = true;
}

void EmitCopyRegisters(LayerContext& context, const SurfaceAddressRef& source, const SurfaceAddressRef& destination,
                       uint32_t control) {
  PacketWriter out(context);
  out.write(reg::kCopyHighAddresses, 0);
  // Only the next register write is predicated: its header, register offset and three values make
  // five dwords. The high addresses are written before the predicate, so they stay out of that
  // count.
  out.predicate(5);
  const uint32_t* values =
      out.write(reg::kCopySource, {hw::Low32(source.gpuAddress()), hw::Low32(destination.gpuAddress()), control});
  out.buffer().relocatePair(CopyRelocation(source, kSourceSlot), values, 0, values);
  out.buffer().relocatePair(CopyRelocation(destination, kDestinationSlot), values + 1, 0, values + 1);
  context.sync.copyPending = true;
}

void CopyMemoryCpDwords(LayerContext& context, uint64_t bytes, const SurfaceAddressRef& source,
                        const SurfaceAddressRef& destination) {
  ForEachChunk(bytes, kMaxDwordCopyBytes, source, destination, [&](const auto& from, const auto& to, uint32_t chunk) {
    EmitCopyPacket(context, from, to, pm4::cp_dma::kSync | pm4::cp_dma::kCountsDwords, chunk / 4);
  });
}

/// Writes one packet into the DMA engine's buffer; `addresses` say which of its dwords point where.
struct DmaAddress {
  uint32_t dword;
  const SurfaceAddressRef& memory;
  RelocationKind kind;
};

void EmitDmaPacket(LayerContext& context, std::initializer_list<uint32_t> dwords,
                   std::initializer_list<DmaAddress> addresses) {
  VEK_ASSERT(context.sync.dmaCommandBuffer != nullptr);
  hw::CommandBuffer& buffer = *context.sync.dmaCommandBuffer;
  hw::PacketGroup group(buffer);
  // Read after the group is opened, since that may move on to another buffer, and before the
  // dwords are put, so that index 0 is the packet's header.
  const uint32_t* packet = buffer.position();
  buffer.putBytes(dwords.begin(), dwords.size());
  for (const DmaAddress& at : addresses)
    buffer.relocate(hw::Relocation(at.memory, at.kind, hw::Low32(at.memory.offset), 0, true), packet + at.dword);
}

void DmaCopyLinear(LayerContext& context, uint64_t bytes, const SurfaceAddressRef& source,
                   const SurfaceAddressRef& destination) {
  // The packet counts dwords, so the size is rounded down first: a copy of 10 bytes moves 8, and
  // one of 3 bytes emits nothing.
  ForEachChunk(AlignDown(bytes, 4), 4 * dma::kMaxCopyDwords, source, destination,
               [&](const SurfaceAddressRef& from, const SurfaceAddressRef& to, uint32_t chunk) {
                 // The destination comes before the source here, unlike in the command processor's
                 // packet, and the relocation indices follow that order.
                 EmitDmaPacket(context,
                               {dma::Header(dma::Command::Copy, chunk / 4), hw::Low32(to.gpuAddress()),
                                hw::Low32(from.gpuAddress()), 0},
                               {{1, to, RelocationKind::DmaDestination}, {2, from, RelocationKind::DmaSource}});
               });
}

void DmaCopyTiled(LayerContext& context, const SurfaceDescription& tiled, const SurfaceDescription& linear,
                  bool toTiled) {
  using namespace dma::tiled_copy;
  const hw::SurfaceLevelRecord& level = tiled.levels[0];
  const uint32_t elementBytes = GetSurfaceFormatInfo(tiled.format).bytesPerElement();
  const uint32_t rowDwords = level.pitch * elementBytes / 4;
  VEK_ASSERT(elementBytes >= 4);
  if (rowDwords == 0) return;

  const hw::SurfaceLevelRecord& rows = linear.levels[0];
  // Rows share a packet only if the linear surface has no padding between them; otherwise each row
  // needs a start address of its own. A packet takes at least one row.
  const uint32_t rowsPerPacket = rows.pitch == rows.unpaddedWidth ? std::max(1u, dma::kMaxCopyDwords / rowDwords) : 1;
  // These size fields hold one less than the value, and the pitch counts in tiles of 8 elements:
  // 256 is stored as 31. A pitch below 8 would wrap around.
  const uint32_t control = ToTiled::encode(toTiled) | dma::tiled_copy::ArrayMode::encode(level.tiling.arrayMode) |
                           Log2ElementBytes::encode(FloorLog2(elementBytes)) | HeightMinus1::encode(level.height - 1) |
                           PitchTilesMinus1::encode(level.pitch / 8 - 1);
  for (uint32_t row = 0; row < level.height; row += rowsPerPacket) {
    const SurfaceAddressRef line = linear.memory.advanced(uint64_t{row} * rows.pitch * elementBytes);
    const uint32_t dwords = std::min(rowsPerPacket, level.height - row) * rowDwords;
    // The swizzle is kept in bytes but the address in units of 256, so the swizzle is shifted down
    // before the two are combined. A slice of 256 by 256 elements has 65536 / 64 = 1024 tiles,
    // stored as 1023.
    EmitDmaPacket(
        context,
        {dma::Header(dma::Command::Copy, dma::kTiled | dwords), tiled.memory.in256Bytes() | level.swizzle[0] >> 8,
         control, SliceTilesMinus1::encode(level.pitch * level.height / 64 - 1),
         RowLength::encode(toTiled ? level.pitch : rowDwords) | FirstRow::encode(row), hw::Low32(line.gpuAddress()), 0},
        {{1, tiled.memory, RelocationKind::DmaTiled}, {5, line, RelocationKind::DmaLinear}});
  }
}

void DmaCopyTiledToLinear(LayerContext& context, const SurfaceDescription& tiled, const SurfaceDescription& linear) {
  DmaCopyTiled(context, tiled, linear, false);
}

void DmaCopyLinearToTiled(LayerContext& context, const SurfaceDescription& linear, const SurfaceDescription& tiled) {
  DmaCopyTiled(context, tiled, linear, true);
}

}  // namespace

// Chunks are cut at the count mask, so a chunk's size never spills into the control bits it is
// combined with. Late chips take a packet, the others register writes.
void CopyMemoryCp(LayerContext& context, uint64_t bytes, const SurfaceAddressRef& source,
                  const SurfaceAddressRef& destination) {
  ForEachChunk(bytes, pm4::cp_dma::kCountMask, source, destination,
               [&](const auto& from, const auto& to, uint32_t chunk) {
                 if (context.traits.late)
                   EmitCopyPacket(context, from, to, pm4::cp_dma::kSync, pm4::cp_dma::kByteControl | chunk);
                 else
                   EmitCopyRegisters(context, from, to, pm4::cp_dma::kByteControl | chunk);
               });
}

void InstallCopyEntries(const Device& device, hw::SurfaceEntries& entries) {
  entries.copyMemoryCp = hw::Bind<CopyMemoryCp>;
  // Below capability level 3 this entry keeps whatever the table already held.
  if (device.adapter.capabilityLevel >= 3) entries.copyMemoryCpDwords = hw::Bind<CopyMemoryCpDwords>;
  entries.dmaCopyLinear = hw::Bind<DmaCopyLinear>;
  entries.dmaCopyTiledToLinear = hw::Bind<DmaCopyTiledToLinear>;
  entries.dmaCopyLinearToTiled = hw::Bind<DmaCopyLinearToTiled>;
}

}  // namespace vek::yolt
