#pragma once

#include <string>

namespace vek::config {

struct SettingsRecord;

/// The executable's name as an element name: "My Game.exe" gives "my_game".
std::string BuildProfileKey(const SettingsRecord& settings);

/// Takes the capability words that vekogl.xml holds for the running program.
void ApplyApplicationProfile(SettingsRecord& settings);

}  // namespace vek::config
