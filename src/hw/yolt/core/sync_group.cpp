/*
 * Supplies the functions behind the synchronisation entries: setting up command buffers, tying
 * them to a context, and writing waits, signals and fences. Attaching a buffer stores it and its
 * sync block in the context and writes the starting state; detaching writes what must close the
 * stream and clears both again. The functions that record in between work on the buffer held by
 * the context. Packets that carry a memory address also record a relocation for it, whose position
 * has to match the packet's layout. The three memory helpers outside the unnamed namespace also
 * serve the cache flush.
 */
#include <algorithm>
#include <utility>

#include "hw/yolt/yolt_groups.h"

namespace vek::yolt {

using hw::CommandBuffer;
using hw::CommandStorage;
using hw::SurfaceAddressRef;

namespace {

using pm4::Opcode;

constexpr CommandBuffer::HeadRoom kMainHeadRoom{.relocations = 256};
constexpr uint32_t kStartOfBufferDwords = 640;

void InitCommandBufferWithStart(CommandBuffer& buffer, const CommandStorage& storage) {
  buffer.reset(storage, kMainHeadRoom, false);
  // Storage without dwords still resets the buffer but gets no start packet, as there is nowhere
  // to put one.
  if (storage.dwords.empty()) return;
  buffer.put(pm4::Header(Opcode::Start3dCmdbuf, 1));
  buffer.put(0);
}

void InitCommandBufferHighReloc(CommandBuffer& buffer, const CommandStorage& storage) {
  buffer.reset(storage, kMainHeadRoom, true);
}

void InitDmaCommandBuffer(CommandBuffer& buffer, const CommandStorage& storage) { buffer.reset(storage, {}, false); }

/// Writes and loads of the register spaces, and the shadow's control. Direct register writes are not among them: they
/// may start work.
bool SendsOnlyState(std::span<const uint32_t> dwords) {
  const auto isState = [](Opcode opcode) {
    return opcode == Opcode::Nop || opcode == Opcode::ContextControl ||
           std::ranges::any_of(pm4::kRegisterSpaces, [&](const pm4::RegisterSpace& space) {
             return opcode == space.set || opcode == space.load;
           });
  };
  // Steps from header to header, so a data dword is never taken for an opcode; the span has to
  // begin at a header. An empty span counts as state only.
  for (size_t at = 0; at < dwords.size(); at += 1 + pm4::DataDwordsOf(dwords[at])) {
    const pm4::PacketType type = pm4::TypeOf(dwords[at]);
    if (type == pm4::PacketType::Filler) continue;
    if (type != pm4::PacketType::Command || !isState(pm4::OpcodeOf(dwords[at]))) return false;
  }
  return true;
}

hw::CommandBufferUsage CloseCommandBuffer(CommandBuffer& buffer) { return buffer.takeUsage(); }

void AttachCommandBuffer(LayerContext& context, CommandBuffer& buffer, hw::FlushCallback flush,
                         const SurfaceAddressRef& syncBlock) {
  // The buffer and the context's fields are set before any packet is written, because the
  // start-of-buffer state is emitted through the context.
  buffer.attach(flush);
  context.commandBuffer = &buffer;
  context.sync.block = syncBlock;
  // A fresh stream has no copy of its own to wait for. The split is marked dirty and the index
  // base forgotten, so that nothing recorded in an earlier buffer is taken as still in force.
  context.sync.copyPending = false;
  context.gprSplit.dirty = true;
  context.lastIndexBase = 0;

  // The group and the reservation up front keep the starting state together in one buffer instead
  // of letting a flush split it.
  hw::PacketGroup group(buffer);
  buffer.reserve(kStartOfBufferDwords);
  EmitStartOfBufferState(context);
}

// Returns the offset the sync block has reached, which `EmitCopyCheck` moves on with each check.
// With no buffer attached it only reports that offset and leaves the context as it is.
uint64_t DetachCommandBuffer(LayerContext& context) {
  CommandBuffer* const buffer = context.commandBuffer;
  if (buffer == nullptr) return context.sync.block.offset;
  // What ends a stream goes into the head-room: a flush from here would detach and attach under our feet.
  buffer->openGroup();
  DisableShadowing(context);
  if (context.sync.copyPending) EmitCacheFlush(context, hw::sync_flags::kCopyCheck, context.traits.closingFlush);
  buffer->closeGroupInPlace();

  buffer->detach();
  context.commandBuffer = nullptr;
  // `exchange` empties the block but hands back the old one, so the offset is read from the value
  // before it was cleared.
  return std::exchange(context.sync.block, {}).offset;
}

// Each write covers eight bytes, hence the step of 8. The marker becomes all ones and the slots
// zero, so a slot that reads all ones can only have received a copy of the marker.
void InitSyncBlock(LayerContext& context) {
  const SurfaceAddressRef block = context.sync.block;
  for (uint32_t offset = 0; offset < sync_block::kBytes; offset += 8) {
    if (offset == sync_block::kMarker + 8) continue;
    PacketWriter out(context);
    EmitMemoryWrite(out, block.at(offset), offset == sync_block::kMarker ? 0xFFFFFFFF : 0);
  }
}

// Forgets the index base before the range begins, as attaching does.
void ArmSubmitRange(LayerContext& context, hw::RangeCallback callback) {
  context.lastIndexBase = 0;
  context.commandBuffer->armRange(callback);
}

void FireSubmitRange(LayerContext& context) { context.commandBuffer->fireRange(); }

void ReserveCommandSpace(LayerContext& context, uint32_t dwords) { PacketWriter(context).buffer().reserve(dwords); }

// Cuts the dwords into runs of whole packets, since a predicate covers a counted number of dwords
// and must not end inside a packet. Each run gets its own predicate, and the two extra dwords
// reserved make room for it. An empty span writes nothing.
void EmitPredicatedDwords(LayerContext& context, std::span<const uint32_t> dwords) {
  while (!dwords.empty()) {
    const size_t run = hw::WholePacketRun(dwords, pm4::DataDwordsOf);
    PacketWriter out(context);
    out.buffer().reserve(run + 2);
    out.predicate(static_cast<uint32_t>(run));
    out.buffer().put(dwords.first(run));
    // The copied packets may set an index base that the context knows nothing about, so the
    // remembered one is dropped.
    context.lastIndexBase = 0;
    dwords = dwords.subspan(run);
  }
}

void EmitIndirectBufferCall(LayerContext& context, const SurfaceAddressRef& memory, uint32_t dwords) {
  PacketWriter out(context);
  context.lastIndexBase = 0;
  // Four dwords are predicated: the header and the three below it. The length field has 20 bits,
  // so `dwords` must not exceed 1048575; higher bits are cut off.
  out.predicate(4);
  out.packet(Opcode::IndirectBuffer,
             {hw::Low32(memory.gpuAddress()) & ~3u, hw::High32(memory.gpuAddress()), dwords & 0xFFFFF});
}

void FillCommandFiller(std::span<uint32_t> dwords) { std::fill(dwords.begin(), dwords.end(), pm4::kFiller); }

uint32_t SetDeviceMask(LayerContext& context, uint32_t mask) { return std::exchange(context.deviceMask, mask); }

void SetMultiGpuAaMode(LayerContext& context, uint32_t mode) { context.samples.multiGpuAaMode = mode; }

void EmitWaitForSignal(LayerContext& context, uint32_t gpuMask, const SurfaceAddressRef& memory) {
  if (context.overrideBlock().skipWaits()) return;
  PacketWriter out(context);
  // The wait packet is a header and six data dwords, hence 7. It passes once the memory holds 1 or
  // more, the value that `EmitEndOfPipeSignal` writes in every mode but 1.
  out.predicate(gpuMask, 7);
  EmitWaitForMemory(out, memory, pm4::wait::kGreaterOrEqual | pm4::wait::kStallPrefetch, 1);
}

void EmitEndOfPipeSignal(LayerContext& context, uint32_t gpuMask, const SurfaceAddressRef& memory, uint32_t mode) {
  if (context.overrideBlock().skipWaits()) return;
  PacketWriter out(context);
  // Nine dwords: a header and five data dwords for the event, and three for the wait until idle.
  // The count has to follow any change to the packets below.
  out.predicate(gpuMask, 9);
  const uint64_t address = memory.gpuAddress();
  const uint32_t* data = out.packet(Opcode::EventWriteEop, {ToUnderlying(pm4::Event::EndOfPipe), hw::Low32(address),
                                                            hw::High32(address) | pm4::kEopWrite64, mode != 1, 0});
  // `data + 1` is the low half of the address. The flag that shares a dword with the high half is
  // passed along with the relocation.
  out.relocateOffset(memory, RelocationKind::EventWrite, data + 1, pm4::kEopWrite64);
  out.waitUntilIdle();
}

void EmitPerGpuRegisterPairs(LayerContext& context, uint32_t gpuMask, uint32_t table) {
  if (context.overrideBlock().skipWaits()) return;
  // The first index tells table 1 from all others; the second is 0 if the mask includes GPU 0 and
  // 1 if it does not.
  const hw::PeerRegisterList& list = context.device.adapter.peerLists[table == 1][(gpuMask & 1) == 0];
  // The count comes from the adapter record, so it is capped at what the list can hold. Each pair
  // takes two dwords: 3 pairs give 6.
  const uint32_t dwords = 2 * std::min(list.pairCount, hw::PeerRegisterList::kMaxPairs);
  PacketWriter out(context);
  out.predicate(gpuMask, dwords);
  out.buffer().putBytes(list.dwords.data(), dwords);
}

void AttachDmaCommandBuffer(LayerContext& context, CommandBuffer& buffer, hw::FlushCallback flush,
                            uint32_t* fenceCounter) {
  buffer.attach(flush);
  context.sync.dmaCommandBuffer = &buffer;
  // The counter stays the caller's and is only pointed to; `SynchroniseEngines` raises it for each
  // fence, so it has to outlive the attachment.
  context.sync.dmaFenceCounter = fenceCounter;
}

void DetachDmaCommandBuffer(LayerContext& context) {
  // The pointer is cleared first, so a second call does nothing. `EmitCacheFlush` tests this
  // pointer before it touches the DMA engine.
  if (CommandBuffer* buffer = std::exchange(context.sync.dmaCommandBuffer, nullptr)) buffer->detach();
}

}  // namespace

// The low four address bits are dropped, so the memory should be aligned to 16 bytes: a place at
// 0x1018 would be polled at 0x1010. All 32 bits are compared with the reference.
void EmitWaitForMemory(PacketWriter& out, const SurfaceAddressRef& memory, uint32_t function, uint32_t reference) {
  const uint64_t address = memory.gpuAddress();
  const uint32_t* data =
      out.packet(Opcode::WaitRegMem, {function | pm4::wait::kMemory, hw::Low32(address) & ~15u, hw::High32(address),
                                      reference, 0xFFFFFFFF, pm4::wait::kPollInterval});
  out.relocateOffset(memory, RelocationKind::MemoryWait, data + 1);
}

// The value goes out twice and fills eight bytes, so a neighbour four bytes on is overwritten too.
void EmitMemoryWrite(PacketWriter& out, const SurfaceAddressRef& memory, uint32_t value) {
  const uint64_t address = memory.gpuAddress();
  out.relocateOffset(memory, RelocationKind::MemoryWrite,
                     out.packet(Opcode::MemWrite, {hw::Low32(address), hw::High32(address), value, value}));
}

void EmitDmaFence(CommandBuffer& buffer, const SurfaceAddressRef& memory, uint32_t value) {
  hw::PacketGroup group(buffer);
  // Room for four dwords and one relocation is made before the position is taken, so that the
  // pointer refers to where the packet really goes.
  buffer.reserve(4, 1);
  const uint32_t* packet = buffer.position();
  for (uint32_t dword : {pm4::dma::Header(pm4::dma::Command::Fence), hw::Low32(memory.gpuAddress()), 0u, value})
    buffer.put(dword);
  buffer.relocate(hw::Relocation(memory, RelocationKind::DmaSync, hw::Low32(memory.offset), 0, true), packet + 1);
}

// Only the set-up of a command buffer depends on the chip here. The flush and display entries are
// filled in by `InstallCacheFlushEntries`.
void InstallSyncEntries(const Device& device, hw::SyncEntries& entries) {
  if (device.traits.late)
    entries.initCommandBuffer = hw::Bind<InitCommandBufferHighReloc>;
  else
    entries.initCommandBuffer = hw::Bind<InitCommandBufferWithStart>;
  entries.closeCommandBuffer = hw::Bind<CloseCommandBuffer>;
  entries.attachCommandBuffer = hw::Bind<AttachCommandBuffer>;
  entries.sendsOnlyState = hw::Bind<SendsOnlyState>;
  entries.detachCommandBuffer = hw::Bind<DetachCommandBuffer>;
  entries.initSyncBlock = hw::Bind<InitSyncBlock>;
  entries.armSubmitRange = hw::Bind<ArmSubmitRange>;
  entries.fireSubmitRange = hw::Bind<FireSubmitRange>;
  entries.reserveCommandSpace = hw::Bind<ReserveCommandSpace>;
  entries.emitPredicatedDwords = hw::Bind<EmitPredicatedDwords>;
  entries.emitIndirectBufferCall = hw::Bind<EmitIndirectBufferCall>;
  entries.fillCommandFiller = hw::Bind<FillCommandFiller>;
  entries.setDeviceMask = hw::Bind<SetDeviceMask>;
  entries.emitWaitForSignal = hw::Bind<EmitWaitForSignal>;
  entries.emitEndOfPipeSignal = hw::Bind<EmitEndOfPipeSignal>;
  entries.emitPerGpuRegisterPairs = hw::Bind<EmitPerGpuRegisterPairs>;
  entries.setMultiGpuAaMode = hw::Bind<SetMultiGpuAaMode>;
  entries.initDmaCommandBuffer = hw::Bind<InitDmaCommandBuffer>;
  entries.attachDmaCommandBuffer = hw::Bind<AttachDmaCommandBuffer>;
  entries.detachDmaCommandBuffer = hw::Bind<DetachDmaCommandBuffer>;
  entries.emitDmaFence = hw::Bind<EmitDmaFence>;
}

}  // namespace vek::yolt
