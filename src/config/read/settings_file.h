#pragma once

#include <string_view>

namespace vek::config {

class ConfigSection;
class ConfigTree;
class OptionGroups;
struct SettingsRecord;

enum class Absent {
  Keep,         ///< What the file lacks stays as it is, an option group that it does not name too.
  TakeDefault,  ///< What the file lacks takes the named table's default.
};

/// Applies one configuration file. A file that cannot be read counts as empty.
void ReadSettingsFile(std::string_view path, SettingsRecord& record, Absent absent);
/// The same for a file that is loaded already.
void ReadSettingsFile(const ConfigTree& tree, SettingsRecord& record, Absent absent);

/// Reads each group from the section of its name inside `parent`; with `Keep`, only the groups that have one.
void ReadOptionGroups(const ConfigSection& parent, OptionGroups& groups, Absent absent = Absent::TakeDefault);

}  // namespace vek::config
