#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vek::device {

/// Builds a capture record's payload byte by byte, little-endian whatever the machine, in a buffer on the stack.
class RecordEncoder {
 public:
  static constexpr size_t kCapacity = 128;

  RecordEncoder& u8(uint8_t value) {
    byte(value);
    return *this;
  }
  RecordEncoder& u32(uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) byte(static_cast<uint8_t>(value >> shift));
    return *this;
  }
  RecordEncoder& u64(uint64_t value) {
    return u32(static_cast<uint32_t>(value)).u32(static_cast<uint32_t>(value >> 32));
  }
  /// The four bytes between a code word and a 64-bit field.
  RecordEncoder& padding() { return u32(0); }
  RecordEncoder& zeros(size_t count) {
    for (size_t i = 0; i < count; ++i) byte(0);
    return *this;
  }
  /// `text` cut or filled with zeros to `width` bytes.
  RecordEncoder& text(std::string_view text, size_t width) {
    for (size_t i = 0; i < width; ++i) byte(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    return *this;
  }

  std::span<const std::byte> bytes() const { return std::span(bytes_).first(size_); }

 private:
  void byte(uint8_t value) {
    if (size_ < bytes_.size()) bytes_[size_++] = std::byte{value};
  }

  std::array<std::byte, kCapacity> bytes_{};
  size_t size_ = 0;
};

}  // namespace vek::device
