/*
 * Turns a set of sync flags into the packets that flush caches, wait for copies and hold the 3D
 * and DMA engines for each other. `EmitCacheFlush` runs the steps in a fixed order: caches, sync
 * draw, copy check, engines, then waits for idle, blank or flip. A step whose flags are absent
 * writes nothing, and the chip's `FlushTraits` choose between a flush event and the coherency
 * registers. The copy check and the engine waits use places in the context's sync block. The
 * display entries flush first and then write flip mode and scan-out addresses.
 */
#include <utility>

#include "hw/chip/program_record.h"
#include "hw/yolt/yolt_groups.h"

namespace vek::yolt {

using hw::SurfaceAddressRef;

namespace {

using pm4::Opcode;
using namespace hw::sync_flags;

/// The bits of `reg::kCoherencyControl`.
namespace coherency {
constexpr uint32_t kColorTargets = 0x02003FC0;
constexpr uint32_t kWholeCache = 1u << 20;
constexpr uint32_t kTextures = 1u << 23;
constexpr uint32_t kVertices = 1u << 24;
constexpr uint32_t kShaderCode = 1u << 27;
constexpr uint32_t kShaderExports = 1u << 28;
constexpr uint32_t kBusy = 0x80000000;  ///< In the status register.
}  // namespace coherency

/// The flags that make the flush event necessary.
uint32_t EventFlags(const FlushTraits& traits) { return kDepthTargets | (traits.eventOnColor ? kColorTargets : 0); }

// A result of 0 means that no coherency packet is needed. A copy check counts as textures,
// vertices and shader code at once, as copied memory may hold any of these.
uint32_t CoherencyWord(uint32_t flags, const FlushTraits& traits) {
  uint32_t word = 0;
  if (flags & (kTextures | kCopyCheck)) word |= coherency::kTextures;
  if (flags & (kVertices | kCopyCheck))
    word |= coherency::kVertices | (traits.verticesThroughTextureCache ? coherency::kTextures : 0);
  if (flags & (kShaderCode | kCopyCheck)) word |= coherency::kShaderCode;
  // Added before exports and colour are looked at, so those two alone do not bring in the
  // whole-cache bit. Textures alone give 0x00900000.
  if (word != 0) word |= coherency::kWholeCache;
  if (flags & kShaderExports) word |= coherency::kShaderExports;
  // Colour is handled here only if the flush event is not sent. With `eventOnColor` off, colour
  // alone gives 0x02003FC0, but colour with depth gives 0 because the event covers both.
  if ((flags & kColorTargets) && !(flags & EventFlags(traits))) word |= coherency::kColorTargets;
  return word;
}

void FlushCaches(PacketWriter& out, uint32_t flags, const FlushTraits& traits) {
  if (flags & EventFlags(traits)) out.event(pm4::Event::FlushAndInvalidate);
  const uint32_t word = CoherencyWord(flags, traits);
  if (word == 0) return;
  out.write(reg::kCoherencyControl, {word, 0xFFFFFFFF, 0});
  // Without the memory bit the wait polls a register. The mask leaves only the busy bit, so it
  // ends when that bit reads 0.
  out.packet(Opcode::WaitRegMem,
             {pm4::wait::kEqual, reg::kCoherencyStatus, 0, 0, coherency::kBusy, pm4::wait::kPollInterval});
}

/// One triangle without area, tested late.
void EmitSyncDraw(LayerContext& context, PacketWriter& out) {
  // Taken by value, so that the same word can be put back after the draw whatever the first call
  // does to the context.
  const uint32_t shaderControl = context.pixelProgram.shaderControl;
  EmitShaderControl(context, shaderControl & ~pixel_shader_control::DepthOrder::kMask);
  out.write(reg::kPrimitiveType, ToUnderlying(reg::Primitive::Triangles));
  out.packet(Opcode::IndexType, {1});
  out.packet(Opcode::NumInstances, {1});
  // Three indices, one dword each and all 0, name the same vertex three times, which is why the
  // triangle has no area.
  out.packet(Opcode::DrawIndexImmediate, {3, pm4::kInitiatorImmediate, 0, 0, 0});
  EmitShaderControl(context, shaderControl);
}

/// Copies run beside the stream but in order: once a copy of the marker has landed, so have all before it.
void EmitCopyCheck(LayerContext& context, PacketWriter& out) {
  // A reference, so moving the offset below moves the context's own block on to the next slot.
  SurfaceAddressRef& slot = context.sync.block;
  if (slot.present()) {
    // The check has to run on every GPU whatever the current mask is; the caller's mask is
    // restored at the end.
    const uint32_t deviceMask = std::exchange(context.deviceMask, kAllGpus);
    CopyMemoryCp(context, 4, slot.at(sync_block::kMarker), slot);
    EmitWaitForMemory(out, slot, pm4::wait::kGreaterOrEqual | pm4::wait::kStallPrefetch, 0xFFFFFFFF);
    // The slot is cleared and the zero waited for, so that a later check that comes round to it
    // cannot be satisfied by the old marker.
    EmitMemoryWrite(out, slot, 0);
    EmitWaitForMemory(out, slot, pm4::wait::kEqual, 0);
    // The remainder keeps the offset below the marker and wraps it to 0 there, so the slots form a
    // ring.
    slot.offset = (slot.offset + sync_block::kSlotBytes) % sync_block::kMarker;
    context.deviceMask = deviceMask;
  }
  context.sync.copyPending = false;
}

void EmitSemaphore(PacketWriter& out, const SurfaceAddressRef& memory, uint32_t operation) {
  const uint64_t address = memory.gpuAddress();
  const uint32_t* data =
      out.packet(Opcode::MemSemaphore, {hw::Low32(address), (hw::High32(address) & 0xFF) | operation});
  out.relocateOffset(memory, RelocationKind::Semaphore, data, operation);
}

// Reserves nothing itself: the caller has to have made room for three dwords and one relocation.
void EmitDmaSemaphore(hw::CommandBuffer& dma, const SurfaceAddressRef& memory, uint32_t operation) {
  const uint32_t* packet = dma.position();
  for (uint32_t dword : {pm4::dma::Header(pm4::dma::Command::Semaphore, operation), hw::Low32(memory.gpuAddress()), 0u})
    dma.put(dword);
  dma.relocate(hw::Relocation(memory, RelocationKind::DmaSync, hw::Low32(memory.offset), 0, true), packet + 1);
}

void SynchroniseEngines(LayerContext& context, PacketWriter& out, uint32_t flags) {
  hw::CommandBuffer& dma = *context.sync.dmaCommandBuffer;
  // Both halves of a wait have to go in one submission.
  hw::PacketGroup group(dma);
  // The larger case is a fence of four dwords and a semaphore of three, 7 in all, with one
  // relocation each.
  dma.reserve(8, 2);
  if (flags & k3dWaitsForDma) {
    const SurfaceAddressRef place = context.sync.block.at(sync_block::k3dWaitsForDma);
    if (context.overrideBlock().dmaSemaphores()) {
      EmitDmaSemaphore(dma, place, pm4::dma::kSignal);
      EmitSemaphore(out, place, pm4::kSemaphoreWait);
    } else {
      // Raised before use, so a counter at 0 gives fence 1. The wait accepts greater values, so a
      // later fence that has already landed satisfies it too.
      const uint32_t fence = ++*context.sync.dmaFenceCounter;
      EmitDmaFence(dma, place, fence);
      EmitWaitForMemory(out, place, pm4::wait::kGreaterOrEqual | pm4::wait::kStallPrefetch, fence);
    }
  }
  // The opposite direction has no fence variant: the 3D engine signals and the DMA engine waits,
  // whatever the override says.
  if (flags & kDmaWaitsFor3d) {
    const SurfaceAddressRef place = context.sync.block.at(sync_block::kDmaWaitsFor3d);
    EmitSemaphore(out, place, pm4::kSemaphoreSignal);
    EmitDmaSemaphore(dma, place, 0);
  }
}

void EmitWaitUntil(PacketWriter& out, uint32_t flags, const FlushTraits& traits) {
  const bool idle = (flags & (EventFlags(traits) | kDisplayBlank)) != 0;
  // A flip without a reason to idle still writes the register, but with 0.
  if (idle || (flags & kFlipPending)) out.write(reg::kWaitUntil, idle ? reg::kWaitUntilIdle : 0);
  if (flags & kDisplayBlank) {
    out.write(reg::kPollMask, 0x10);
    out.write(reg::kPollReference, 0x10);
    out.write(reg::kPollControl, 0x1827);
  }
  // Both waits use the same three registers, so the blank sequence is finished before this one
  // starts. In each, mask and reference are in place before control is written.
  if (flags & kFlipPending) {
    out.writeDirect(reg::kPollMask, 4);
    out.writeDirect(reg::kPollReference, 4);
    out.writeDirect(reg::kPollControl, 0x31851);
  }
}

void EmitCacheFlushSync(LayerContext& context, uint32_t flags) { EmitCacheFlush(context, flags, context.traits.flush); }

void EmitScanOutAddress(PacketWriter& out, const SurfaceAddressRef& memory, uint32_t lowRegister) {
  hw::MarkedBlock block(out, pm4::PatchMarker::DisplayAddress, 0);
  const uint64_t address = memory.gpuAddress();
  // Covers the two register writes below, two dwords each.
  out.predicate(4);
  const uint32_t* high = out.writeDirect(lowRegister + 1, hw::High32(address) & 0xFF);
  const uint32_t* low = out.writeDirect(lowRegister, hw::Low32(address));
  // The address is split over two packets, so one relocation has to know both places and both
  // values.
  out.buffer().relocatePair(hw::Relocation(memory, RelocationKind::Memory, *low), low, *high, high);
}

// The overlay variant leaves the flip mode alone. A null surface ends the work after the flush and
// the flip mode, without a new address.
template <bool Overlay>
void EmitDisplayAddress(LayerContext& context, const hw::SurfaceDescription* surface, uint32_t displays,
                        uint32_t mode) {
  PacketWriter out(context);
  EmitCacheFlush(context, kWaitIdle | 1, context.traits.closingFlush);
  displays &= 3;
  if (!Overlay) {
    // One write of two dwords per display: a mask of 3 gives 4.
    out.predicate(2 * std::popcount(displays));
    for (unsigned display : SetBits(displays))
      out.writeDirect(reg::kDisplayFlipAtOnce + display * reg::kDisplayStride, mode != 1);
  }
  if (surface == nullptr) return;
  for (unsigned display : SetBits(displays)) {
    EmitScanOutAddress(out, surface->memory,
                       (Overlay ? reg::kOverlayAddressLow : reg::kDisplayAddressLow) + display * reg::kDisplayStride);
  }
}

}  // namespace

void EmitCacheFlush(LayerContext& context, uint32_t flags, const FlushTraits& traits) {
  PacketWriter out(context);
  // A caller's copy-check flag is not taken at its word: it is set again only if a copy is pending
  // or the check is forced, so a plain request costs nothing when no copy is outstanding.
  flags &= ~kCopyCheck;
  if (context.sync.copyPending || (flags & kForceCopyCheck)) flags |= kCopyCheck;

  FlushCaches(out, flags, traits);
  // The comparison holds only if a depth change is asked for and no flag calls for the flush
  // event. When the event is sent, the draw is left out.
  if (traits.syncDraw && (flags & (kDepthChange | EventFlags(traits))) == kDepthChange) EmitSyncDraw(context, out);
  if (flags & kCopyCheck) EmitCopyCheck(context, out);
  // Without an attached DMA buffer the engine flags are ignored.
  if ((flags & (k3dWaitsForDma | kDmaWaitsFor3d)) && context.sync.dmaCommandBuffer != nullptr)
    SynchroniseEngines(context, out, flags);
  EmitWaitUntil(out, flags, traits);
}

void InstallCacheFlushEntries(hw::SyncEntries& entries) {
  entries.emitCacheFlushSync = hw::Bind<EmitCacheFlushSync>;
  entries.emitDisplayAddressA = hw::Bind<EmitDisplayAddress<false>>;
  entries.emitDisplayAddressB = hw::Bind<EmitDisplayAddress<true>>;
}

}  // namespace vek::yolt
