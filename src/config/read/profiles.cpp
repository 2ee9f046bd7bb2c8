/*
 * Looks up the running program in vekogl.xml by a key made from its executable's name, and
 * overwrites the capability words that its profile gives. CapabilitiesEx and ProfileLog steer
 * this, so the other sources must have filled the record before. The outcome text serves the log
 * alone.
 */
#include "config/read/profiles.h"

#include <algorithm>

#include "base/text.h"
#include "config/application.h"
#include "config/read/config_tree.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace vek::config {
namespace {

constexpr size_t kLongestExecutableName = 260;

constexpr struct {
  std::string_view name;
  uint32_t SettingsRecord::*member;
} kProfileValues[] = {
    {"OpenGLCaps", &SettingsRecord::Capabilities},
    {"OpenGLCapsEx", &SettingsRecord::CapabilitiesEx},
    {"OpenGLCapsEx2", &SettingsRecord::CapabilitiesEx2},
    {"OpenGLVisEnhCaps", &SettingsRecord::VisualEnhancements_Capabilities},
    {"DuvexCaps", &SettingsRecord::DuvexCaps},
};

/// Returns the outcome for the log. A profile may hand over to another by naming it, once.
std::string ApplyProfile(const ConfigTree& tree, const std::string& key, SettingsRecord& settings) {
  const ConfigSection profiles(tree, "PROFILES");
  // ProfileName is set even when the file has no such element. If "my_game" names "other", the
  // values come from "other", whose own PROFILENAME is not looked at.
  settings.ProfileName = profiles.section(key).text("PROFILENAME").value_or(key);
  const ConfigSection profile = profiles.section(settings.ProfileName);
  std::string outcome = "default";
  for (const auto& [name, member] : kProfileValues) {
    // A word that the profile lacks keeps its earlier value, and one readable word is enough to
    // change the outcome from "default".
    if (const auto value = profile.hex(name)) {
      settings.*member = *value;
      outcome = "PROFILES:" + settings.ProfileName;
    } else {
      profile.reportUnreadable(name, "a hexadecimal number", "it is not used");
    }
  }
  return outcome;
}

}  // namespace

// Only the last extension goes, and a leading digit gets an underscore: "3d view.exe" gives
// "_3d_view". An empty name stays empty, since key[0] is then the terminator.
std::string BuildProfileKey(const SettingsRecord& settings) {
  std::string key = ToLower(GetExecutableName(settings));
  if (key.size() > kLongestExecutableName) return "";
  key = key.substr(0, key.rfind('.'));
  std::replace_if(
      key.begin(), key.end(), [](char c) { return c == ' ' || c == '~'; }, '_');
  return key[0] >= '0' && key[0] <= '9' ? '_' + key : key;
}

void ApplyApplicationProfile(SettingsRecord& settings) {
  const std::string key = BuildProfileKey(settings);
  const std::string path = std::string(platform::kWindowsDirectory) + "\\vekogl.xml";
  // Tested before the profile is applied, so an OpenGLCapsEx inside the profile cannot switch off
  // its own reading.
  const bool enabled = (settings.CapabilitiesEx & kCapsExNoProfiles) == 0;
  const auto tree = enabled ? ConfigTree::Load(path) : std::nullopt;
  const std::string outcome = tree ? ApplyProfile(*tree, key, settings) : enabled ? "default" : "disabled";

  if (!settings.ProfileLog) return;
  if (const platform::File log = platform::OpenFile("C:\\profile_log.txt", "a"))
    std::fprintf(log.get(), "PROFILE: <%s> <%s> -> <%s>\t%s\n", tree ? path.c_str() : "n/a", key.c_str(),
                 outcome.c_str(), platform::LocalDateAndTime().c_str());
}

}  // namespace vek::config
