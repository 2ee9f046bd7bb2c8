/*
 * Fills the entry templates with the commands of the client arrays and the draws from them. Most
 * slots take a core function as it is. Where the GL call lacks an argument of the core or orders
 * them otherwise, a small adapter, chosen at compile time, supplies the fixed value and passes the
 * rest on. The adapters keep no state and leave checks and errors to the cores.
 */
#include "gl/vertex/arrays/vertex_entries.h"

#include "gl/api/entry_frame.h"
#include "gl/vertex/arrays/draw_commands.h"
#include "gl/vertex/arrays/multi_index_draws.h"
#include "gl/vertex/arrays/pointer_commands.h"

namespace vek::gl {

using context::Slot;

namespace {

// Each form of pointer command comes with and without the count of GL_EXT_vertex_array.

template <context::Attribute Array, class... Count>
struct Pointer {
  // `Count` is empty or a single GLsizei, which stands before the pointer as in the EXT calls.
  // When empty, `&count...` expands to nothing and ArrayPointerCore takes its null default;
  // otherwise it gets the address of the parameter, which is valid only during the call.
  static void Sized(DriverContext& context, GLint size, GLenum type, GLsizei stride, Count... count, const void* data) {
    ArrayPointerCore(context, Array, size, type, stride, data, &count...);
  }
  // For arrays whose GL call has no size: three components for normals, one for the others.
  static void Typed(DriverContext& context, GLenum type, GLsizei stride, Count... count, const void* data) {
    Sized(context, Array == context::Attribute::Normal ? 3 : 1, type, stride, count..., data);
  }
  // The call for edge flags names no type either; each flag is one unsigned byte.
  static void Flags(DriverContext& context, GLsizei stride, Count... count, const void* data) {
    Typed(context, GL_UNSIGNED_BYTE, stride, count..., data);
  }
};

// The variant's id serves directly as the generic attribute index, with four components and no
// normalization.
void VariantPointer(DriverContext& context, GLuint id, GLenum type, GLsizei stride, const void* pointer) {
  VertexAttribPointerCore(context, id, 4, type, GL_FALSE, stride, pointer);
}

// Makes the core's flag a template argument, since the enable and disable calls bring only one
// value.
template <auto Core, bool Enabled>
void Switch(DriverContext& context, GLuint which) {
  Core(context, which, Enabled);
}

}  // namespace

void InstallVertexEntries(context::EntryTemplates& templates) {
  using enum context::Attribute;
  AddCommand<Slot::VertexPointer, Pointer<Position>::Sized>(templates);
  AddCommand<Slot::ColorPointer, Pointer<Color>::Sized>(templates);
  AddCommand<Slot::SecondaryColorPointer, Pointer<SecondaryColor>::Sized>(templates);
  AddCommand<Slot::TexCoordPointer, Pointer<TexCoord0>::Sized>(templates);
  AddCommand<Slot::NormalPointer, Pointer<Normal>::Typed>(templates);
  AddCommand<Slot::FogCoordPointer, Pointer<FogCoord>::Typed>(templates);
  AddCommand<Slot::IndexPointer, Pointer<ColorIndex>::Typed>(templates);
  AddCommand<Slot::EdgeFlagPointer, Pointer<EdgeFlag>::Flags>(templates);
  AddCommand<Slot::VertexPointerEXT, Pointer<Position, GLsizei>::Sized>(templates);
  AddCommand<Slot::ColorPointerEXT, Pointer<Color, GLsizei>::Sized>(templates);
  AddCommand<Slot::TexCoordPointerEXT, Pointer<TexCoord0, GLsizei>::Sized>(templates);
  AddCommand<Slot::NormalPointerEXT, Pointer<Normal, GLsizei>::Typed>(templates);
  AddCommand<Slot::IndexPointerEXT, Pointer<ColorIndex, GLsizei>::Typed>(templates);
  AddCommand<Slot::EdgeFlagPointerEXT, Pointer<EdgeFlag, GLsizei>::Flags>(templates);
  AddCommand<Slot::VertexAttribPointer, VertexAttribPointerCore>(templates);
  AddCommand<Slot::VariantPointerEXT, VariantPointer>(templates);
  AddCommand<Slot::InterleavedArrays, InterleavedArraysCore>(templates);

  AddCommand<Slot::EnableClientState, Switch<SetClientStateCore, true>>(templates);
  AddCommand<Slot::DisableClientState, Switch<SetClientStateCore, false>>(templates);
  AddCommand<Slot::EnableVertexAttribArray, Switch<SetVertexAttribArrayCore, true>>(templates);
  AddCommand<Slot::DisableVertexAttribArray, Switch<SetVertexAttribArrayCore, false>>(templates);
  // Variant arrays share their enable bits with the generic arrays of the same number.
  AddCommand<Slot::EnableVariantClientStateEXT, Switch<SetVertexAttribArrayCore, true>>(templates);
  AddCommand<Slot::DisableVariantClientStateEXT, Switch<SetVertexAttribArrayCore, false>>(templates);
  // Takes no frame, unlike the other commands here, as it may also come between glBegin and glEnd.
  AddCommand<Slot::ClientActiveTexture, ClientActiveTextureCore, context::NoFrame>(templates);
  AddCommand<Slot::LockArraysEXT, LockArraysCore>(templates);
  AddCommand<Slot::UnlockArraysEXT, UnlockArraysCore>(templates);

  AddCommand<Slot::DrawArrays, DrawArraysCore>(templates);
  AddCommand<Slot::DrawElements, DrawElementsCore>(templates);
  AddCommand<Slot::DrawRangeElements, DrawRangeElementsCore>(templates);
  AddCommand<Slot::MultiDrawArrays, MultiDrawArraysCore>(templates);
  AddCommand<Slot::MultiDrawElements, MultiDrawElementsCore>(templates);
  AddCommand<Slot::DrawElementsTRN, DrawElementsTRNCore>(templates);
  AddCommand<Slot::DrawWireTrianglesTRN, DrawWireTrianglesTRNCore>(templates);
}

}  // namespace vek::gl
