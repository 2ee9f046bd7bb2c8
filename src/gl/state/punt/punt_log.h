// The report that tells a developer why an application left the GPU.
#pragma once

#include <string>

#include "context/state/punt_mode.h"

namespace vek {

/// Each key that needed the processor, with its mode and reasons. Empty if there is none.
std::string DescribePunts(const PuntModes& modes, const SettingsRecord& settings);

/// Appends that to the settings' log file, under a heading that names the context and the program.
void WritePuntLog(const PuntModes& modes, const void* context, const SettingsRecord& settings);

}  // namespace vek
