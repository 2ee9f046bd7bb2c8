#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vek::trace {

/// The head of every message between the performance tool and a server. The servers cut it after a different field:
/// requests to the API logger end after field 4, the counter server's messages after field 5, the API logger's own
/// after field 6. Numbers are little-endian whatever the machine.
struct PerfMessageHeader {
  static constexpr size_t kRequestLength = 76;
  static constexpr size_t kCounterLength = 80;
  static constexpr size_t kLoggerLength = 84;
  static constexpr size_t kNameLength = 48;
  static constexpr size_t kCodeOffset = 56;
  static constexpr size_t kSizeFieldOffset = 60;

  std::array<char, kNameLength> name{};
  uint32_t code = 0;
  /// Field 1 is as a rule the length of what follows.
  std::array<uint32_t, 6> fields{};

  static PerfMessageHeader Named(std::string_view name, uint32_t code);
};

/// Writes the magic, the name, the code and as many fields as `out` has room for; `out` is one of the three lengths.
void EncodeHeader(const PerfMessageHeader& header, std::span<std::byte> out);
/// Reads the code and the fields that `in` holds. The magic and the name are not examined.
PerfMessageHeader DecodeHeader(std::span<const std::byte> in);

}  // namespace vek::trace
