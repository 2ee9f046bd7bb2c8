// The report that tells a developer why an application left the GPU.
#pragma once

#include <map>
#include <string>

#include "swrast/punt/punt_mode.h"

namespace vek {

/// Each key that needed the processor, with its mode and reasons. Empty if there is none.
std::string DescribePunts(const std::map<uint32_t, PuntMode>& modes, const SettingsRecord& settings);

/// Appends that to the settings' log file, under a heading that names the context and the program.
void WritePuntLog(const std::map<uint32_t, PuntMode>& modes, const void* context, const SettingsRecord& settings);

}  // namespace vek
