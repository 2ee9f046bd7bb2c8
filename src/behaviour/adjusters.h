#pragma once

#include "behaviour/app_hooks.h"

namespace vek::behaviour {

// The settings adjusters of the applications that have their own. Each leaves a multi-GPU mode of combined frames as it
// is and sets any other to its own.

config::DisplaySettings& AdjustSettingsDefault(config::DisplaySettings& settings);
/// For several games that want the texture back end's large uploads and the window's own surface switch.
config::DisplaySettings& AdjustSettingsShared(config::DisplaySettings& settings);
config::DisplaySettings& AdjustSettingsMaya(config::DisplaySettings& settings);
config::DisplaySettings& AdjustSettingsMayaBatch(config::DisplaySettings& settings);
config::DisplaySettings& AdjustSettingsDoom(config::DisplaySettings& settings);
config::DisplaySettings& AdjustSettingsQuake4(config::DisplaySettings& settings);
config::DisplaySettings& AdjustSettingsSbzEngine(config::DisplaySettings& settings);
config::DisplaySettings& AdjustSettingsPrey(config::DisplaySettings& settings);
config::DisplaySettings& AdjustSettingsQuake3(config::DisplaySettings& settings);
config::DisplaySettings& AdjustSettingsSeriousSam(config::DisplaySettings& settings);
config::DisplaySettings& AdjustSettingsEtqw(config::DisplaySettings& settings);
config::DisplaySettings& AdjustSettingsWow(config::DisplaySettings& settings);
/// Keeps the capture cache off and changes nothing else.
config::DisplaySettings& AdjustSettingsNoDraw(config::DisplaySettings& settings);

}  // namespace vek::behaviour
