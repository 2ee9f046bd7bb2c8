#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace vek::bench {

/// Every 64-bit word of the bytes, added into eight sums that stay in registers: the least that any pass over every
/// byte can cost. Bytes after the last whole 64 are not read.
inline uint64_t SumWords(std::span<const std::byte> bytes) {
  const auto word = [](const std::byte* at) {
    uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
  };
  uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
  const std::byte* at = bytes.data();
  for (const std::byte* end = at + bytes.size() / 64 * 64; at != end; at += 64) {
    s0 += word(at), s1 += word(at + 8), s2 += word(at + 16), s3 += word(at + 24);
    s4 += word(at + 32), s5 += word(at + 40), s6 += word(at + 48), s7 += word(at + 56);
  }
  return s0 + s1 + s2 + s3 + s4 + s5 + s6 + s7;
}

}  // namespace vek::bench
