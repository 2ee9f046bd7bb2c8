#include <algorithm>
#include <utility>

#include "hw/vorn/vorn_groups.h"

namespace vek::vorn {

using hw::CommandBuffer;
using hw::PeerRegisterList;
using hw::SurfaceAddressRef;

namespace {

using pm4::Opcode;

/// Room behind the thresholds for the closing writes and any one group of ordinary size.
constexpr CommandBuffer::HeadRoom kHeadRoom{.dwords = 4640 / 4, .relocations = 64};
/// What attaching writes at most: the state image of the widest family.
constexpr uint32_t kAttachDwords = 4352 / 4;
constexpr uint32_t kWideDepthUnitA = 0xC3800;

template <bool Wide>
void InitCommandBuffer(CommandBuffer& buffer, const hw::CommandStorage& storage) {
  buffer.reset(storage, kHeadRoom, false);
  if (!buffer.carried.set) buffer.carried = {.set = true, .words = {Wide ? kWideDepthUnitA : 0, 0}};
}

/// The device's defaults and the depth unit's carried values start every stream. They come with the first attach,
/// which is the first time that the device is at hand.
void EmitPrologue(PacketWriter& out) {
  const LayerContext& context = out.context();
  out.buffer().put(context.device.defaults);
  out.write(reg::kDepthCacheControl, reg::depth_cache::kFlushAndFree);
  out.write(reg::kDepthUnitA, context.depthUnit[0]);
  out.write(reg::kDepthUnitB, context.depthUnit[1]);
}

/// What ends a stream; families 9-12 and 14 wait for the 2D engine where the others flush a cache.
template <bool Wide>
hw::CommandBufferUsage CloseCommandBuffer(CommandBuffer& buffer) {
  using namespace reg;
  const uint32_t fifth[] = {pm4::RegisterHeader(Wide ? kTwoDWaitControl : kCacheControl), Wide ? 0u : 1u};
  const uint32_t writes[][2] = {{kDepthCacheControl, depth_cache::kFlush},
                                {kColorCacheControl, color_cache::kFlush},
                                {kResolveControl, 0},
                                {kWaitUntil, wait_until::kThreeDIdle}};
  const uint32_t after[][2] = {
      {kWaitUntil, wait_until::kTwoDIdle}, {kPixelProgramControl, 0}, {kColorRegister4BE4, 0}, {kColorUnitMode, 0}};
  // The closing writes go into the head-room: a flush from here would close the stream again.
  buffer.openGroup();
  if (buffer.position() != nullptr) {
    const auto put = [&](uint32_t address, uint32_t value) {
      buffer.put(pm4::RegisterHeader(address));
      buffer.put(value);
    };
    for (const auto& [address, value] : writes) put(address, value);
    buffer.put(fifth);
    for (const auto& [address, value] : after) put(address, value);
  }
  buffer.closeGroupInPlace();
  return buffer.takeUsage();
}

void AttachCommandBuffer(LayerContext& context, CommandBuffer& buffer, hw::FlushCallback flush,
                         const SurfaceAddressRef&) {
  buffer.attach(flush);
  context.commandBuffer = &buffer;
  context.depthUnit = buffer.carried.words;
  const bool fresh = buffer.written().empty();
  PacketWriter out(context);
  out.reserve(kAttachDwords + context.device.defaults.size());
  if (fresh) EmitPrologue(out);
  out.buffer().put(context.imagePackets());
}

uint64_t DetachCommandBuffer(LayerContext& context) {
  CommandBuffer* const buffer = std::exchange(context.commandBuffer, nullptr);
  if (buffer == nullptr) return 0;
  buffer->carried.words = context.depthUnit;
  buffer->detach();
  return 0;
}

void ArmSubmitRange(LayerContext& context, hw::RangeCallback callback) { context.commandBuffer->armRange(callback); }

void FireSubmitRange(LayerContext& context) { context.commandBuffer->fireRange(); }

void ReserveCommandSpace(LayerContext& context, uint32_t dwords) { PacketWriter(context).reserve(dwords); }

void EmitMaskedDwords(LayerContext& context, std::span<const uint32_t> dwords) {
  while (!dwords.empty()) {
    const size_t run = hw::WholePacketRun(dwords, pm4::DataDwordsOf);
    PacketWriter out(context);
    out.reserve(run + 2);
    out.select(static_cast<uint32_t>(run));
    out.buffer().put(dwords.first(run));
    dwords = dwords.subspan(run);
  }
}

void EmitIndirectBufferCall(LayerContext& context, const SurfaceAddressRef& memory, uint32_t dwords) {
  PacketWriter out(context);
  out.select(3);
  out.write(reg::kIndirectCallAddress, {hw::Low32(memory.gpuAddress()), dwords});
}

void FillCommandFiller(std::span<uint32_t> dwords) { std::fill(dwords.begin(), dwords.end(), pm4::kFiller); }

uint32_t SetSelectMask(LayerContext& context, uint32_t mask) { return std::exchange(context.selectMask, mask); }

/// Writes 2 to the memory once the GPUs of the mask get there.
void EmitMemoryWrite(LayerContext& context, uint32_t gpuMask, const SurfaceAddressRef& memory) {
  PacketWriter out(context);
  if (context.overrideBlock().skipWaits()) return;
  out.select(gpuMask, 3);
  const uint32_t* data = out.packet(Opcode::MemoryWrite, {hw::Low32(memory.gpuAddress()), 2});
  out.relocate(hw::Relocation(memory, RelocationKind::CopyDestination, data[0]), data);
}

/// Has the 2D engine paint the signal word at the memory: 1 once the work before it is done, or 0 to rearm it.
void EmitQueryWrite(LayerContext& context, uint32_t gpuMask, const SurfaceAddressRef& memory, uint32_t mode) {
  using namespace reg;
  PacketWriter out(context);
  if (context.overrideBlock().skipWaits()) return;
  out.reserve(40, 1);
  for (int i = 0; i < 3; ++i) out.write(kColorCacheControl, color_cache::kFlushAndFree);
  out.write(kTwoDControl, two_d::kPaintSignal);
  out.write(kTwoDDestinationPitch, 16);
  out.write(kTwoDDestinationTiling, 0);
  const auto masked = [&](uint32_t address, uint32_t value) {
    out.select(gpuMask, 2);
    return out.write(address, value);
  };
  const uint64_t address = memory.gpuAddress();
  const uint32_t* place = masked(kTwoDDestinationOffset, hw::Low32(address) & ~15u);
  out.relocate(hw::Relocation(memory, RelocationKind::CopyDestination, *place, 0, true), place);
  masked(kTwoDFillSize, hw::Low32(memory.offset) >> 2 & 3);
  masked(kTwoDFillControl, 0x10002);
  masked(kSignalPaint, mode == 1 ? 1 : 0);
  masked(kSignalPaint, 2);
  out.write(kWaitUntil, 0x4000);
  out.write(kCacheControl, 5);
  out.write(kTwoDWaitControl, 0);
}

/// The register writes that the kernel gave for one GPU of a linked set, after the switch that lets them through.
void EmitUnitRegisterList(LayerContext& context, uint32_t gpuMask, uint32_t table) {
  PacketWriter out(context);
  if (context.overrideBlock().skipWaits()) return;
  const PeerRegisterList& list = context.device.adapter.peerLists[table == 1][(gpuMask & 1) == 0];
  out.reserve(4 + 4 * PeerRegisterList::kMaxPairs);
  out.select(gpuMask, 2);
  out.write(reg::kUnitListEnable, 1);
  for (uint32_t i = 0; i < std::min(list.pairCount, PeerRegisterList::kMaxPairs); ++i) {
    out.select(gpuMask, 2);
    out.buffer().put(std::span(list.dwords).subspan(2 * i, 2));
  }
}

void EmitVertexFlush(LayerContext& context) { PacketWriter(context).write(reg::kVertexFlushControl, 4); }

/// The lines that the next wait for the blank keeps clear of, as the cache flush writes them.
void EmitScanWindow(LayerContext& context, const hw::HwRect& area, uint32_t) {
  context.scanWindow = {.top = static_cast<uint32_t>(std::max(area.y, 0)),
                        .lines = static_cast<uint32_t>(std::max(area.height, 0))};
}

}  // namespace

void InstallCommandStreamEntries(const Device& device, hw::SyncEntries& entries) {
  if (device.traits.wideStream) {
    entries.initCommandBuffer = hw::Bind<InitCommandBuffer<true>>;
    entries.closeCommandBuffer = hw::Bind<CloseCommandBuffer<true>>;
  } else {
    entries.initCommandBuffer = hw::Bind<InitCommandBuffer<false>>;
    entries.closeCommandBuffer = hw::Bind<CloseCommandBuffer<false>>;
  }
  entries.attachCommandBuffer = hw::Bind<AttachCommandBuffer>;
  entries.detachCommandBuffer = hw::Bind<DetachCommandBuffer>;
  entries.armSubmitRange = hw::Bind<ArmSubmitRange>;
  entries.fireSubmitRange = hw::Bind<FireSubmitRange>;
  entries.reserveCommandSpace = hw::Bind<ReserveCommandSpace>;
  entries.emitPredicatedDwords = hw::Bind<EmitMaskedDwords>;
  entries.emitIndirectBufferCall = hw::Bind<EmitIndirectBufferCall>;
  entries.fillCommandFiller = hw::Bind<FillCommandFiller>;
  entries.setDeviceMask = hw::Bind<SetSelectMask>;
  entries.emitWaitForSignal = hw::Bind<EmitMemoryWrite>;
  entries.emitEndOfPipeSignal = hw::Bind<EmitQueryWrite>;
  entries.emitPerGpuRegisterPairs = hw::Bind<EmitUnitRegisterList>;
  entries.emitStateSwitchFlush = hw::Bind<EmitVertexFlush>;
  entries.emitScanWindow = hw::Bind<EmitScanWindow>;
}

}  // namespace vek::vorn
