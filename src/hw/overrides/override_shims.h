#pragma once

#include <optional>

#include "hw/entries/render_state_entries.h"

namespace vek::hw {

struct HwLayerEntries;
struct HwCapsWords;
struct OverrideBlock;

/// Puts a shim in every entry whose installation pair is set in `block`, over the entries that the generation
/// installed, then applies the block's limits to the caps words as they stand.
void InstallOverrideShims(const OverrideBlock& block, HwLayerEntries& entries, HwCapsWords& caps);

/// The raster arguments that the block's installed shims give the layer in place of the device's; each is empty where
/// none is forced. What draws apart from the layer, as the processor's vertex path culls and fills its polygons,
/// follows these to draw as the GPU does.
struct ForcedRasterArguments {
  std::optional<HwCullMode> cullMode;
  /// As `setFrontFace` takes it.
  std::optional<uint32_t> frontFace;
  std::optional<bool> smoothShading;
  std::optional<HwFace> polygonFace;
  std::optional<HwPolygonMode> polygonMode;
};
ForcedRasterArguments ForcedRaster(const OverrideBlock& block);

/// The limits of the block's caps sections, applied to the words as an earlier block may have left them.
void ApplyCapsOverrides(const OverrideBlock& block, HwCapsWords& caps);

}  // namespace vek::hw
