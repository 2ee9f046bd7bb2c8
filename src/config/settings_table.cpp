/*
 * Turns the lines of settings.def into rows, and the rows into two tables of defaults, one of
 * numbers and one of texts. A row says how a given value is converted and stored in a record,
 * while the tables answer lookups by name and are built on the first one. An entry can be changed
 * after that, and later lookups see the new value.
 */
#include "config/settings_table.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <map>
#include <vector>

namespace vek::config {
namespace {

using enum SettingOptions::File;
using enum SettingOptions::Registry;

// A value out of range becomes 0 and not the limit: `UpTo<4>` keeps 4 and turns 5 into 0.
template <uint32_t Largest>
uint32_t UpTo(uint32_t given, uint32_t) {
  return given <= Largest ? given : 0;
}

// The exponent of a power of two up to 16: 8 gives 3 and 16 gives 4. Degrees such as 0, 6 and 32
// give 0, as degree 1 does.
uint32_t AnisotropyLevel(uint32_t degree, uint32_t) {
  return std::has_single_bit(degree) && degree <= 16 ? std::countr_zero(degree) : 0;
}

uint32_t AntiAliasMode(uint32_t given, uint32_t) { return given <= kAntiAliasForced ? given : kAntiAliasByApplication; }

uint32_t MultiGpuMode(uint32_t given, uint32_t before) { return given == 2 || given == 3 ? kCombinedFrames : before; }

void DeriveAntiAliasMode(SettingsRecord& record) {
  record.FullSceneAAMode = record.OGLFullSceneAAScale != 0 ? kAntiAliasForced : kAntiAliasByApplication;
}

constexpr SettingOptions Named(SettingOptions options, const char* member) {
  if (!options.name) options.name = member;
  if (!options.panelName) options.panelName = options.name;
  return options;
}

constexpr SettingRow kRows[] = {
#define SETTING(kind, member, initial, ...) \
  {Named({__VA_ARGS__}, #member), SettingRow::Kind::kind, &SettingsRecord::member},
#include "config/settings.def"
#undef SETTING
};

template <class Value>
using Table = std::map<std::string_view, SettingsTableEntry<Value>>;

struct NamedTables {
  NamedTables() {
    const SettingsRecord defaults;
    // The type of the member pointer picks the overload of `add`: switches and numbers share one,
    // where a switch is held as 0 or 1.
    for (const SettingRow& row : kRows) std::visit([&](auto member) { add(row, defaults.*member); }, row.member);
  }

  void add(const SettingRow& row, std::integral auto initial) {
    for (const char* name : {row.name, row.panelName})
      numbers[name] = {row.tableDefault.value_or(initial), !row.startsUnqueried};
  }
  void add(const SettingRow& row, const std::string& initial) { texts[row.name] = {initial}; }
  void add(const SettingRow& row, float initial) {
    // Two decimals, so 1.5 is held as "1.50". `to_chars` writes no terminator, hence the end
    // pointer.
    char text[16];
    texts[row.name] = {{text, std::to_chars(text, std::end(text), initial, std::chars_format::fixed, 2).ptr}};
  }

  // These start with the names that have no member: the control panel asks for them.
  Table<uint32_t> numbers = {{"AnisoThreshold", {0}},  {"AnisoLod", {1}},          {"AnisoBias", {0}},
                             {"AnisoThreshmode", {1}}, {kSampleOverrideName, {0}}, {kFastAntiAliasOverrideName, {0}}};
  Table<std::string> texts = {
      {"OGLSupportedSwapEffects", {""}}, {"OGLCustomSwapSourceFile", {""}}, {"TeskVersion", {"7660"}}};
};

NamedTables& Tables() {
  static NamedTables& tables = *new NamedTables;
  return tables;
}

template <class Value>
SettingsTableEntry<Value>* Find(Table<Value>& table, std::string_view name, bool mark) {
  const auto found = table.find(name);
  if (found == table.end()) return nullptr;
  if (mark && !found->second.queried) found->second.queried = true;
  return &found->second;
}

}  // namespace

void SettingRow::store(SettingsRecord& record, uint32_t value) const {
  if (kind == Kind::Switch) {
    record.*std::get<bool SettingsRecord::*>(member) = value != 0;
  } else {
    uint32_t& field = record.*std::get<uint32_t SettingsRecord::*>(member);
    // The converter also gets the field's present value, which `MultiGpuMode` hands back unless it
    // is given 2 or 3.
    field = convert ? convert(value, field) : value;
  }
  // Runs once the value is stored, since a hook such as `DeriveAntiAliasMode` reads fields of the
  // record.
  if (after) after(record);
}

std::span<const SettingRow> SettingRows() { return kRows; }

SettingsTableEntry<uint32_t>* FindSetting(std::string_view name, bool mark) {
  return Find(Tables().numbers, name, mark);
}

SettingsTableEntry<std::string>* FindTextSetting(std::string_view name, bool mark) {
  return Find(Tables().texts, name, mark);
}

void SetDisplayDependentDefaults(bool gdiDefault) {
  for (const char* name : {"SharedBufferMode0", "SharedBufferMode1"})
    FindSetting(name)->value = gdiDefault ? kSharedBufferOn : kSharedBufferOff;
}

// Folds in whole four-byte words and ignores up to three bytes left at the end. From an
// accumulator of 0, the word 0x01020304 gives 0x01030004.
uint32_t XorFoldText(std::string_view text, uint32_t accumulator) {
  for (uint32_t word = 0; text.size() >= sizeof word; text.remove_prefix(sizeof word)) {
    std::memcpy(&word, text.data(), sizeof word);
    accumulator ^= word ^ word >> 8 ^ word >> 16 ^ word >> 24;
  }
  return accumulator;
}

uint32_t TeskVersionHash() {
  constexpr uint32_t kSeed = 0x5EC7'10A5;
  return XorFoldText(FindTextSetting("TeskVersion")->value, kSeed);
}

}  // namespace vek::config
