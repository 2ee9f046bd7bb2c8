#pragma once

#include <cstddef>
#include <span>

namespace vek {

struct SettingsRecord;

/// Byte k of a configuration block says whether item k is set; its value is the number at 432 + 4k. An item that a
/// short block does not hold whole counts as not set.
inline constexpr size_t kConfigValuesOffset = 432;

/// Puts each group of settings that the tool can force into its forced form when the block sets its item, or into
/// its plain form, as the built-in defaults have it, when the block does not.
void OverrideSettings(std::span<const std::byte> block, SettingsRecord& settings);

/// Gives every group that a configuration can force its value in `before` again.
void RestoreOverriddenSettings(const SettingsRecord& before, SettingsRecord& settings);

/// Makes a record the live settings of the calling thread's current display. The window platform owns the displays,
/// and installs it as it opens the first one; before that no display is current.
using SettingsApplier = void (*)(const SettingsRecord& settings);
void InstallSettingsApplier(SettingsApplier apply);

/// Makes the record the live settings of the calling thread's current display; without one, nothing happens.
void ApplySettingsToCurrentDisplay(const SettingsRecord& settings);

}  // namespace vek
