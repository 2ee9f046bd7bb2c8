/*
 * Sets up the hardware layer for one device. InstallYoltHwLayer builds a Device from the family,
 * the adapter record, the linked mode and the overrides, and then fills two outputs from it.
 * InstallEntries has the entry groups put their functions into the layer's tables, and FillCaps
 * describes the device in the capability record. Both read the same Device, so what the layer does
 * and what it reports rest on the same facts. The layer keeps the Device at the end, while the
 * register readback table needs none.
 */
#include "hw/yolt/yolt_layer.h"

#include "hw/yolt/counters/yolt_counter_blocks.h"
#include "hw/yolt/yolt_groups.h"

namespace vek::yolt {

using hw::HwLayerCaps;

namespace {

// The largest 32-bit value that is still positive when read as signed, given where a program's
// instruction count has no limit to report.
constexpr uint32_t kUnlimited = 0x7FFFFFFF;
// Shared by the surface, viewport, guard-band and texture limits, so a change here moves them all
// together. maxLineWidth has the same value but is a number of its own.
constexpr uint32_t kMaxSide = 8192;

/// In the order of `Readback`.
constexpr uint32_t kReadbackRegisters[] = {
    reg::kTilingConfig,    0x0902, 0x0901, 0x0801, 0x2254, 0x263D, reg::kDepthDebug, reg::kDepthWatermarks, 0x2255,
    reg::kDepthQueueSizes, 0x22F4};
// Catches a register added without its slot, or a slot without its register. Only the counts are
// compared, so two registers in the wrong order still compile and land in each other's slots.
static_assert(std::size(kReadbackRegisters) == ToUnderlying(Readback::Count));

/// Each register is read twice: the first answer after a reset can be stale.
constexpr auto kReadbackTable = [] {
  std::array<hw::RegisterReadbackEntry, 2 * std::size(kReadbackRegisters)> table{};
  // Halving the index makes pairs of neighbours: entries 0 and 1 both read the first register into
  // slot 0, and entries 20 and 21 both read the eleventh into slot 10.
  for (uint32_t i = 0; i < table.size(); ++i) table[i] = {.slot = i / 2, .dataRegister = kReadbackRegisters[i / 2]};
  return table;
}();

hw::SyncCaps SyncCapsOf(const Device& device) {
  const ChipFamily family = device.family;
  // Families 21 and 22 get waves of 32 and fixed shader-unit counts, 8 and 2. The others get waves
  // of 64 and the count from the device's unit record.
  const bool narrow = family == 21 || family == 22;
  return {.stateImageBytes = static_cast<uint32_t>(device.defaultImage.dwords().size_bytes()),
          .commandGranularity = device.traits.hasAuxBuffer2 ? 4u : 16u,
          .contextMemoryBytes = sync_block::kBytes,
          .contextMemoryAlignment = 256,
          .dmaEngine = 1,
          .waveSize = narrow ? 32u : 64u,
          .shaderUnits = !narrow        ? device.units.shaderUnits
                         : family == 21 ? 8
                                        : 2,
          .interpolators = device.units.interpolators,
          .renderBackEnds = device.units.renderBackEnds,
          .shaderPipes = device.units.shaderPipes,
          .doublePrecision = family == 19 || family == 20,
          .memoryExport = device.traits.hasAuxBuffer2};
}

void FillProgramCaps(const Device& device, HwLayerCaps& caps) {
  const FamilyTraits& traits = device.traits;
  // The tests run in order, so a trait outranks the family number: family 20 gives 7 only when
  // neither trait is set, and what is left gives 6.
  const uint32_t programClass = traits.first ? 4 : traits.late ? 5 : device.family == 20 ? 7 : 6;
  const uint32_t temporaries = device.family == 19 || device.family == 22 ? 256 : 128;
  const uint32_t exportBuses = traits.smallDepthUnit || device.family == 22 ? 1 : 2;
  caps.pixel = {.codeInGpuMemory = 1,
                .maxAluInstructions = kUnlimited,
                .maxTextureInstructions = kUnlimited,
                .maxInstructions = kUnlimited,
                .maxTemporaries = temporaries,
                .maxConstants = reg::kAluConstantsPerStage,
                .maxIndirections = 128,
                .sharedConstants = 0,
                .programClass = programClass,
                .traits = {1, 1, 1, 1},
                .maxVaryings = 16,
                .colorVaryings = 0,
                .moreTraits = {1, 4, exportBuses, 0},
                .maxConstantBuffers = 16};
  // Temporaries and program class come from the same locals as in the pixel caps, so both stages
  // report the same figures.
  caps.vertex = {.codeInGpuMemory = 1,
                 .maxTextureCoordinates = 8,
                 .maxInstructions = kUnlimited,
                 .maxTemporaries = temporaries,
                 .maxConstants = reg::kAluConstantsPerStage,
                 .needsConstantRange = 0,
                 .maxAddressRegisters = 1,
                 .sharedConstants = 0,
                 .programClass = programClass,
                 .programmable = 1,
                 .hardwareVertices = 1,
                 .bypass = 0,
                 .maxTextureUnits = 16};
  // InstallEntries tests the same trait before it installs this stage's entries. The two tests
  // have to agree, or the caps would announce a stage that has no entries behind it.
  caps.stage3 = traits.late ? hw::Stage3Caps{{1, 1}, 1, {1, 1, 1, 1, 1, 0, 1}} : hw::Stage3Caps{{1, 1}, 0, {}};
}

hw::SurfaceCaps SurfaceCapsOf(const Device& device) {
  const bool hierarchy = !device.traits.smallDepthUnit;
  hw::SurfaceCaps caps{};
  caps.maxWidth = caps.maxHeight = kMaxSide;
  caps.memoryCopy = caps.colorTileSurfaces = caps.fragmentSurfaces = caps.hierarchicalStencil = 1;
  caps.resolveMasks = caps.shaderResolve = hierarchy;
  // A late device does not get this, and of the others family 17 is left out.
  caps.maskedResolve = !device.traits.late && device.family != 17;
  // The codes are stored by the number of the format, so a reader has to index them with the same
  // numbering.
  for (uint32_t i = 0; i < kSurfaceFormatCount; ++i) caps.formats[i] = device.format(SurfaceFormat{i}).code;
  caps.baseAlignment = caps.targetAlignment = caps.pitchAlignmentBytes = 256;
  caps.depthOrderedTargets = 1;
  caps.pitchAlignmentElements = 64;
  caps.rowAlignment = 32;
  caps.tileWidthBytes = caps.tileHeightBytes = 2048;
  caps.multisample = {1, 1, 1, 0, hierarchy};
  caps.traits = {1, 1};
  caps.dmaAddressAlignment = 8;
  caps.dmaSizeAlignment = 4;
  caps.dwordCopyAlignment = 16;
  return caps;
}

hw::RenderStateCaps RenderStateCapsOf(const Device& device) {
  const bool small = device.traits.smallDepthUnit;
  // The mask and maxSamples hang on the same trait and have to change together: a small depth unit
  // gives 0x7 and 4 samples, the other devices 0x17 and 8.
  return {.sampleCounts = small ? 0x7u : 0x17u,
          .subpixelBits = 8,
          .fog = 0,
          .maxSamples = small ? 4u : 8u,
          .hierarchicalDepthMask = 0,
          .earlyDepthControl = !device.traits.late,
          .hierarchicalDepthBothWays = 0,
          .automaticHierarchicalDepth = 1,
          .traits = {1, 0},
          .occlusionCounterBits = 32,
          .sampleGrid = 256,
          .moreTraits = {1, 1},
          .clipping = 1,
          .maxPointSize = 8191,
          .maxLineWidth = 8192,
          .maxViewportWidth = kMaxSide,
          .maxViewportHeight = kMaxSide,
          .adaptiveGuardBand = 0,
          .guardBandNegative = kMaxSide,
          .guardBandPositive = kMaxSide,
          .twoSidedStencilMasks = 1,
          .occlusionQueries = 1};
}

// Nothing here depends on the device, so one constant serves them all. The vertex count and the
// 16-bit and 32-bit index counts end at 0xFFFFFF, the largest 24-bit number, while 8-bit indices
// get a limit of 0.
constexpr hw::DrawCaps kDrawCaps{.maxAttributes = 16,
                                 .maxStreams = 16,
                                 .dataTypes = 0x1FFF,
                                 .maxVertices = 0xFFFFFF,
                                 .maxIndices8 = 0,
                                 .maxIndices16 = 0xFFFFFF,
                                 .maxIndices32 = 0xFFFFFF,
                                 .indexWidths = 6,
                                 .fetchAlignment = 4,
                                 .clampsFetches = 1,
                                 .traits = {1, 1},
                                 .baseVertexIndex = 1};

// The range of the LOD bias is not symmetrical: it runs from -32 to 32 - 1/64.
constexpr hw::TextureCaps kTextureCaps{.maxUnits = 16,
                                       .maxWidth = kMaxSide,
                                       .maxHeight = kMaxSide,
                                       .maxDepth = kMaxSide,
                                       .maxBufferElements = 0x100000,
                                       .cacheBytes = 0,
                                       .slotMaps = 0,
                                       .maxAnisotropy = 16,
                                       .minLodBias = -32,
                                       .maxLodBias = 31.984375f,
                                       .maxModulation = 0,
                                       .maxMipPerformance = 0,
                                       .maxSharpening = 1.96875f,
                                       .swizzle = 1,
                                       .refusesOversize = 0,
                                       .anySizeWraps = 1,
                                       .anySizeMipmaps = 1,
                                       .floatFiltering = 1,
                                       .trait = 1};

void FillCaps(const Device& device, HwLayerCaps& caps) {
  caps.registerShadow = caps.needsShadowMemory = 1;
  caps.sync = SyncCapsOf(device);
  caps.target = {.maxColorTargets = hw::kMaxColorTargets, .maxDrawableCopies = 2};
  caps.draw = kDrawCaps;
  caps.surface = SurfaceCapsOf(device);
  caps.state = RenderStateCapsOf(device);
  caps.texture = kTextureCaps;
  caps.isFamily13 = device.traits.first;
  caps.expandsPoints = true;
  caps.fragmentDerivatives = true;
  caps.vertexDotsFromLast = true;
  // Index 0 is for 16-bit depth and index 1 for 24-bit depth. The cast keeps a signed byte, so an
  // exponent has to lie within -128 to 127.
  caps.polygonOffsetExponents = {static_cast<int8_t>(reg::polygon_offset_format::UnitExponent(DepthFormat::Depth16)),
                                 static_cast<int8_t>(reg::polygon_offset_format::UnitExponent(DepthFormat::Depth24))};
  FillProgramCaps(device, caps);
  caps.counterBlocks = BuildYoltCounterBlocks(device);
}

// The sync and surface tables are each filled by three installers, so a single call does not
// account for the whole table.
void InstallEntries(const Device& device, hw::HwLayerEntries& entries) {
  InstallShadowEntries(entries.core);
  InstallSyncEntries(device, entries.sync);
  InstallCacheFlushEntries(entries.sync);
  InstallPatchEntries(entries.sync);
  InstallDrawEntries(device, entries.draw);
  InstallLayoutEntries(entries.surface);
  InstallCompanionEntries(entries.surface);
  InstallCopyEntries(device, entries.surface);
  InstallDescriptorEntries(entries.texture);
  InstallTextureUnitEntries(entries.texture);
  InstallQueryEntries(entries.query);
  InstallCounterEntries(entries.counters);
  InstallBlendEntries(entries.state);
  InstallDepthStencilEntries(entries.state);
  InstallRasterEntries(device, entries.state);
  InstallViewportEntries(entries.state);
  InstallMultisampleEntries(entries.state);
  InstallShaderResourceEntries(device, entries.state);
  InstallTargetRecordEntries(device, entries.target);
  InstallTargetEmitEntries(entries.target);
  InstallPixelShaderEntries(entries.pixel);
  InstallVertexShaderEntries(entries.vertex);
  // Without the late trait, the entries of this stage stay as the caller passed them.
  if (device.traits.late) InstallStage3Entries(entries.stage3);
  InstallConstantEntries(device, entries);
}

}  // namespace

// The table has static storage, so the span stays valid for as long as the program runs.
std::span<const hw::RegisterReadbackEntry> RegisterReadbackTable() { return kReadbackTable; }

void InstallYoltHwLayer(ChipFamily family, const hw::DeviceAdapterRecord& adapter, bool linkedMode,
                        const hw::OverrideBlock& overrides, hw::HwStateLayer& layer, HwLayerCaps& caps) {
  const auto device = std::make_shared<Device>(family, adapter, linkedMode, overrides);
  InstallEntries(*device, layer);
  FillCaps(*device, caps);
  // Makes the layer an owner of the Device, which would otherwise be destroyed when this function
  // returns.
  layer.device = device;
}

}  // namespace vek::yolt
