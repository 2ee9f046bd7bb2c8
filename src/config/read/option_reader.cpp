#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "config/option_schema.h"
#include "config/read/config_tree.h"
#include "config/read/settings_file.h"
#include "hw/chip/surface_format.h"
#include "platform/process.h"

namespace vek::config {
namespace {

using namespace options;

/// Keeps every capability of a format that the file does not name.
constexpr uint32_t kUnnamedFormat = 0xFFFF;

/// No list is used beyond its first 16 items; this only bounds the work that a file can ask for.
constexpr int kMostItems = 256;

/// A value that is given but is no number is said on the debug output, and counts as not given.
std::optional<uint32_t> ReadWord(const ConfigSection& section, std::string_view name, Kind kind) {
  if (kind == Kind::Float) {
    const auto value = section.real(name);
    if (!value) section.reportUnreadable(name, "a number", "it is not used");
    return value ? std::optional(std::bit_cast<uint32_t>(*value)) : std::nullopt;
  }
  auto value = section.number(name);
  if (!value) section.reportUnreadable(name, "a number", "it is not used");
  if (value && kind == Kind::Switch) *value = *value != 0;
  if (value && kind == Kind::Byte) *value &= 0xFF;
  if (value && kind == Kind::Word) *value &= 0xFFFF;
  return value;
}

OptionSlot ReadFormatList(const ConfigSection& list) {
  OptionSlot slot;
  for (uint32_t format = 0; format < kSurfaceFormatCount; ++format) {
    const auto mask = list.number(GetSurfaceFormatInfo(static_cast<SurfaceFormat>(format)).name);
    slot.found |= mask.has_value();
    slot.items.push_back(mask.value_or(kUnnamedFormat));
  }
  return slot;
}

/// The items are the sections Name-0, Name-1 and so on, up to the first that is missing.
OptionSlot ReadList(const ConfigSection& group, const Member& member) {
  const std::string valueNames = member.itemNames.descramble();
  const Kind kind = kListLayouts[member.list].floats ? Kind::Float : Kind::Number;
  OptionSlot slot;
  for (int i = 0; i < kMostItems; ++i) {
    const ConfigSection item = group.section(member.name.descramble() + '-' + std::to_string(i));
    if (!item.exists()) break;
    slot.found = true;
    for (size_t start = 0; start < valueNames.size();) {
      const size_t end = std::min(valueNames.find(' ', start), valueNames.size());
      slot.items.push_back(ReadWord(item, valueNames.substr(start, end - start), kind).value_or(0));
      start = end + 1;
    }
  }
  return slot;
}

void ReportIgnored(const ConfigSection& section, std::string_view group, std::string_view member,
                   std::string_view value, std::string_view taken) {
  section.say(std::string(group) + ':' + std::string(member) + " cannot be " + std::string(value) + "; " +
              std::string(taken) + '\n');
}

/// Other lists stand for an unknown name with their first, but the first format is as arbitrary as any: a format that
/// the table does not have is taken as not given.
void CheckFormatName(const ConfigSection& section, OptionSlot& slot, std::string_view group, std::string_view member,
                     NameList names) {
  if (!slot.found || names != SurfaceFormats || LookUpSettingName(names, slot.text)) return;
  ReportIgnored(section, group, member, slot.text, "it is left as it was");
  slot = OptionSlot{};
}

void CheckRange(const ConfigSection& section, OptionSlot& slot, std::string_view group, std::string_view member,
                Range range) {
  if (!slot.found || (slot.word >= range.least && slot.word <= range.most)) return;
  const uint32_t nearest = std::clamp(slot.word, range.least, range.most);
  ReportIgnored(section, group, member, std::to_string(slot.word), std::to_string(nearest) + " is taken");
  slot.word = nearest;
}

void CheckFloatRange(const ConfigSection& section, OptionSlot& slot, std::string_view group, std::string_view member,
                     FloatRange range) {
  if (!slot.found) return;
  const float value = std::bit_cast<float>(slot.word);
  if (value >= range.least && value <= range.most) return;
  if (std::isnan(value)) {
    ReportIgnored(section, group, member, "NaN", "it is left as it was");
    slot = OptionSlot{};
    return;
  }
  const float nearest = std::clamp(value, range.least, range.most);
  ReportIgnored(section, group, member, std::to_string(value), std::to_string(nearest) + " is taken");
  slot.word = std::bit_cast<uint32_t>(nearest);
}

OptionSlot ReadMember(const ConfigSection& group, std::string_view groupName, const Member& member) {
  const std::string name = member.name.descramble();
  if (member.kind == Kind::List)
    return member.list == FormatList ? ReadFormatList(group.section(name)) : ReadList(group, member);

  OptionSlot slot{.word = member.initial};
  if (member.kind == Kind::Text) {
    if (const auto text = group.text(name)) slot.set(*text);
    CheckFormatName(group, slot, groupName, name, member.names);
  } else if (member.kind != Kind::Unfilled) {
    if (const auto word = ReadWord(group, name, member.kind)) slot.set(*word);
    if (member.kind == Kind::Number || member.kind == Kind::Switch)
      CheckRange(group, slot, groupName, name, member.range);
    if (member.kind == Kind::Float) CheckFloatRange(group, slot, groupName, name, member.floatRange);
  }
  return slot;
}

}  // namespace

void ReadOptionGroups(const ConfigSection& parent, OptionGroups& groups, Absent absent) {
  for (uint8_t i = 0; Option{i} != Option::Count; ++i) {
    const Group& schema = SchemaOf(Option{i});
    const ConfigSection section = parent.section(schema.name.descramble());
    if (absent == Absent::Keep && !section.exists()) continue;
    OptionGroup& group = groups[Option{i}];
    const std::string groupName = schema.name.descramble();
    group.enable = ReadMember(section, groupName, {Kind::Switch, kEnableName});
    if (schema.gate == WhenEnabled && !group.on()) continue;
    for (size_t m = 0; m < schema.members.size(); ++m)
      group.members[m] = ReadMember(section, groupName, schema.members[m]);
  }
  // Its one word always takes effect, so the group cannot be on without it.
  OptionGroup& planes = groups[Option::ClipPlaneEnables];
  if (planes.members.front().items.empty()) planes.enable.word = 0;
}

}  // namespace vek::config
