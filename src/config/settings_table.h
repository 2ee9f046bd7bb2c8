#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "config/settings.h"

namespace vek::config {

/// Where a setting is read from and what happens to its value; the options of a line of settings.def.
struct SettingOptions {
  /// The section of the configuration files.
  enum File : uint8_t {
    Private,
    Public,
    Guarded,  ///< Private, but read only from a file that holds this build's key.
    NoFile,
  };
  /// The registry has two sets of values: the control panel's, which are texts, and the driver's own numbers.
  enum Registry : uint8_t { NoRegistry, EitherSet, PanelSet, TextInBothSets, NumberInBothSets };

  const char* name = nullptr;  ///< When it is not the member's.
  /// What a load starts from, when that is not the record's default.
  std::optional<uint32_t> tableDefault;
  File file = Private;
  Registry registry = NoRegistry;
  const char* panelName = nullptr;  ///< The name in the control panel's set, when it differs.
  uint32_t (*convert)(uint32_t given, uint32_t before) = nullptr;
  void (*after)(SettingsRecord&) = nullptr;
  bool startsUnqueried = false;
};

struct SettingRow : SettingOptions {
  enum class Kind : uint8_t { Switch, Number, Hex, Float, Text };

  Kind kind;
  std::variant<bool SettingsRecord::*, uint32_t SettingsRecord::*, float SettingsRecord::*,
               std::string SettingsRecord::*>
      member;

  /// For a switch or a number: converts the value and stores it.
  void store(SettingsRecord& record, uint32_t value) const;
};

std::span<const SettingRow> SettingRows();

/// An entry of the named tables: the default that readers fall back to, and that other modules may ask for.
template <class Value>
struct SettingsTableEntry {
  Value value;
  bool queried = true;
};

/// Null for an unknown name. With `mark`, the entry counts as consulted by the driver from then on.
SettingsTableEntry<uint32_t>* FindSetting(std::string_view name, bool mark = true);
SettingsTableEntry<std::string>* FindTextSetting(std::string_view name, bool mark = true);

/// Values of the private section that change a control-panel setting instead of having a member of their own.
inline constexpr const char* kSampleOverrideName = "OverrideSamples";
inline constexpr const char* kFastAntiAliasOverrideName = "OverrideFastFullSceneAA";

/// Lets the table answer for the two shared-buffer modes what the default display's device prefers.
void SetDisplayDependentDefaults(bool gdiDefault);

uint32_t XorFoldText(std::string_view text, uint32_t accumulator);

/// The key that a file must give as "trnkey" for its guarded settings to be read.
uint32_t TeskVersionHash();

}  // namespace vek::config
