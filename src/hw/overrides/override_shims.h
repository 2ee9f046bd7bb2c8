#pragma once

namespace vek {

struct HwLayerEntries;
struct HwCapsWords;
struct OverrideBlock;

/// Puts a shim in every entry whose installation pair is set in `block`, over the entries that the generation
/// installed, then applies the block's limits to the caps words as they stand.
void InstallOverrideShims(const OverrideBlock& block, HwLayerEntries& entries, HwCapsWords& caps);

/// The limits of the block's caps sections, applied to the words as an earlier block may have left them.
void ApplyCapsOverrides(const OverrideBlock& block, HwCapsWords& caps);

}  // namespace vek
