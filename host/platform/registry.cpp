/*
 * Serves registry queries from a parsed copy of the settings file. Each query locks the one
 * Registry, calls keys, which parses the file again if it seems changed, and looks up names in
 * normal form. Keys and value names are normalized alike when the file is parsed and when a query
 * is made, since the maps compare them exactly. Pointers into the maps hold only until the next
 * parse, so they are used under the lock.
 */
#include "platform/registry.h"

#include <sys/stat.h>

#include <charconv>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "base/text.h"
#include "platform/files.h"
#include "platform/lasting.h"
#include "platform/system_text.h"

namespace vek::platform {
namespace {

using Values = std::map<std::string, RegistryValue>;
using Keys = std::map<std::string, Values>;

/// Lower case, with the short name of the hive and exactly one backslash after each name.
std::string NormalKey(std::string_view key) {
  std::string normal;
  // The added backslash closes the last name, while leading and repeated ones are dropped:
  // "\HKLM\\Software" becomes "hklm\software\".
  for (const char c : ToLower(key) + '\\')
    if (c != '\\' || (!normal.empty() && normal.back() != '\\')) normal += c;
  const std::pair<std::string_view, std::string_view> hives[] = {{"hkey_local_machine\\", "hklm\\"},
                                                                 {"hkey_current_user\\", "hkcu\\"}};
  for (const auto& [longName, shortName] : hives)
    if (normal.starts_with(longName)) normal.replace(0, longName.size(), shortName);
  return normal;
}

std::string NormalKey(RegistryHive hive, std::string_view key) {
  return NormalKey((hive == RegistryHive::LocalMachine ? "HKLM\\" : "HKCU\\") + std::string(key));
}

// Accepts the text only if all of it is a number that fits 32 bits: empty text, a sign, an
// overflow or a trailing character gives nothing.
std::optional<uint32_t> ParseWhole(std::string_view digits, int base) {
  uint32_t number = 0;
  const char* end = digits.data() + digits.size();
  const auto result = std::from_chars(digits.data(), end, number, base);
  return result.ec == std::errc() && result.ptr == end ? std::optional(number) : std::nullopt;
}

std::optional<RegistryValue> ParseDword(std::string_view text) {
  // "0x10" is 16, but "010" is ten: a leading zero alone does not change the base.
  const auto number = text.starts_with("0x") ? ParseWhole(text.substr(2), 16) : ParseWhole(text, 10);
  if (!number) return std::nullopt;
  RegistryValue value{RegistryType::Dword, std::string(sizeof *number, '\0')};
  std::memcpy(value.bytes.data(), &*number, sizeof *number);
  return value;
}

std::optional<RegistryValue> ParseBinary(std::string_view text) {
  RegistryValue value;
  for (; !text.empty(); text = Trimmed(text.substr(2))) {
    const auto byte = ParseWhole(text.substr(0, 2), 16);
    // The size test refuses a lone last digit, and does so before the loop's substr(2) could throw
    // on it. "31 00" and "3100" both give two bytes, while "3 1" is refused.
    if (!byte || text.size() < 2) return std::nullopt;
    value.bytes += static_cast<char>(*byte);
  }
  return value;
}

std::optional<RegistryValue> ParseValue(std::string_view text) {
  // The first colon ends the type, so a text may hold further colons.
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view type = text.substr(0, colon);
  const std::string_view data = text.substr(colon + 1);
  if (type == "dword") return ParseDword(Trimmed(data));
  if (type == "binary") return ParseBinary(Trimmed(data));
  if (type == "text") return RegistryValue{RegistryType::Text, std::string(data) + '\0'};
  return std::nullopt;
}

Keys ParseRegistry(std::string_view text) {
  Keys keys;
  Values* values = nullptr;
  for (size_t start = 0; start < text.size();) {
    // A last line without a newline ends with the text; start then lies past the end and the loop
    // stops.
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = Trimmed(text.substr(start, end - start));
    start = end + 1;
    if (line.starts_with('[')) {
      // The values under a damaged header must not end up in the key before it.
      values = line.ends_with(']') ? &keys[NormalKey(line.substr(1, line.size() - 2))] : nullptr;
      continue;
    }
    const size_t equals = line.find('=');
    if (!values || line.starts_with(';') || equals == std::string_view::npos) continue;
    // A value that does not parse leaves an earlier one of the same name in place; otherwise the
    // last one wins. A key whose header appears twice collects the values of both.
    if (auto value = ParseValue(Trimmed(line.substr(equals + 1))))
      (*values)[ToLower(Trimmed(line.substr(0, equals)))] = std::move(*value);
  }
  return keys;
}

// The parsed file with what is needed to notice a change. Callers hold the mutex from before keys
// until they are done with the reference it returns.
class Registry {
 public:
  std::mutex mutex;

