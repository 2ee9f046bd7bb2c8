/*
 * Holds the process's two shared settings records and copies one record over another a member at a
 * time. An update of the display record and a reader of its texts take the same mutex, so a reader
 * gets a whole text and not one half rewritten. Members that compare equal are not written, which
 * lets threads without the lock go on reading them during an update.
 */
#include "config/settings.h"

#include <mutex>

namespace vek::config {

// Never destroyed: contexts may still be torn down while the process exits.
SettingsRecord& LiveSettings = *new SettingsRecord;
DisplaySettings& CurrentSettings = *new DisplaySettings;

namespace {

/// Taken alone, for a moment: by an update of `CurrentSettings`, and by a reader that copies a text of it.
std::mutex& CurrentTextLock() {
  static std::mutex& lock = *new std::mutex;
  return lock;
}

}  // namespace

void UpdateCurrentSettings(const DisplaySettings& from) {
  const std::scoped_lock lock(CurrentTextLock());
  UpdateSettings(CurrentSettings, from);
}

std::optional<std::string> CurrentOptionText(Option option) {
  const std::scoped_lock lock(CurrentTextLock());
  const OptionGroup& group = CurrentSettings.options[option];
  // A group that is on but has no members gives nothing as well, since `front()` needs at least
  // one.
  if (!group.on() || group.members.empty()) return std::nullopt;
  return group.members.front().text;
}

DisplaySettings CopyCurrentSettings() {
  const std::scoped_lock lock(CurrentTextLock());
  return CurrentSettings;
}

void UpdateSettings(SettingsRecord& to, const SettingsRecord& from) {
#define SETTING(kind, member, ...) UpdateIfChanged(to.member, from.member);
#include "config/settings.def"
#undef SETTING
  UpdateIfChanged(to.CounterSelect, from.CounterSelect);
  // Groups are compared one by one, so a change in one leaves the texts of the others where they
  // are.
  for (uint8_t i = 0; Option{i} != Option::Count; ++i) UpdateIfChanged(to.options[Option{i}], from.options[Option{i}]);
  UpdateIfChanged(to.FinishUnwrapped, from.FinishUnwrapped);
  UpdateIfChanged(to.ProfileName, from.ProfileName);
  UpdateIfChanged(to.DuvexCaps, from.DuvexCaps);
  UpdateIfChanged(to.StringsConfStore, from.StringsConfStore);
}

void UpdateSettings(DisplaySettings& to, const DisplaySettings& from) {
  // Without the cast this would pick the overload it stands in and recurse without end.
  UpdateSettings(static_cast<SettingsRecord&>(to), from);
  for (const auto member :
       {&DisplaySettings::GdiSingleBuffered, &DisplaySettings::GdiDoubleBuffered, &DisplaySettings::WindowOptionWord,
        &DisplaySettings::ContextDeviceFlag, &DisplaySettings::AppSizeLimitEnable, &DisplaySettings::AppSurfaceSwitch,
        &DisplaySettings::AppTripleOption, &DisplaySettings::AppTextureSwitchC, &DisplaySettings::AppLargeSurfaces})
    UpdateIfChanged(to.*member, from.*member);
  UpdateIfChanged(to.AppSizeLimit, from.AppSizeLimit);
}

}  // namespace vek::config
