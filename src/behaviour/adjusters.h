#pragma once

#include "behaviour/app_hooks.h"

namespace vek {

// The settings adjusters of the applications that have their own. Each leaves a multi-GPU mode of combined frames as it
// is and sets any other to its own.

DisplaySettings& AdjustSettingsDefault(DisplaySettings& settings);
/// For several games that want the texture back end's large uploads and the window's own surface switch.
DisplaySettings& AdjustSettingsShared(DisplaySettings& settings);
DisplaySettings& AdjustSettingsMaya(DisplaySettings& settings);
DisplaySettings& AdjustSettingsMayaBatch(DisplaySettings& settings);
DisplaySettings& AdjustSettingsDoom(DisplaySettings& settings);
DisplaySettings& AdjustSettingsQuake4(DisplaySettings& settings);
DisplaySettings& AdjustSettingsSbzEngine(DisplaySettings& settings);
DisplaySettings& AdjustSettingsPrey(DisplaySettings& settings);
DisplaySettings& AdjustSettingsQuake3(DisplaySettings& settings);
DisplaySettings& AdjustSettingsSeriousSam(DisplaySettings& settings);
DisplaySettings& AdjustSettingsEtqw(DisplaySettings& settings);
DisplaySettings& AdjustSettingsWow(DisplaySettings& settings);
/// Keeps the capture cache off and changes nothing else.
DisplaySettings& AdjustSettingsNoDraw(DisplaySettings& settings);

}  // namespace vek
