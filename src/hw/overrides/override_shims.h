#pragma once

namespace vek {

struct HwLayerEntries;
struct HwCapsWords;
class HwLayerDevice;

/// Puts a shim in every entry whose installation pair is set in the device's block, over the entries that its
/// generation installed, then applies the block's limits to the caps words as they stand.
void InstallOverrideShims(const HwLayerDevice& device, HwLayerEntries& entries, HwCapsWords& caps);

/// The limits of the block's caps sections, applied to the words as an earlier block may have left them.
void ApplyCapsOverrides(const HwLayerDevice& device, HwCapsWords& caps);

}  // namespace vek
