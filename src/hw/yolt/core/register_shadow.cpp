/*
 * Keeps a copy of the registers in memory, so that a command buffer can load its starting state
 * instead of sending it. SetShadowBuffer only records the memory; the first buffer to start with
 * one tells the command processor where it is and still sends the state image as packets. From
 * then on each start loads the image's ranges from the shadow, while EmitContextControl reloads a
 * fixed choice of other registers.
 */
#include "hw/yolt/yolt_groups.h"

namespace vek::yolt {
namespace {

using pm4::Space;

/// Every space but the boolean constants.
constexpr uint32_t kLoadMask = 0xF7;
constexpr uint32_t kShadowAll = pm4::kContextControlUpdate | kLoadMask;
// Offset 0 with count 0: a load packet with this pair gives the address but loads nothing.
constexpr uint32_t kNoRegisters[] = {0, 0};

/// Config registers come last: loading them waits for the pipeline.
constexpr Space kReloadOrder[] = {Space::Context,  Space::AluConstants,     Space::LoopConstants, Space::Resources,
                                  Space::Samplers, Space::ControlConstants, Space::Config};

/// Where the part of space number `space` begins; the spaces follow each other.
constexpr uint32_t ShadowOffset(uint32_t space) {
  // Spaces that are not loaded take no room: space 3 is outside the mask, so the offsets for 3 and
  // 4 are equal. For the number of spaces, the sum is the size of the whole shadow, as
  // GetShadowSize uses it.
  uint32_t offset = 0;
  for (unsigned below : SetBits(kLoadMask & LowMask(space))) offset += 4 * pm4::kRegisterSpaces[below].count;
  return offset;
}

void EmitRegisterLoad(LayerContext& context, Space space, bool flagged, std::span<const uint32_t> pairs) {
  PacketWriter out(context);
  const hw::SurfaceAddressRef& memory = context.shadow.memory;
  const uint64_t address = memory.gpuAddress() + ShadowOffset(ToUnderlying(space));
  // The body is two address dwords and the pairs, each an offset in the space and a register
  // count.
  out.buffer().put(pm4::Header(pm4::SpaceInfo(space).load, static_cast<uint32_t>(2 + pairs.size())));
  const uint32_t* place = out.buffer().position();
  out.buffer().put(hw::Low32(address));
  out.buffer().put(hw::High32(address) | (flagged ? pm4::kLoadConfigFlag : 0));
  out.buffer().put(pairs);
  out.relocateAddress(hw::Relocation(memory, RelocationKind::RegisterShadow, hw::Low32(address)), place);
}

/// Loads `pairsOf(space)` for each space, and leaves loading as `loadAfterwards` says.
template <class PairsOf>
void EmitReload(LayerContext& context, uint32_t loadAfterwards, PairsOf pairsOf) {
  PacketWriter out(context);
  out.packet(pm4::Opcode::ContextControl, {kShadowAll, kShadowAll});
  for (Space space : kReloadOrder) {
    const std::span<const uint32_t> pairs = pairsOf(space);
    EmitRegisterLoad(context, space, space == Space::Config, pairs.empty() ? std::span(kNoRegisters) : pairs);
  }
  out.packet(pm4::Opcode::ContextControl, {loadAfterwards, kShadowAll});
}

/// Only tells the command processor where the shadow is.
void EmitFirstShadowLoad(LayerContext& context) {
  PacketWriter out(context);
  out.packet(pm4::Opcode::ContextControl, {kShadowAll, kShadowAll});
  for (unsigned space : SetBits(kLoadMask)) EmitRegisterLoad(context, static_cast<Space>(space), false, kNoRegisters);
  out.packet(pm4::Opcode::ContextControl, {pm4::kContextControlUpdate, kShadowAll});
}

/// The registers outside the state image that are dear to send again.
std::span<const uint32_t> PartialReloadPairs(Space space) {
  static constexpr uint32_t kBase = pm4::SpaceInfo(Space::Context).base;
  static constexpr uint32_t kContext[] = {reg::kStencilClear - kBase, 2, reg::kViewport - kBase, 6,
                                          reg::kGuardBand - kBase,    4, reg::kScissor - kBase,  2};
  static constexpr uint32_t kAlu[] = {0, 0x400, 0x400, 0x400};
  static constexpr uint32_t kLoop[] = {0, 0x20, 0x20, 0x20};
  static constexpr uint32_t kResources[] = {0, 0x460};
  // Three ranges of 0x36 that follow each other, from 0, 0x36 and 0x6C, up to 0xA2.
  static constexpr uint32_t kSamplers[] = {0, 0x36, 0x36, 0x36, 0x6C, 0x36};
  static constexpr uint32_t kControl[] = {0, 2};
  static constexpr uint32_t kConfig[] = {0x900, 0x48};
  // In the order of the space numbers. The empty entry 3 belongs to the boolean constants, which
  // kReloadOrder leaves out.
  static constexpr std::span<const uint32_t> kBySpace[] = {kConfig, kContext,   kAlu,      {},
                                                           kLoop,   kResources, kSamplers, kControl};
  return kBySpace[ToUnderlying(space)];
}

void EmitContextControl(LayerContext& context) {
  if (context.shadow.set) EmitReload(context, 0, PartialReloadPairs);
}

hw::MemoryNeed GetShadowSize(LayerContext&) { return {ShadowOffset(pm4::kSpaceCount), 32}; }

void SetShadowBuffer(LayerContext& context, const hw::SurfaceAddressRef& memory) {
  context.shadow.memory = memory;
  context.shadow.set = true;
}

bool IsShadowLoaded(LayerContext& context) { return context.shadow.loaded; }

}  // namespace

void EmitStartOfBufferState(LayerContext& context) {
  PacketWriter out(context);
  if (context.shadow.loaded) {
    const DefaultStateImage& image = context.device.defaultImage;
    return EmitReload(context, pm4::kContextControlUpdate, [&](Space space) { return image.ranges(space); });
  }
  if (context.shadow.set) {
    EmitFirstShadowLoad(context);
    context.shadow.loaded = true;
  }
  // Reached only when the shadow was not loaded on entry. If there is a shadow buffer, shadowing
  // has just been turned on, so these writes also fill the memory that later buffers load from.
  out.buffer().put(context.imagePackets());
}

void DisableShadowing(LayerContext& context) {
  // The update bit with no space set in either word turns off loading and shadowing together; the
  // context's own shadow flags stay as they are.
  PacketWriter(context).packet(pm4::Opcode::ContextControl, {pm4::kContextControlUpdate, pm4::kContextControlUpdate});
}

void InstallShadowEntries(hw::CoreEntries& entries) {
  entries.getShadowSize = hw::Bind<GetShadowSize>;
  entries.setShadowBuffer = hw::Bind<SetShadowBuffer>;
  entries.emitContextControl = hw::Bind<EmitContextControl>;
  entries.isShadowLoaded = hw::Bind<IsShadowLoaded>;
}

}  // namespace vek::yolt
