/*
 * Works out once, when the device is made, what its chip needs and how large it is. Family,
 * revision and overrides become the traits, while values read back from the driver become unit
 * counts, tiling and memory layout. The default state image is then built from these, and each
 * context made here shares ownership of the device.
 */
#include "hw/yolt/core/yolt_device.h"

#include <bit>

#include "base/bits.h"
#include "hw/yolt/core/yolt_layer_context.h"

namespace vek::yolt {

using hw::OverrideBlock;

namespace {

// Fields not named in a case keep their defaults. For family 13 the event on colour applies to
// revisions 0 and 1 only.
FlushTraits FlushTraitsOf(ChipFamily family, uint32_t revision, const OverrideBlock& overrides) {
  switch (family) {
    case 13: return {.eventOnColor = revision < 2};
    case 16: return {.eventOnColor = revision <= 21, .syncDraw = true};
    case 17:
    case 18: return {.eventOnColor = true, .verticesThroughTextureCache = true, .syncDraw = true};
    // Here the draw is dropped only if workarounds are disabled and the override does not ask to
    // keep it.
    case 20: return {.syncDraw = !overrides.disablesWorkarounds() || overrides.keepsSyncDraw()};
    case 22: return {.verticesThroughTextureCache = true, .syncDraw = true};
    default: return {.syncDraw = true};
  }
}

bool NeedsZeroMaskFix(ChipFamily family, uint32_t revision) {
  return family == 13 || family == 18 || (family == 17 && revision >= 3) ||
         (family == 16 && (revision == 24 || revision == 25));
}

FamilyTraits TraitsOf(ChipFamily family, uint32_t revision, bool linkedMode, const OverrideBlock& overrides) {
  const bool workarounds = !overrides.disablesWorkarounds();
  FamilyTraits traits;
  traits.late = IsLateYoltFamily(family);
  traits.first = family == 13;
  traits.smallDepthUnit = family == 17 || family == 18;
  traits.hasAuxBuffer2 = traits.late || family == 20;
  traits.depthCopyForcesTests = traits.smallDepthUnit || family == 16;
  traits.flush = FlushTraitsOf(family, revision, overrides);
  // Reads `traits.flush`, so it has to follow the line above. The first family closes a stream
  // with the event on colour at every revision, even where its normal flush does without.
  traits.closingFlush = traits.first ? FlushTraits{.eventOnColor = true} : traits.flush;
  traits.primitiveTracking = workarounds && !linkedMode && !traits.late;
  traits.zOrderDepthSetters = family != 20;
  traits.zeroMaskFix = workarounds && NeedsZeroMaskFix(family, revision);
  traits.revisionFlag = workarounds && family == 16 && revision >= 26;
  traits.resolveDummyDrawFix = family == 16 || family == 20;
  traits.specialOpDisableFix = family == 19 && revision == 1;
  return traits;
}

/// The masks have a bit set for each unit that is off. One with no bit set has not been programmed.
UnitCounts CountUnits(ChipFamily family, uint32_t fused, uint32_t disabled) {
  uint32_t pipes = ExtractBits(fused | disabled, 8, 8);
  uint32_t units = ExtractBits(fused | disabled, 16, 16);
  // Masks of 0 leave four pipes on, or two for families 21 and 22, where 0xFC is added. The same
  // fallback for units leaves 4 of 8 on early chips and 12 of 16 on late ones.
  if (pipes == 0) pipes = 0xF0;
  if (family == 21 || family == 22) pipes |= 0xFC;
  if (units == 0) units = 0xF0;
  const auto enabled = [](uint32_t mask, unsigned width) {
    return static_cast<uint32_t>(std::popcount(~mask & LowMask(width)));
  };
  const bool large = family == 13 || family == 19 || family == 20;
  return {.shaderUnits = enabled(units, IsLateYoltFamily(family) ? 16 : 8),
          .shaderPipes = enabled(pipes, 8),
          .renderBackEnds = large ? 4u : 1u,
          .interpolators = large || family == 21 ? 2u : 1u};
}

}  // namespace

// Members are initialised in the order of their declaration, not of this list. `defaultImage`
// reads the traits, units and readbacks through `*this`, so it has to be declared after them. The
// bank field has one bit and gives 4 or 8; the channel field has two and gives 1 to 8.
Device::Device(ChipFamily family, const hw::DeviceAdapterRecord& adapter, bool linkedMode,
               const OverrideBlock& overrides)
    : hw::HwLayerDevice(family, adapter, overrides),
      linkedMode(linkedMode),
      traits(TraitsOf(family, adapter.revision, linkedMode, overrides)),
      units(CountUnits(family, readback(Readback::FusedUnits), readback(Readback::DisabledUnits))),
      tiling(DecodeTilingConfig(family, readback(Readback::Tiling))),
      memoryBanks(4u << ExtractBits(readback(Readback::MemoryBanks), 0, 1)),
      memoryChannels(1u << ExtractBits(readback(Readback::MemoryChannels), 12, 2)),
      defaultImage(*this) {}

// `shared_from_this` throws unless a `shared_ptr` already owns the device, so a device on the
// stack cannot create contexts.
std::unique_ptr<hw::HwLayerContext> Device::createContext() const {
  return std::make_unique<LayerContext>(std::static_pointer_cast<const Device>(shared_from_this()));
}

}  // namespace vek::yolt
