#include "config/read/load_settings.h"

#include "config/read/conf_store.h"
#include "config/read/config_tree.h"
#include "config/read/driver_key.h"
#include "config/read/numbers.h"
#include "config/read/profiles.h"
#include "config/read/settings_file.h"
#include "config/settings_table.h"
#include "platform/files.h"
#include "platform/process.h"

namespace vek::config {
namespace {

constexpr uint32_t kDriverFlagFinishUnwrapped = 0x2;

std::string PathIn(std::string_view directory, const char* name) { return std::string(directory) + '\\' + name; }

/// A value that is there but cannot be read goes on the debug output with what is taken in its place.
void ReportUnreadable(const std::string& key, const char* name, const std::string& what, const std::string& taken) {
  platform::OutputDebugString("The registry value " + key + '\\' + name + ' ' + what + "; " + taken + '\n');
}

/// The rows are read in their order, and the first is the one that chooses between the two sets.
void ReadRegistry(const std::string& key, SettingsRecord& record) {
  const auto tooLong = [&](const char* name, const char* kind) {
    const uint32_t fallback = FindSetting(name)->value;
    if (const auto size = RegistryValueSize(key, name))
      ReportUnreadable(key, name, "holds " + std::to_string(*size) + " bytes, too many for " + kind,
                       "the default " + std::to_string(fallback) + " is used");
    return fallback;
  };
  const auto text = [&](const char* name) {
    const auto value = ReadRegistryText(key, name);
    if (!value) return tooLong(name, "a text");
    const auto number = LeadingDecimal(*value);
    if (!number) ReportUnreadable(key, name, "is " + QuotedValue(*value) + ", not a number", "0 is used");
    return number.value_or(0);
  };
  const auto number = [&](const char* name) {
    const auto value = ReadRegistryDword(key, name);
    return value ? *value : tooLong(name, "a dword");
  };

  for (const SettingRow& row : SettingRows()) {
    switch (row.registry) {
      case SettingOptions::NoRegistry: break;
      case SettingOptions::EitherSet: row.store(record, record.ACE ? text(row.panelName) : number(row.name)); break;
      case SettingOptions::PanelSet:
        if (record.ACE) row.store(record, text(row.panelName));
        break;
      case SettingOptions::TextInBothSets: row.store(record, text(row.name)); break;
      case SettingOptions::NumberInBothSets: row.store(record, number(row.name)); break;
    }
  }
}

void ReadEnvironment(SettingsRecord& record) {
  if (const auto shared = platform::EnvironmentVariable("SHARED_BUFFER_ENABLED"))
    record.SharedBufferMode0 = record.SharedBufferMode1 = *shared == "1" ? kSharedBufferOn : kSharedBufferOff;
}

void ReadEnumNames(SettingsRecord& record) {
  if (!record.CallTraceEnable || !(record.CallTraceCheckErrors || record.CallTraceLogCalls)) return;
  if (const auto text = platform::ReadFile(PathIn(platform::kWindowsDirectory, "vekogl_strings.conf"),
                                           platform::kLargestSettingsFile))
    record.StringsConfStore = std::make_shared<ConfStore>(*text);
}

}  // namespace

SettingsRecord LoadSettings() {
  SettingsRecord record;
  const platform::OwnedDc display(platform::kDisplayDevice);
  record.FinishUnwrapped = (OpenGLDriversFlags(display.get()) & kDriverFlagFinishUnwrapped) != 0;
  std::string key = GetDriverRegistryPath(display.get());
  if (!CheckUseNewOGLRegPath(key)) key += "\\OpenGL";

  // The first reading brings in the defaults and the option groups; the second lets the file win over the registry.
  // The file is loaded once and is quiet the first time, so that a value in it that cannot be read is said once, with
  // what the registry or the default leaves in its place.
  ConfigTree file = ConfigTree::Load(PathIn(platform::kWindowsDirectory, "vekogl.conf")).value_or(ConfigTree());
  file.setQuiet(true);
  ReadSettingsFile(file, record, Absent::TakeDefault);
  ReadRegistry(key, record);
  ReadEnvironment(record);
  file.setQuiet(false);
  ReadSettingsFile(file, record, Absent::Keep);
  ReadSettingsFile(PathIn(platform::kSystemDirectory, "vekogl_perfcount.conf"), record, Absent::Keep);
  ApplyApplicationProfile(record);

  if (!record.SoftVAPPunt)
    record.SelectPunt = record.WideAALinePuntEnable = record.EdgeFlagPunt = record.HWVSLimitedPunt = false;
  ReadEnumNames(record);
  return record;
}

}  // namespace vek::config
