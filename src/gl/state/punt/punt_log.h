// The report that tells a developer why an application left the GPU.
#pragma once

#include <string>

#include "context/state/punt_mode.h"

namespace vek::gl {

/// Each key that needed the processor, with its mode and reasons. Empty if there is none.
std::string DescribePunts(const context::PuntModes& modes, const config::SettingsRecord& settings);

/// Appends that to the settings' log file, under a heading that names the context and the program.
void WritePuntLog(const context::PuntModes& modes, const void* context, const config::SettingsRecord& settings);

}  // namespace vek::gl
