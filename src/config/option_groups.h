#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vek::config {

/// The groups of diagnostic options that force or suppress pieces of rendering state.
enum class Option : uint8_t {
#define OPTION_GROUP(name, ...) name,
#include "config/option_groups.def"
#undef OPTION_GROUP
  Count
};

/// One value of a group, and whether the configuration gave it.
struct OptionSlot {
  bool found = false;
  uint32_t word = 0;  ///< A switch or number, or the bits of a float.
  std::string text;
  std::vector<uint32_t> items;  ///< A list: the words of one item after those of the other.

  void set(uint32_t value) { found = true, word = value; }
  void set(std::string_view value) { found = true, text = value; }

  bool operator==(const OptionSlot&) const = default;
};

struct OptionGroup {
  OptionSlot enable;
  std::vector<OptionSlot> members;

  bool on() const { return enable.found && enable.word != 0; }
  /// Given as 0, which differs from not given.
  bool turnedOff() const { return enable.found && enable.word == 0; }

  bool operator==(const OptionGroup&) const = default;
};

class OptionGroups {
 public:
  OptionGroups();

  OptionGroup& operator[](Option option) { return groups_[static_cast<size_t>(option)]; }
  const OptionGroup& operator[](Option option) const { return groups_[static_cast<size_t>(option)]; }

  /// The member must be one that option_groups.def lists for the group.
  OptionSlot& member(Option option, std::string_view name);
  const OptionSlot& member(Option option, std::string_view name) const;

 private:
  std::array<OptionGroup, static_cast<size_t>(Option::Count)> groups_;
};

}  // namespace vek::config
