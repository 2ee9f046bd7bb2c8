/*
 * Applies one settings file to a record by walking the settings table once for each kind of
 * section. The element OpenGL holds the public rows, and its child Private holds the rest:
 * overrides, private and guarded rows, counters and option groups. Later steps overwrite or test
 * what earlier ones stored, so their order decides which value wins. `absent` settles whether a
 * row without a readable value takes the table's default or keeps what the record holds.
 */
#include "config/read/settings_file.h"

#include "base/text.h"
#include "config/counter_block_names.h"
#include "config/read/config_tree.h"
#include "config/read/numbers.h"
#include "config/settings_table.h"
#include "platform/processor.h"

namespace vek::config {
namespace {

using Kind = SettingRow::Kind;

constexpr std::string_view kNumber = "a number";
constexpr std::string_view kUnused = "it is not used";

/// What a row takes in place of a value that cannot be read: the default, or what it holds already.
std::string Fallback(Absent absent, std::string_view defaultText, std::string_view current) {
  return absent == Absent::TakeDefault ? "the default " + std::string(defaultText) + " is used"
                                       : std::string(current) + " is used";
}

// Every text can be read, so there is nothing to report. The table lookup is not checked: a text
// or float row needs an entry under its name in the text table.
void ReadTextRow(const ConfigSection& section, const SettingRow& row, SettingsRecord& record, Absent absent) {
  auto text = section.text(row.name);
  if (!text && absent == Absent::TakeDefault) text = FindTextSetting(row.name)->value;
  if (text) record.*std::get<std::string SettingsRecord::*>(row.member) = *text;
}

/// A text that does not begin with a finite number counts as missing, as it does for the whole numbers.
void ReadFloatRow(const ConfigSection& section, const SettingRow& row, SettingsRecord& record, Absent absent) {
  auto value = section.real(row.name);
  const float current = record.*std::get<float SettingsRecord::*>(row.member);
  // Called for a missing value too, on which reportUnreadable stays silent. It must come before
  // the store, as it quotes the current value.
  if (!value)
    section.reportUnreadable(row.name, kNumber,
                             Fallback(absent, FindTextSetting(row.name)->value, Format("%g", current)));
  if (!value && absent == Absent::TakeDefault) value = LeadingFloat(FindTextSetting(row.name)->value);
  if (value) record.*std::get<float SettingsRecord::*>(row.member) = *value;
}

void ReadNumberRow(const ConfigSection& section, const SettingRow& row, SettingsRecord& record, Absent absent) {
  const bool hex = row.kind == Kind::Hex;
  auto value = hex ? section.hex(row.name) : section.number(row.name);
  if (!value) {
    const auto shown = [&](uint32_t number) { return hex ? Format("0x%X", number) : std::to_string(number); };
    // std::get throws when the member is of another type, so the row's kind has to match its
    // pointer: bool for a Switch, uint32_t for the other kinds that come here.
    const uint32_t current = row.kind == Kind::Switch ? record.*std::get<bool SettingsRecord::*>(row.member)
                                                      : record.*std::get<uint32_t SettingsRecord::*>(row.member);
    section.reportUnreadable(row.name, hex ? "a hexadecimal number" : kNumber,
                             Fallback(absent, shown(FindSetting(row.name)->value), shown(current)));
  }
  if (!value && absent == Absent::TakeDefault) value = FindSetting(row.name)->value;
  if (value) row.store(record, *value);
}

void ReadRows(const ConfigSection& section, SettingOptions::File file, SettingsRecord& record, Absent absent) {
  for (const SettingRow& row : SettingRows()) {
    if (row.file != file) continue;
    const auto read = row.kind == Kind::Float ? ReadFloatRow : row.kind == Kind::Text ? ReadTextRow : ReadNumberRow;
    read(section, row, record, absent);
  }
}

/// Private values that win over the public ones of the same file.
void ReadPanelOverrides(const ConfigSection& section, SettingsRecord& record) {
  const auto number = [&](std::string_view name) {
    const auto value = section.number(name);
    if (!value) section.reportUnreadable(name, kNumber, kUnused);
    return value;
  };
  // A given 4 sets the scale to 4 and forces the mode; a given 0 leaves anti-aliasing to the
  // application. Without the value, both members keep what the public rows stored.
  if (const auto samples = number("Samples")) {
    record.OGLFullSceneAAScale = *samples;
    record.FullSceneAAMode = *samples != 0 ? kAntiAliasForced : kAntiAliasByApplication;
  }
  // 3 is the highest value taken; 4 gives 0.
  if (const auto sync = number("VerticalSync")) record.OGLWaitVerticalSync = *sync <= 3 ? *sync : 0;

  const auto samples = number(kSampleOverrideName);
  // A value equal to the table's default counts as not given, so it does not undo Samples above.
  if (samples && *samples != FindSetting(kSampleOverrideName)->value) {
    // Positive counts are rounded down to even, 5 to 4; values with the top bit set pass
    // unchanged.
    record.OGLFullSceneAAScale = static_cast<int32_t>(*samples) > 0 ? *samples & ~1u : *samples;
    record.FullSceneAAMode = kAntiAliasForced;
  }
  const auto fast = number(kFastAntiAliasOverrideName);
  // Takes effect only while the record still holds the default. Once an earlier source has moved
  // the member away from it, that choice stands.
  if (fast && record.OGLEnableFastFullSceneAA == (FindSetting(kFastAntiAliasOverrideName)->value != 0))
    record.OGLEnableFastFullSceneAA = *fast != 0;
}

// Names are the block's name and the counter's index, as in "_0" for the first. `blocks` must not
// be longer than selection.blocks, which is indexed by the same number. A counter that is not
// given keeps its event.
void ReadCounters(const ConfigSection& section, std::span<const CounterBlockName> blocks, CounterSelection& selection) {
  for (size_t block = 0; block < blocks.size(); ++block)
    for (size_t counter = 0; counter < CounterSelection::kCountersPerBlock; ++counter) {
      const std::string name = std::string(blocks[block].name) + '_' + std::to_string(counter);
      if (const auto event = section.number(name))
        selection.blocks[block][counter] = *event;
      else
        section.reportUnreadable(name, kNumber, kUnused);
    }
}

}  // namespace

// A file that cannot be loaded is read as an empty tree, so TakeDefault still fills in the
// defaults.
void ReadSettingsFile(std::string_view path, SettingsRecord& record, Absent absent) {
  ReadSettingsFile(ConfigTree::Load(path).value_or(ConfigTree()), record, absent);
}

void ReadSettingsFile(const ConfigTree& tree, SettingsRecord& record, Absent absent) {
  const ConfigSection publicSection(tree, "OpenGL");
  const ConfigSection privateSection = publicSection.section("Private");

  ReadRows(publicSection, SettingOptions::Public, record, absent);
  // Has to follow the public rows to win over them; a private row read next can still replace what
  // it stores.
  ReadPanelOverrides(privateSection, record);
  ReadRows(privateSection, SettingOptions::Private, record, absent);
  const auto key = privateSection.hex("trnkey");
  if (!key)
    privateSection.reportUnreadable("trnkey", "a hexadecimal number", "the settings that it guards are not read");
  // Without a match these rows are skipped altogether, so under TakeDefault they do not receive
  // their defaults either.
  if (key == TeskVersionHash()) ReadRows(privateSection, SettingOptions::Guarded, record, absent);
  ReadCounters(privateSection, kVornCounterBlocks, record.CounterSelect);
  // Both calls fill the same selection from block 0 on, so where both name a counter of the same
  // position, this one wins.
  ReadCounters(privateSection, kYoltCounterBlocks, record.CounterSelect);

  // Comes after the rows so that a file cannot turn this on for a single core.
  if (platform::Processor().coreCount < 2) record.MtSeveralCores = false;
  // Only ever switches the member on; without the bit, the value that was read stays.
  if (record.VisualEnhancements_Capabilities & kVisualTenBit) record.OfferTenBitConfigs = true;
  ReadOptionGroups(privateSection, record.options, absent);
}

}  // namespace vek::config
