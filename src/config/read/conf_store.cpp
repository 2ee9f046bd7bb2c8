#include "config/read/conf_store.h"

#include "base/text.h"
#include "config/read/numbers.h"
#include "platform/system_text.h"

namespace vek::config {
namespace {

using platform::Trimmed;

/// Without its comment and the white space around it. Quotes and backslashes protect, and stay.
std::string_view CleanLine(std::string_view line) {
  bool quoted = false;
  size_t end = 0;
  for (; end < line.size(); ++end) {
    const char c = line[end];
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == '#' || c == ';')) break;
    if (c != '\\') continue;
    if (end + 1 == line.size()) break;
    ++end;
  }
  return Trimmed(line.substr(0, end));
}

}  // namespace

ConfValue ParseConfValue(std::string_view text) {
  const auto onlyOf = [&](std::string_view set) { return text.find_first_not_of(set) == std::string_view::npos; };
  if (EqualsIgnoringCase(text, "true")) return true;
  if (EqualsIgnoringCase(text, "false")) return false;
  if (onlyOf("0123456789-")) return LeadingDecimal(text).value_or(0);
  if (onlyOf("0123456789abcdefABCDEFxX")) return LeadingHex(text).value_or(0);
  if (onlyOf("0123456789.-")) return LeadingFloat(text).value_or(0.0f);
  return std::string(text);
}

ConfStore::ConfStore(std::string_view text) {
  ConfSection* section = nullptr;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = CleanLine(text.substr(start, end - start));
    start = end + 1;
    if (line.starts_with('[') && line.ends_with(']')) {
      section = &sections_[std::string(line.substr(1, line.size() - 2))];
      section->clear();
    } else if (const size_t equals = line.find('='); section && equals != std::string_view::npos) {
      (*section)[std::string(Trimmed(line.substr(0, equals)))] = ParseConfValue(Trimmed(line.substr(equals + 1)));
    }
  }
}

}  // namespace vek::config
