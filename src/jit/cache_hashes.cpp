// The two keys of the variant and fetch caches: the published lookup2 hash, seeded by a permutation of the first
// byte, and the reflected CRC-32.
#include <array>

#include "jit/variant.h"

namespace vek::jit {
namespace {

constexpr char kPermutation[] =
    "fbaf77d7510e4fbf6731b58fba9d00e81f20373c983a11edae46a090dc5a39df3b03128c6fa6cbc486f37c5fdeb3c541b430240f6b2ee982"
    "a51e7ba1d1176110285bdb3d640ad26dfa7f168a1d6cf443cf09b2cc4a627ef9a774224dc1c8790514714723800db65e19e2e3c74b1b29f5"
    "e6e02be1b11a9b96d48eda73f149586927723effc0c991d6a89edd949a7a0c5452a32c8be4eccdf2d90bbb929f4056efc32a6ac67670b8ac"
    "5702ad75b0e5f7fd89b963a466932d42e7348dd3c2cef6ee386e4ef83ff0bd5d5c3335b713ab48322168654508fc53784c875536ca7dbcd5"
    "60eb88d0a281be849c262f0107fe1804d88359151c8525999550aa4406a9ea97";

constexpr uint32_t Nibble(char c) { return c <= '9' ? uint32_t(c - '0') : uint32_t(c - 'a' + 10); }
constexpr uint32_t Seed(uint8_t byte) {
  return Nibble(kPermutation[2 * byte]) << 4 | Nibble(kPermutation[2 * byte + 1]);
}
static_assert(sizeof(kPermutation) == 513);

void Mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= b;
  a -= c;
  a ^= c >> 13;
  b -= c;
  b -= a;
  b ^= a << 8;
  c -= a;
  c -= b;
  c ^= b >> 13;
  a -= b;
  a -= c;
  a ^= c >> 12;
  b -= c;
  b -= a;
  b ^= a << 16;
  c -= a;
  c -= b;
  c ^= b >> 5;
  a -= b;
  a -= c;
  a ^= c >> 3;
  b -= c;
  b -= a;
  b ^= a << 10;
  c -= a;
  c -= b;
  c ^= b >> 15;
}

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit) value = value & 1 ? 0xEDB88320u ^ (value >> 1) : value >> 1;
    table[i] = value;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

uint32_t HashBytes(std::span<const std::byte> bytes) {
  if (bytes.empty()) return 0;
  const auto k = [&](size_t i) { return std::to_integer<uint32_t>(bytes[i]); };
  uint32_t a = 0x9E3779B9, b = 0x9E3779B9, c = Seed(static_cast<uint8_t>(k(0)));
  size_t at = 0, left = bytes.size();
  const auto word = [&](size_t i) { return k(i) | k(i + 1) << 8 | k(i + 2) << 16 | k(i + 3) << 24; };
  for (; left >= 12; left -= 12, at += 12) {
    a += word(at);
    b += word(at + 4);
    c += word(at + 8);
    Mix(a, b, c);
  }
  c += static_cast<uint32_t>(bytes.size());
  // The tail: c's lowest byte holds the length, so its bytes go in from the second.
  for (size_t i = left; i-- > 0;) {
    const uint32_t byte = k(at + i);
    if (i >= 8) {
      c += byte << (8 * (i - 7));
    } else if (i >= 4) {
      b += byte << (8 * (i - 4));
    } else {
      a += byte << (8 * i);
    }
  }
  Mix(a, b, c);
  return c;
}

uint32_t Crc32(uint32_t initial, std::span<const std::byte> bytes) {
  if (bytes.empty()) return initial;
  uint32_t value = ~initial;
  for (std::byte byte : bytes) value = (value >> 8) ^ kCrcTable[(std::to_integer<uint32_t>(byte) ^ value) & 0xFF];
  return ~value;
}

}  // namespace vek::jit
