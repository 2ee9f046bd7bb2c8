#pragma once

#include "gl/app_hook_object.h"

namespace vek::config {
struct DisplaySettings;
}  // namespace vek::config

namespace vek::behaviour {

/// A behaviour whose only state is the table of entries that its installer built.
class TableHookObject : public gl::AppHookObject {
 public:
  explicit TableHookObject(context::DispatchTable* hookTable = nullptr) : table(hookTable) {}

  /// Owned by the context's dispatch state.
  context::DispatchTable* table;
};

/// Sets a context up for the application. Runs once for each new context, with the application's entries not yet in
/// force.
using AppInstaller = void (*)(gl::AppHookContext& hooks);
/// Edits a fresh copy of the settings for the application, each time that a display opens or updates its device.
using AppAdjuster = config::DisplaySettings& (*)(config::DisplaySettings& settings);

/// Runs the application's installer, once every record of the context exists.
void InstallAppContextHooks(gl::AppHookContext& hooks);

/// Edits a fresh copy of the settings for the application.
void AdjustSettingsForApplication(config::DisplaySettings& settings);

}  // namespace vek::behaviour
