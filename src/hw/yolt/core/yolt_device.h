#pragma once

#include <array>
#include <cstdint>

#include "hw/chip/tiling/surface_layout.h"
#include "hw/chip/yolt_formats.h"
#include "hw/state_layer.h"
#include "hw/yolt/core/state_image.h"

namespace vek::yolt {

/// The slots of `DeviceAdapterRecord::registerValues`.
enum class Readback : uint32_t {
  Tiling,
  MemoryBanks,
  MemoryTiming,
  MemoryChannels,
  FusedUnits,
  FusedBackEnds,
  DepthDebug,
  DepthWatermarks,
  DisabledUnits,
  DepthQueueSizes,
  ScanConverterQueues,
  Count,
};

/// How a chip wants its caches flushed.
struct FlushTraits {
  bool eventOnColor = false;  ///< Colour targets are flushed by the event, not through the coherency registers.
  bool verticesThroughTextureCache = false;
  bool syncDraw = false;  ///< A change of depth state needs a draw to push it through.
};

/// Everything in which the families and their revisions differ, settled once for each adapter.
struct FamilyTraits {
  bool late = false;  ///< See `IsLateYoltFamily`.
  /// Family 13 keeps one blend word for all targets, and its sample locations in config registers.
  bool first = false;
  bool smallDepthUnit = false;  ///< Families 17 and 18 have no hierarchical depth.
  bool hasAuxBuffer2 = false;
  bool depthCopyForcesTests = false;
  FlushTraits flush;
  FlushTraits closingFlush;  ///< For a detach and a flip.

  // Workarounds.
  bool primitiveTracking = false;
  bool zOrderDepthSetters = false;
  bool zeroMaskFix = false;
  bool revisionFlag = false;
  bool resolveDummyDrawFix = false;
  bool specialOpDisableFix = false;
};

/// How many of each unit the chip has left after those that are fused off or disabled.
struct UnitCounts {
  uint32_t shaderUnits = 0;
  uint32_t shaderPipes = 0;
  uint32_t renderBackEnds = 0;
  uint32_t interpolators = 0;
};

class Device final : public hw::HwLayerDevice {
 public:
  Device(ChipFamily family, const hw::DeviceAdapterRecord& adapter, bool linkedMode,
         const hw::OverrideBlock& overrides);

  std::unique_ptr<hw::HwLayerContext> createContext() const override;

  uint32_t readback(Readback slot) const { return adapter.registerValues[static_cast<size_t>(slot)]; }
  FormatRecord format(SurfaceFormat which) const { return FormatRecordFor(family, which); }

  const bool linkedMode;
  const FamilyTraits traits;
  const UnitCounts units;
  const TilingConfig tiling;
  const uint32_t memoryBanks;
  const uint32_t memoryChannels;
  const DefaultStateImage defaultImage;
};

}  // namespace vek::yolt
