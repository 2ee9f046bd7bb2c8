#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/bits.h"

namespace vek::yolt {

template <size_t N>
using Words = std::array<uint32_t, N>;

/// An instruction format is a struct with `kWords` and a static `fields(self, field)` that calls
/// `field(member, word, firstBit, width)` once per member. That one list serves both directions.
template <class Format>
constexpr Words<Format::kWords> Pack(const Format& instruction) {
  Words<Format::kWords> words{};
  Format::fields(instruction, [&](const auto& value, unsigned word, unsigned first, unsigned width) {
    words[word] = InsertBits(words[word], first, width, static_cast<uint32_t>(value));
  });
  return words;
}

template <class Format>
constexpr Format Unpack(const Words<Format::kWords>& words) {
  Format instruction{};
  Format::fields(instruction, [&]<class T>(T& value, unsigned word, unsigned first, unsigned width) {
    const uint32_t bits = ExtractBits(words[word], first, width);
    if constexpr (std::is_signed_v<T>) {
      value = static_cast<T>(SignExtend(bits, width));
    } else {
      value = static_cast<T>(bits);
    }
  });
  return instruction;
}

/// What one channel of an export, a fetch result or a texture coordinate takes.
enum class Select : uint8_t { X, Y, Z, W, Zero, One, Skip = 7 };
using Selects = std::array<Select, 4>;
constexpr Selects kSelectXyzw = {Select::X, Select::Y, Select::Z, Select::W};
constexpr Selects kSelectNothing = {Select::Skip, Select::Skip, Select::Skip, Select::Skip};

/// Lists four three-bit selects that lie side by side.
constexpr void SelectFields(auto& selects, auto& field, unsigned word, unsigned first) {
  for (unsigned channel = 0; channel < 4; ++channel) field(selects[channel], word, first + 3 * channel, 3);
}

/// Flow and ALU addresses count in units of two words; a fetch instruction takes two units.
constexpr unsigned kUnitBytes = 8;
constexpr unsigned kFetchUnits = 2;

}  // namespace vek::yolt