  /// Costs one `stat` while the file stays as it is, and allocates nothing, so it can be polled every frame.
  const Keys& keys() {
    const bool moved = !IsRootFolder(root_);
    if (moved) {
      root_ = RootFolder();
      path_ = root_ + '/' + std::string(kRegistryFileName);
    }
    struct stat status {};
    // A missing file gets an all-zero stamp, so it reads as an empty registry once and is parsed
    // when it appears.
    if (stat(path_.c_str(), &status) != 0) status = {};
    // Taken before the read: if the file changes in between, the next call sees a different stamp
    // and reads again.
    const Stamp stamp{status.st_ino, status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
    if (moved || stamp != stamp_ || changedJustBeforeReading_) {
      // A file modified within a second of now is read again on the next call, until its time is
      // older than that.
      changedJustBeforeReading_ = std::abs(std::time(nullptr) - status.st_mtim.tv_sec) <= 1;
      keys_ = ParseRegistry(ReadFile(path_, kLargestSettingsFile).value_or(""));
      stamp_ = stamp;
    }
    return keys_;
  }

 private:
  using Stamp = std::tuple<ino_t, off_t, time_t, long>;

  std::string root_;
  std::string path_;
  Keys keys_;
  Stamp stamp_;
  /// File times are coarse: a second change within the same tick would leave the stamp as it is.
  bool changedJustBeforeReading_ = false;
};

const RegistryValue* FindValue(const Keys& keys, const std::string& key, const std::string& name) {
  const auto values = keys.find(key);
  if (values == keys.end()) return nullptr;
  const auto value = values->second.find(name);
  return value == values->second.end() ? nullptr : &value->second;
}

}  // namespace

std::optional<uint32_t> RegistryValue::asDword() const {
  uint32_t number = 0;
  if (bytes.size() > sizeof number) return std::nullopt;
  // Fewer than four bytes fill the low end: 01 02 gives 0x0201, which is 513, and no bytes give 0.
  std::memcpy(&number, bytes.data(), bytes.size());
  return number;
}

bool RegistryKeyExists(RegistryHive hive, std::string_view key) {
  auto& registry = Lasting<Registry>();
  std::lock_guard lock(registry.mutex);
  const Keys& keys = registry.keys();
  const std::string name = NormalKey(hive, key);
  // Keys are sorted, so the first one not below the name is the key itself or its first subkey.
  // "hklm\software\" is thus found through "hklm\software\vek\" without a header of its own, while
  // the closing backslash keeps "hklm\softwarex\" from matching.
  const auto keyOrFirstSubkey = keys.lower_bound(name);
  return key.empty() || (keyOrFirstSubkey != keys.end() && keyOrFirstSubkey->first.starts_with(name));
}

std::optional<RegistryValue> QueryRegistryValue(RegistryHive hive, std::string_view key, std::string_view name) {
  auto& registry = Lasting<Registry>();
  std::lock_guard lock(registry.mutex);
  const RegistryValue* value = FindValue(registry.keys(), NormalKey(hive, key), ToLower(name));
  // The value is copied while the lock is held, as the next parse may destroy the original.
  return value ? std::optional(*value) : std::nullopt;
}

RegistryDword::RegistryDword(RegistryHive hive, std::string_view key, std::string_view name)
    : key_(NormalKey(hive, key)), name_(ToLower(name)) {}

uint32_t RegistryDword::read() const {
  auto& registry = Lasting<Registry>();
  std::lock_guard lock(registry.mutex);
  const RegistryValue* value = FindValue(registry.keys(), key_, name_);
  return value ? value->asDword().value_or(0) : 0;
}

}  // namespace vek::platform
