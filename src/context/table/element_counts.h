#pragma once

// How far a command's pointer reaches, as far as its own arguments tell: the list compiler and the command queue both
// copy what a pointer leads to and need the same answer.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "context/table/command.h"

namespace vek::context {

inline constexpr std::string_view kCommandNames[] = {
#define CMD(slot, name, ...) #name,
#include "context/table/commands.def"
#undef CMD
};

constexpr bool NameStartsWith(Slot slot, std::string_view start) {
  return kCommandNames[SlotIndex(slot)].starts_with(start);
}

/// The values in one vector or matrix of a command, by the digits in its name.
constexpr int VectorSizeOf(Slot slot) {
  const std::string_view name = kCommandNames[SlotIndex(slot)];
  const bool isMatrix = name.find("Matrix") != name.npos;
  const size_t digit = name.find_first_of("1234");
  if (digit == name.npos) return isMatrix ? 16 : name.starts_with("Variant") ? 4 : name.starts_with("Rect") ? 2 : 1;
  const int size = name[digit] - '0';
  return !isMatrix ? size : size * (name[digit + 1] == 'x' ? name[digit + 2] - '0' : size);
}

/// The bytes of one name of glCallLists; 0 for a type that names no lists.
constexpr size_t ListNameBytes(GLenum type) {
  constexpr size_t kSizes[] = {1, 1, 2, 2, 4, 4, 4, 2, 3, 4};
  return type - GL_BYTE < std::size(kSizes) ? kSizes[type - GL_BYTE] : 0;
}

/// The parameters that have more than one value, by the start of their commands' names.
inline constexpr struct {
  std::string_view command;
  GLenum pname;
  int count;
} kVectorParameters[] = {
    {"Fog", GL_FOG_COLOR, 4},
    {"LightModel", GL_LIGHT_MODEL_AMBIENT, 4},
    {"Light", GL_AMBIENT, 4},
    {"Light", GL_DIFFUSE, 4},
    {"Light", GL_SPECULAR, 4},
    {"Light", GL_POSITION, 4},
    {"Light", GL_SPOT_DIRECTION, 3},
    {"Material", GL_AMBIENT, 4},
    {"Material", GL_DIFFUSE, 4},
    {"Material", GL_SPECULAR, 4},
    {"Material", GL_EMISSION, 4},
    {"Material", GL_AMBIENT_AND_DIFFUSE, 4},
    {"Material", GL_COLOR_INDEXES, 3},
    {"TexEnv", GL_TEXTURE_ENV_COLOR, 4},
    {"TexGen", GL_OBJECT_PLANE, 4},
    {"TexGen", GL_EYE_PLANE, 4},
    {"TexParameter", GL_TEXTURE_BORDER_COLOR, 4},
    {"PointParameter", GL_POINT_DISTANCE_ATTENUATION, 3},
    {"TexBumpParameter", GL_BUMP_ROT_MATRIX_VEK, 4},
};

/// Whether the command's values are one parameter whose name comes before them.
constexpr bool TakesParameterName(Slot slot) {
  return !NameStartsWith(slot, "FogCoord") &&
         std::ranges::any_of(kVectorParameters, [&](const auto& row) { return NameStartsWith(slot, row.command); });
}

/// How many values the parameter has; one for every name that is not a vector, known or not.
constexpr int ParameterSize(Slot slot, GLenum pname) {
  for (const auto& row : kVectorParameters)
    if (row.pname == pname && NameStartsWith(slot, row.command)) return row.count;
  return 1;
}

template <size_t Index, class... A>
constexpr auto Nth(A... arguments) {
  return std::get<Index>(std::tuple(arguments...));
}

/// Counted back from the last.
template <size_t Index, class... A>
constexpr auto FromEnd(A... arguments) {
  return Nth<sizeof...(A) - 1 - Index>(arguments...);
}

constexpr int64_t NotNegative(int64_t count) { return std::max<int64_t>(count, 0); }

/// How many elements the pointers of a command lead to, for the commands whose arguments alone tell; -1 for the others,
/// whose reach depends on the context's state.
template <Slot S, class... A>
constexpr int64_t ElementsByArguments([[maybe_unused]] A... a) {
  using enum Slot;
  if constexpr (!(std::is_pointer_v<A> || ...)) {
    return 0;
  } else if constexpr (TakesParameterName(S)) {
    return ParameterSize(S, FromEnd<1>(a...));
  } else if constexpr (NameStartsWith(S, "Uniform")) {
    return NotNegative(Nth<1>(a...)) * VectorSizeOf(S);
  } else if constexpr (S == ProgramEnvParameters4fvEXT || S == ProgramLocalParameters4fvEXT) {
    return NotNegative(Nth<2>(a...)) * 4;
  } else if constexpr (S == ProgramStringARB) {
    return NotNegative(Nth<2>(a...));
  } else if constexpr (S == CallLists) {
    return NotNegative(Nth<0>(a...)) * static_cast<int64_t>(ListNameBytes(Nth<1>(a...)));
  } else if constexpr (S == PrioritizeTextures) {
    return NotNegative(Nth<0>(a...));
  } else if constexpr (S == DrawBuffers || S == Map1f || S == Map1d || S == Map2f || S == Map2d) {
    return -1;
  } else {
    return S == ClipPlane || S == SetFragmentShaderConstantVEK ? 4 : VectorSizeOf(S);
  }
}

}  // namespace vek::context
