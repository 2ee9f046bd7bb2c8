#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "hw/chip/registers.h"

namespace vek::gpu {

/// Every register of one context, by dword index.
class RegisterFile {
 public:
  static constexpr uint32_t kCount = 0x10000;

  uint32_t& operator[](uint32_t reg) { return words_[reg]; }
  uint32_t operator[](uint32_t reg) const { return words_[reg]; }
  float real(uint32_t reg) const { return std::bit_cast<float>(words_[reg]); }
  std::span<const uint32_t> range(uint32_t first, size_t count) const {
    return std::span(words_).subspan(first, count);
  }

  template <class Field>
  auto field(uint32_t reg) const {
    return Field::get(words_[reg]);
  }

  /// The registers from `first` on, as the bytes of a `T`.
  template <class T>
  T load(uint32_t first) const {
    return LoadUnaligned<T>(range(first, sizeof(T) / 4).data());
  }

 private:
  std::vector<uint32_t> words_ = std::vector<uint32_t>(kCount);
};

}  // namespace vek::gpu
