/*
 * Decides while the program is built whether a command may go into a display list.
 * `kReturnsSomething` judges the signature and `kImmediateNameParts` the name; `kIsCompiled` joins
 * them, and a command is compiled only when neither speaks against it. `AddCompiler` asks
 * `kIsCompiled` for every slot, so a new command is compiled by default unless its signature or a
 * part of its name rules it out.
 */
#pragma once

// What the command table says about compiling: which commands go into a list, and how far their pointers reach.

#include <algorithm>
#include <string_view>
#include <type_traits>

#include "context/table/command.h"
#include "context/table/element_counts.h"

namespace vek::gl {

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

// The general case covers every signature that does not return void. A caller waits for such a
// result, which a command replayed later could not give.
template <class Signature>
inline constexpr bool kReturnsSomething = true;
// A pointer to something that is not const is taken as a place for results. `void(GLenum, GLint*)`
// gives true and `void(GLenum, const GLfloat*)` false. Only the outermost target counts: `const
// void* const*` points to const pointers and gives false, so `MultiDrawElements` can be compiled.
// Without parameters the fold is empty and gives false.
template <class... A>
inline constexpr bool kReturnsSomething<void(A...)> =
    ((std::is_pointer_v<A> && !std::is_const_v<std::remove_pointer_t<A>>) || ...);

// Both tests are needed: a command such as `Flush` returns nothing and takes no pointer, so only
// its name keeps it out of lists.
template <context::Slot S>
inline constexpr bool kIsCompiled =
    !kReturnsSomething<context::SignatureOf<S>> && std::ranges::none_of(kImmediateNameParts, [](std::string_view part) {
      // A part matches anywhere in the name, with case. That is why some parts lack their first
      // letters: `ockArrays` finds both `LockArrays` and `UnlockArrays`, and `tachShader` both
      // `AttachShader` and `DetachShader`. A short new part can therefore take more commands out
      // of lists than the one it was meant for.
      return context::kCommandNames[context::SlotIndex(S)].find(part) != std::string_view::npos;
    });

}  // namespace vek::gl
