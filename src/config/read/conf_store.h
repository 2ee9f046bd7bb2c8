#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace vek::config {

using ConfValue = std::variant<bool, uint32_t, float, std::string>;

/// The type follows from the characters alone, so a word such as "cafe" is a hexadecimal integer.
ConfValue ParseConfValue(std::string_view text);

/// A file of [sections] with key = value lines; # and ; start comments.
class ConfStore {
 public:
  using ConfSection = std::map<std::string, ConfValue, std::less<>>;
  using Sections = std::map<std::string, ConfSection, std::less<>>;

  explicit ConfStore(std::string_view text);

  const Sections& sections() const { return sections_; }

 private:
  Sections sections_;
};

}  // namespace vek::config
