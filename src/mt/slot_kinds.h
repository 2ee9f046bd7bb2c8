#pragma once

// How the queue carries each command: the one description from which every encoder, decoder and marshaller is made.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "context/table/command.h"
#include "context/table/element_counts.h"

namespace vek::mt {

enum class MtSlotKind : uint8_t {
  /// Queued with its arguments.
  ByValue,
  /// Queued as the command of its by-value form, with the values that its array holds.
  VForm,
  /// Drains the queue and runs on the calling thread: it returns something, writes the caller's memory, or reads
  /// memory whose extent the queue does not work out.
  Synchronous,
  /// Queued with a copy of the memory that its pointer leads to, or run synchronously when that is too large.
  Marshaller,
};

namespace mt_kinds {

using enum context::Slot;

/// The commands that pass their values through pointers and are queued as their by-value form.
inline constexpr context::Slot kVForms[] = {
    Color3bv, Color3dv, Color3fv, Color3iv, Color3sv, Color3ubv, Color3uiv, Color3usv, Color4bv, Color4dv, Color4fv,
    Color4iv, Color4sv, Color4ubv, Color4uiv, Color4usv, EdgeFlagv, Indexdv, Indexfv, Indexiv, Indexsv, Normal3bv,
    Normal3dv, Normal3fv, Normal3iv, Normal3sv, RasterPos2dv, RasterPos2fv, RasterPos2iv, RasterPos2sv, RasterPos3dv,
    RasterPos3fv, RasterPos3iv, RasterPos3sv, RasterPos4dv, RasterPos4fv, RasterPos4iv, RasterPos4sv, Rectdv, Rectfv,
    Rectiv, Rectsv,
    // Texture coordinates, vertices, evaluator coordinates.
    TexCoord1dv, TexCoord1fv, TexCoord1iv, TexCoord1sv, TexCoord2dv, TexCoord2fv, TexCoord2iv, TexCoord2sv, TexCoord3dv,
    TexCoord3fv, TexCoord3iv, TexCoord3sv, TexCoord4dv, TexCoord4fv, TexCoord4iv, TexCoord4sv, Vertex2dv, Vertex2fv,
    Vertex2iv, Vertex2sv, Vertex3dv, Vertex3fv, Vertex3iv, Vertex3sv, Vertex4dv, Vertex4fv, Vertex4iv, Vertex4sv,
    EvalCoord1dv, EvalCoord1fv, EvalCoord2dv, EvalCoord2fv, Indexubv,
    // OpenGL 1.2 to 2.0.
    MultiTexCoord1dv, MultiTexCoord1fv, MultiTexCoord1iv, MultiTexCoord1sv, MultiTexCoord2dv, MultiTexCoord2fv,
    MultiTexCoord2iv, MultiTexCoord2sv, MultiTexCoord3dv, MultiTexCoord3fv, MultiTexCoord3iv, MultiTexCoord3sv,
    MultiTexCoord4dv, MultiTexCoord4fv, MultiTexCoord4iv, MultiTexCoord4sv, FogCoordfv, FogCoorddv, SecondaryColor3bv,
    SecondaryColor3dv, SecondaryColor3fv, SecondaryColor3iv, SecondaryColor3sv, SecondaryColor3ubv, SecondaryColor3uiv,
    SecondaryColor3usv, WindowPos2dv, WindowPos2fv, WindowPos2iv, WindowPos2sv, WindowPos3dv, WindowPos3fv,
    WindowPos3iv, WindowPos3sv,
    // Generic attributes and program parameters.
    VertexAttrib1sv, VertexAttrib1fv, VertexAttrib1dv, VertexAttrib2sv, VertexAttrib2fv, VertexAttrib2dv,
    VertexAttrib3sv, VertexAttrib3fv, VertexAttrib3dv, VertexAttrib4sv, VertexAttrib4fv, VertexAttrib4dv,
    VertexAttrib4Nubv, ProgramEnvParameter4fvARB, ProgramEnvParameter4dvARB, ProgramLocalParameter4fvARB,
    ProgramLocalParameter4dvARB};

/// The commands whose memory is copied into the packet.
inline constexpr context::Slot kMarshalled[] = {CallLists,
                                                Fogfv,
                                                Fogiv,
                                                Lightfv,
                                                LightModelfv,
                                                Materialfv,
                                                Materialiv,
                                                TexEnvfv,
                                                TexEnviv,
                                                TexGenfv,
                                                TexGeniv,
                                                LoadMatrixf,
                                                LoadMatrixd,
                                                MultMatrixf,
                                                MultMatrixd,
                                                CompressedTexSubImage2D,
                                                BufferData,
                                                BufferSubData,
                                                ProgramEnvParameters4fvEXT,
                                                ProgramLocalParameters4fvEXT};

/// Commands of values alone that run synchronously all the same: they read the client arrays, they wait, they free
/// what queued commands may still name, or they belong to work that the queue leaves to the application's thread.
inline constexpr context::Slot kSynchronousValues[] = {DrawArrays,
                                                       DeleteLists,
                                                       Finish,
                                                       CompileShader,
                                                       DeleteShader,
                                                       DeleteProgram,
                                                       ValidateProgram,
                                                       FramebufferTexture1DEXT,
                                                       FramebufferTexture2DEXT,
                                                       FramebufferTexture3DEXT,
                                                       FramebufferRenderbufferEXT,
                                                       DeleteObjectARB,
                                                       DeleteBufferRegion,
                                                       AddSwapHintRectWIN,
                                                       DeleteFragmentShaderVEK,
                                                       DeleteVertexShaderEXT,
                                                       BeginPerfMonitorQEL,
                                                       EndPerfMonitorQEL,
                                                       ClampColor,
                                                       TessellationFactorQELX,
                                                       TessellationModeQELX};

/// Which slots a list names, by slot index, so that classifying every slot is one look-up each.
constexpr std::array<bool, context::kSlotCount> MembersOf(std::span<const context::Slot> slots) {
  std::array<bool, context::kSlotCount> members{};
  for (context::Slot slot : slots) members[context::SlotIndex(slot)] = true;
  return members;
}
inline constexpr auto kIsVForm = MembersOf(kVForms);
inline constexpr auto kIsMarshalled = MembersOf(kMarshalled);
inline constexpr auto kIsSynchronousValue = MembersOf(kSynchronousValues);

/// Whether the command answers, or reaches memory through a pointer.
template <class Signature>
inline constexpr bool kNeedsTheCaller = false;
template <class R, class... A>
inline constexpr bool kNeedsTheCaller<R(A...)> = !std::is_void_v<R> || (std::is_pointer_v<A> || ...);

/// The array commands hand the worker an address, which it keeps for later draws.
constexpr bool QueuesAnAddress(context::Slot slot) {
  const std::string_view name = context::kCommandNames[context::SlotIndex(slot)];
  return name.find("Pointer") != name.npos && !name.starts_with("Get");
}

template <context::Slot S>
constexpr MtSlotKind KindOf() {
  if (kIsVForm[context::SlotIndex(S)]) return MtSlotKind::VForm;
  if (kIsMarshalled[context::SlotIndex(S)]) return MtSlotKind::Marshaller;
  if (kIsSynchronousValue[context::SlotIndex(S)]) return MtSlotKind::Synchronous;
  if (QueuesAnAddress(S) || S == InterleavedArrays) return MtSlotKind::ByValue;
  return kNeedsTheCaller<context::SignatureOf<S>> ? MtSlotKind::Synchronous : MtSlotKind::ByValue;
}

}  // namespace mt_kinds

inline constexpr std::array<MtSlotKind, context::kSlotCount> kMtSlotKinds = []<size_t... I>(std::index_sequence<I...>) {
  return std::array<MtSlotKind, context::kSlotCount>{mt_kinds::KindOf<context::Slot{I}>()...};
}
(std::make_index_sequence<context::kSlotCount>());

constexpr MtSlotKind MtKindOf(context::Slot slot) { return kMtSlotKinds[context::SlotIndex(slot)]; }

/// The by-value command that a v-form's packet runs: its name without the 'v', before any suffix.
constexpr context::Slot DecoderSlotOf(context::Slot vForm) {
  const std::string_view name = context::kCommandNames[context::SlotIndex(vForm)];
  size_t suffix = name.size();
  while (suffix > 0 && name[suffix - 1] >= 'A' && name[suffix - 1] <= 'Z') --suffix;
  if (suffix == 0 || name[suffix - 1] != 'v') return vForm;
  for (size_t i = 0; i < context::kSlotCount; ++i) {
    const std::string_view candidate = context::kCommandNames[i];
    if (candidate.size() == name.size() - 1 && candidate.substr(0, suffix - 1) == name.substr(0, suffix - 1) &&
        candidate.substr(suffix - 1) == name.substr(suffix))
      return static_cast<context::Slot>(i);
  }
  return vForm;
}

/// How many slots in [first, last] have the kind.
constexpr size_t CountKinds(MtSlotKind kind, size_t first, size_t last) {
  size_t count = 0;
  for (size_t i = first; i <= last; ++i) count += kMtSlotKinds[i] == kind;
  return count;
}

}  // namespace vek::mt
