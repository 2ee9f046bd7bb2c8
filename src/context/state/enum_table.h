#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string_view>

#include "vek/gl.h"

namespace vek::context {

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

/// A GL enum with its own name, for the tables whose members the settings give as text.
struct NamedEnum {
  GLenum value;
  std::string_view name;
};

/// The row of `NamedEnum` for a GL constant: `VEK_NAMED_ENUM(GL_LINEAR)`.
#define VEK_NAMED_ENUM(constant) \
  ::vek::context::NamedEnum { constant, #constant }

/// The table of the enums of `named`, in their order.
template <class Code, size_t N>
constexpr EnumTable<Code, N> EnumTableOf(const NamedEnum (&named)[N]) {
  EnumTable<Code, N> table{};
  for (size_t i = 0; i < N; ++i) table.enums[i] = named[i].value;
  return table;
}

template <class... Enums>
constexpr bool IsOneOf(GLenum value, Enums... candidates) {
  return ((value == static_cast<GLenum>(candidates)) || ...);
}

template <class Code, std::same_as<Code>... Codes>
requires std::is_enum_v<Code>
constexpr bool IsOneOf(Code value, Codes... candidates) { return ((value == candidates) || ...); }

}  // namespace vek::context
