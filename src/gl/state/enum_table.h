#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>

#include "vek/gl.h"

namespace vek {

/// Maps both ways between GL enums and a dense code of the driver's own: the enum at position n has code n.
template <class Code, size_t N>
struct EnumTable {
  std::array<GLenum, N> enums;

  constexpr std::optional<Code> find(GLenum value) const {
    for (size_t i = 0; i < N; ++i)
      if (enums[i] == value) return static_cast<Code>(i);
    return std::nullopt;
  }
  constexpr bool contains(GLenum value) const { return find(value).has_value(); }
  /// For a value that was checked when it was stored; any other gives code 0.
  constexpr Code code(GLenum value) const { return find(value).value_or(Code{}); }
  constexpr GLenum glEnum(Code code) const { return enums[static_cast<size_t>(code)]; }
};

template <class Code, class... Enums>
constexpr auto MakeEnumTable(Enums... enums) {
  return EnumTable<Code, sizeof...(Enums)>{{static_cast<GLenum>(enums)...}};
}

template <class... Enums>
constexpr bool IsOneOf(GLenum value, Enums... candidates) {
  return ((value == static_cast<GLenum>(candidates)) || ...);
}

template <class Code, std::same_as<Code>... Codes>
requires std::is_enum_v<Code>
constexpr bool IsOneOf(Code value, Codes... candidates) { return ((value == candidates) || ...); }

}  // namespace vek
