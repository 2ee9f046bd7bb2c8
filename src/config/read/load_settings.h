#pragma once

#include "config/settings.h"

namespace vek::config {

/// Reads every source, each over the one before: the named table's defaults, the registry, the environment,
/// vekogl.conf, vekogl_perfcount.conf and the application's profile. A source that is missing or damaged is skipped.
SettingsRecord LoadSettings();

}  // namespace vek::config
