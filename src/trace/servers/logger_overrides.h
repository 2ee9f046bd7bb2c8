#pragma once

#include <cstddef>
#include <functional>
#include <span>

namespace vek::config {
struct SettingsRecord;
}  // namespace vek::config

namespace vek::context {
struct DeviceHandle;
}  // namespace vek::context

namespace vek::gl {
struct DriverContext;
}  // namespace vek::gl

namespace vek::trace {

/// Byte k of a configuration block says whether item k is set; its value is the number at 432 + 4k. An item that a
/// short block does not hold whole counts as not set.
inline constexpr size_t kConfigValuesOffset = 432;

/// Puts each group of settings that the tool can force into its forced form when the block sets its item, or into
/// its plain form, as the built-in defaults have it, when the block does not.
void OverrideSettings(std::span<const std::byte> block, config::SettingsRecord& settings);

/// Gives every group that a configuration can force its value in `before` again.
void RestoreOverriddenSettings(const config::SettingsRecord& before, config::SettingsRecord& settings);

/// Makes a record the live settings, and brings the display that owns the device up to date with it. The window
/// platform owns the displays, and installs it as it opens the first one.
using SettingsApplier = void (*)(context::DeviceHandle& device, const config::SettingsRecord& settings);
void InstallSettingsApplier(SettingsApplier apply);

/// Hands off a change of the live settings of the display on whose device the context draws: a worker thread that
/// presents the context's queued frames has no display current of its own. Under the entry lock, `edit` changes a
/// copy of the live settings then, and the display makes the copy its live settings. Without a context, nothing
/// happens.
using SettingsEdit = std::function<void(config::SettingsRecord& settings)>;
void ChangeSettingsOfDisplayOf(const gl::DriverContext* context, SettingsEdit edit);

}  // namespace vek::trace
