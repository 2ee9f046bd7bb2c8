#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The read-only registry. It is one text file in the root folder, read again whenever it changes:
///
///     ; a comment
///     [HKEY_LOCAL_MACHINE\SOFTWARE\VEK]
///     Count = dword:0x10
///     Name = text:anything up to the end of the line
///     Blob = binary:31 00 00 00
///
/// Names ignore case, the hives may be written HKLM and HKCU, and a line that makes no sense is skipped.
namespace vek::platform {

inline constexpr std::string_view kRegistryFileName = "registry.txt";

enum class RegistryHive { LocalMachine, CurrentUser };
enum class RegistryType { Text, Binary, Dword };

struct RegistryValue {
  RegistryType type = RegistryType::Binary;
  std::string bytes;  ///< A text ends with its terminator; a dword is four bytes, the low one first.

  /// The bytes as a number, whatever the type; nothing when there are more than four.
  std::optional<uint32_t> asDword() const;

  /// The bytes before the first zero.
  std::string asText() const { return bytes.substr(0, bytes.find('\0')); }
};

bool RegistryKeyExists(RegistryHive hive, std::string_view key);
std::optional<RegistryValue> QueryRegistryValue(RegistryHive hive, std::string_view key, std::string_view name);

/// A number that is read again and again, such as a switch polled at every frame. Its names are prepared once, so that
/// a read allocates nothing while the file stays as it is.
class RegistryDword {
 public:
  RegistryDword(RegistryHive hive, std::string_view key, std::string_view name);

  /// 0 when the key or the value is missing, or the value holds more than four bytes.
  uint32_t read() const;

 private:
  std::string key_;
  std::string name_;
};

}  // namespace vek::platform
