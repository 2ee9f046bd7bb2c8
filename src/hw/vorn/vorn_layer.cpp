/*
 * Builds the vorn hardware layer for one chip family: the registers to read back beforehand, the
 * table of entries and the capability words. InstallVornHwLayer makes one Device, lets the
 * installers of the entry groups fill the layer from it, then works out the capabilities from the
 * same Device and leaves it in the layer. Capabilities are built in two passes, first the common
 * defaults and then the words in which a family differs, so the second pass has to follow the
 * first. Format capabilities can also be asked for without a Device.
 */
#include "hw/vorn/vorn_layer.h"

#include "hw/vorn/vorn_groups.h"

namespace vek::vorn {

using hw::HwLayerCaps;
using hw::RegisterReadbackEntry;

namespace {

using Kind = RegisterReadbackEntry::Kind;

constexpr uint32_t Slot(Readback slot) { return static_cast<uint32_t>(slot); }

constexpr RegisterReadbackEntry Read(Readback slot, uint32_t reg) { return {.slot = Slot(slot), .dataRegister = reg}; }
constexpr RegisterReadbackEntry Indexed(Readback slot, uint32_t indexReg, uint32_t index, uint32_t dataReg) {
  return {Kind::WriteThenRead, Slot(slot), indexReg, index, dataReg};
}

// Registers by dword index, as the kernel driver reads them.
constexpr uint32_t kPipeConfigRegister = 0x1006;
constexpr uint32_t kMemoryBaseRegister = 0x8F;
constexpr uint32_t kMemoryTopRegister = 0xCF;

constexpr RegisterReadbackEntry kEarlyReads[] = {
    Read(Readback::PipeConfig, kPipeConfigRegister), Indexed(Readback::MemoryConfigA, 0x7E, 117, 0x7F),
    Read(Readback::MemoryBase, kMemoryBaseRegister), Read(Readback::MemoryTop, kMemoryTopRegister)};
constexpr RegisterReadbackEntry kFamily14Reads[] = {
    Read(Readback::PipeConfig, kPipeConfigRegister), Indexed(Readback::MemoryConfigA, 0x7E, 117, 0x7F),
    Read(Readback::MemoryBase, kMemoryBaseRegister), Read(Readback::MemoryTop, kMemoryTopRegister),
    Read(Readback::TileConfig, reg::kTileConfigIndex)};
// Both memory words come through data register 0x1D, with index 5 for the first and 6 for the
// second, so each read has to carry its own index write.
constexpr RegisterReadbackEntry kFamily9Reads[] = {
    Read(Readback::PipeConfig, kPipeConfigRegister), Indexed(Readback::MemoryConfigA, 0x1C, 5, 0x1D),
    Indexed(Readback::MemoryConfigB, 0x1C, 6, 0x1D), Read(Readback::MemoryBase, kMemoryBaseRegister),
    Read(Readback::MemoryTop, kMemoryTopRegister)};
constexpr RegisterReadbackEntry kWideReads[] = {
    Read(Readback::PipeConfig, kPipeConfigRegister), Indexed(Readback::MemoryConfigA, 0x1C, 0x200008, 0x1D),
    Indexed(Readback::MemoryConfigB, 0x1C, 0x200009, 0x1D), Read(Readback::MemoryBase, kMemoryBaseRegister),
    Read(Readback::MemoryTop, kMemoryTopRegister)};
constexpr RegisterReadbackEntry kFamily11Reads[] = {
    Read(Readback::PipeConfig, kPipeConfigRegister),        Indexed(Readback::MemoryConfigA, 0x1C, 0x200008, 0x1D),
    Indexed(Readback::MemoryConfigB, 0x1C, 0x200009, 0x1D), Read(Readback::MemoryBase, kMemoryBaseRegister),
    Read(Readback::MemoryTop, kMemoryTopRegister),          Read(Readback::PipeMask, 0x1049)};

constexpr float kMaxSharpening = 1.96875f;

/// The format's own word, and what the layer adds to it.
uint32_t CapabilitiesOf(const FormatRecord& record) {
  // SurfaceCapsOf and FormatCapabilities both come through here, so the layer's table and the
  // query by family add the fast-clear bit by the same rule.
  return record.caps | (HoldsFastClearColor(record) ? format_caps::kFastColorClear : 0);
}

// Gives the values that the families start from. ApplyFamilyCaps later takes back
// hierarchicalDepth for families 1, 14 and 15, and colorTileSurfaces for 14 and 15.
hw::SurfaceCaps SurfaceCapsOf(const Device& device) {
  hw::SurfaceCaps caps{};
  caps.maxWidth = caps.maxHeight = 2048;
  caps.rectangleCopy = caps.memoryCopy = caps.colorTileSurfaces = 1;
  caps.onChipDepthTiles = caps.hierarchicalDepth = 1;
  caps.onChipCompanions = caps.fastColorClear = caps.fastDepthClear = 1;
  for (uint32_t i = 0; i < kSurfaceFormatCount; ++i) caps.formats[i] = CapabilitiesOf(device.formats[i]);
  caps.baseAlignment = 32;
  caps.targetAlignment = 16;
  caps.linearDepthTargets = 1;
  caps.pitchAlignmentBytes = 32;
  caps.pitchAlignmentElements = 1;
  caps.rowAlignment = 32;
  caps.tileWidthBytes = caps.tileHeightBytes = 2048;
  caps.multisample = {1, 1, 1, 1, 0};
  caps.multisampleTrait = 1;
  return caps;
}

/// The capability words in which the families differ from the defaults of their blocks.
void ApplyFamilyCaps(const Device& device, HwLayerCaps& caps) {
  // The blocks below can overwrite one another, so their order counts. A device with both `later`
  // and `wide` first gets program class 2 for its vertex and pixel units and then 3, while family
  // 14 or 15 has the last word on the fields it sets.
  const ChipFamily family = device.family;
  const FamilyTraits& traits = device.traits;
  if (family == 1) {
    caps.surface.hierarchicalDepth = 0;
    caps.state.hierarchicalDepthMask = 255;
    caps.texture.maxModulation = 3;
    caps.texture.maxMipPerformance = 7;
    caps.texture.maxSharpening = kMaxSharpening;
  }
  if (traits.later) {
    caps.draw.dataTypes = 0x1FFF;
    caps.state.hierarchicalDepthMask = 255;
    caps.state.hierarchicalDepthBothWays = 1;
    caps.vertex.programClass = 2;
    caps.pixel.programClass = 2;
    caps.pixel.traits[2] = 1;
    caps.texture.maxModulation = 3;
    caps.texture.maxMipPerformance = 7;
    caps.texture.maxSharpening = kMaxSharpening;
    caps.texture.swizzle = 1;
  }
  if (traits.wide) {
    caps.vertex.maxInstructions = 1024;
    caps.vertex.programClass = 3;
    // The unified pixel unit's own block replaces the one of the common overrides.
    caps.pixel.programClass = 3;
    caps.state.traits[1] = 1;
    caps.state.occlusionCounterBits = 10;
    caps.state.maxViewportWidth = caps.state.maxViewportHeight = 4096;
    caps.texture.maxWidth = caps.texture.maxHeight = 4096;
    caps.texture.maxBufferElements = 0x20000;
    caps.texture.slotMaps = 0;
    caps.texture.refusesOversize = 1;
    // Takes effect only inside the `wide` block; the family number alone is not enough.
    if (family == 11) {
      caps.pixel.traits[3] = 0;
      caps.pixel.moreTraits[1] = 3;
    }
    if (family == 9) caps.pixel.moreTraits[1] = 1;
  }
  if (family == 14) {
    caps.vertex.sharedConstants = 0;
    caps.vertex.hardwareVertices = 0;
    caps.surface.colorTileSurfaces = caps.surface.hierarchicalDepth = 0;
    caps.state.clipping = 1;
    caps.state.maxViewportWidth = caps.state.maxViewportHeight = 4096;
  }
  if (family == 15) {
    caps.surface.colorTileSurfaces = caps.surface.hierarchicalDepth = 0;
    caps.vertex.sharedConstants = 1;
    caps.vertex.programClass = 2;
    caps.vertex.hardwareVertices = 0;
    caps.state.clipping = 0;
    caps.texture.maxMipPerformance = 7;
    caps.texture.maxSharpening = kMaxSharpening;
  }
}

void FillCaps(const Device& device, HwLayerCaps& caps) {
  caps.registerShadow = caps.needsShadowMemory = 0;
  caps.sync = {.stateImageBytes = static_cast<uint32_t>(device.image.packets().size_bytes()), .commandGranularity = 4};
  caps.surface = SurfaceCapsOf(device);
  FillStateCaps(device, caps);
  caps.isFamily13 = 0;
  caps.stage3 = {.traits = {1, 1}};
  // Has to run after the surface and state blocks are filled: the assignment of the whole
  // `caps.surface` would otherwise wipe out what is changed there, such as hierarchicalDepth = 0
  // for family 1.
  ApplyFamilyCaps(device, caps);
  caps.counterBlocks = BuildVornCounterBlocks(device);
  // The units' level fields are whole levels, and their depth field a log2.
  caps.textureHolding = {.wholeLodLimits = true, .powerOfTwoDepths = true};
  caps.polygonOffsetExponents = {static_cast<int8_t>(reg::PolygonOffsetStepExponent(1)),
                                 static_cast<int8_t>(reg::PolygonOffsetStepExponent(2))};
}

// Three installers share `entries.sync` and three share `entries.surface`. They get the same table
// by reference, so were two of them to set the same entry, the later call would win.
void InstallEntries(const Device& device, hw::HwLayerEntries& entries) {
  InstallCommandStreamEntries(device, entries.sync);
  InstallCacheFlushEntries(device, entries.sync);
  InstallPatchEntries(entries.sync);
  InstallPixelEntries(device, entries.pixel);
  InstallVertexEntries(device, entries.vertex);
  InstallTextureEntries(device, entries.texture);
  InstallDrawEntries(device, entries.draw);
  InstallRenderStateEntries(device, entries.state);
  InstallTargetEntries(device, entries.target);
  InstallSurfaceLayoutEntries(device, entries.surface);
  InstallClearEntries(entries.surface);
  InstallCopyEntries(entries.surface);
  InstallCounterEntries(entries.counters);
  InstallQueryEntries(entries.query);
}

}  // namespace

// Families 10 and 12 share one table, and a family without a case here gets the early one. The
// span points at constants with static storage, so it stays valid for the whole run.
std::span<const RegisterReadbackEntry> RegisterReadbackTable(ChipFamily family) {
  if (family == 9) return kFamily9Reads;
  if (family == 11) return kFamily11Reads;
  if (family == 10 || family == 12) return kWideReads;
  if (family == 14) return kFamily14Reads;
  return kEarlyReads;
}

void InstallVornHwLayer(ChipFamily family, const hw::DeviceAdapterRecord& adapter, const hw::OverrideBlock& overrides,
                        hw::HwStateLayer& layer, HwLayerCaps& caps) {
  const auto device = std::make_shared<Device>(family, adapter, overrides);
  InstallEntries(*device, layer);
  FillCaps(*device, caps);
  // The layer shares ownership, so the Device that the installers were given outlives this call
  // and lasts at least as long as the layer holds it.
  layer.device = device;
}

// Looks the record up by family alone, with no adapter or overrides, so it can be called before a
// layer is installed.
uint32_t FormatCapabilities(ChipFamily family, SurfaceFormat format) {
  return CapabilitiesOf(FormatRecordFor(family, format));
}

}  // namespace vek::vorn
