#pragma once

// What the command table says about compiling: which commands go into a list, and how far their pointers reach.

#include <algorithm>
#include <string_view>
#include <type_traits>

#include "gl/table/command.h"

namespace vek {

inline constexpr std::string_view kCommandNames[] = {
#define CMD(slot, name, ...) #name,
#include "gl/table/commands.def"
#undef CMD
};

/// These parts of a name mark the commands that act at once: those that concern the client, buffers or the making of
/// objects.
inline constexpr std::string_view kImmediateNameParts[] = {"NewList",
                                                           "EndList",
                                                           "Flush",
                                                           "Finish",
                                                           "Delete",
                                                           "PixelStore",
                                                           "Pointer",
                                                           "Client",
                                                           "InterleavedArrays",
                                                           "AttribArray",
                                                           "ockArrays",
                                                           "BindBuffer",
                                                           "BufferData",
                                                           "BufferSubData",
                                                           "BufferRegion",
                                                           "ShaderSource",
                                                           "CompileShader",
                                                           "tachShader",
                                                           "LinkProgram",
                                                           "ValidateProgram",
                                                           "BindAttribLocation",
                                                           "RenderbufferStorage",
                                                           "FramebufferTexture",
                                                           "FramebufferRenderbuffer",
                                                           "GenerateMipmap",
                                                           "BlitFramebuffer",
                                                           "BeginFragmentShader",
                                                           "EndFragmentShader",
                                                           "PassTexCoord",
                                                           "SampleMap",
                                                           "FragmentOp",
                                                           "BeginVertexShader",
                                                           "EndVertexShader",
                                                           "ShaderOp",
                                                           "SwizzleEXT",
                                                           "WriteMaskEXT",
                                                           "ComponentEXT",
                                                           "SetLocalConstant",
                                                           "SwapHint",
                                                           "PerfMonitor",
                                                           "Tessellation",
                                                           "TRN"};

template <class Signature>
inline constexpr bool kReturnsSomething = true;
template <class... A>
inline constexpr bool kReturnsSomething<void(A...)> =
    ((std::is_pointer_v<A> && !std::is_const_v<std::remove_pointer_t<A>>) || ...);

template <Slot S>
inline constexpr bool kIsCompiled =
    !kReturnsSomething<SignatureOf<S>> && std::ranges::none_of(kImmediateNameParts, [](std::string_view part) {
      return kCommandNames[SlotIndex(S)].find(part) != std::string_view::npos;
    });

/// The values in one vector or matrix of a command, by the digits in its name.
constexpr int VectorSizeOf(Slot slot) {
  const std::string_view name = kCommandNames[SlotIndex(slot)];
  const bool isMatrix = name.find("Matrix") != name.npos;
  const size_t digit = name.find_first_of("1234");
  if (digit == name.npos) return isMatrix ? 16 : name.starts_with("Variant") ? 4 : name.starts_with("Rect") ? 2 : 1;
  const int size = name[digit] - '0';
  return !isMatrix ? size : size * (name[digit + 1] == 'x' ? name[digit + 2] - '0' : size);
}

constexpr bool NameStartsWith(Slot slot, std::string_view start) {
  return kCommandNames[SlotIndex(slot)].starts_with(start);
}

}  // namespace vek
