/*
 * Fills the entry table for immediate-mode commands, building the typed variants of a vertex or
 * attribute command from one small family template. A call lands in a family's `call`, which
 * settles the attribute and refuses an index out of range, then goes to `Give`, which hands the
 * components to the context's batch. `Begin`, `End`, `ArrayElement` and the material commands have
 * bodies of their own and are added directly. `Add` walks slots by number, so the order of the
 * `Slot` enumeration is part of what this code relies on.
 */
#include "gl/immediate/immediate_entries.h"

#include <utility>

#include "gl/api/entry_frame.h"
#include "gl/immediate/array_element.h"
#include "gl/immediate/family_member.h"
#include "gl/immediate/immediate_commands.h"

namespace vek::gl {

using context::EntryTemplates;
using context::NoFrame;
using context::Slot;

namespace {

constexpr bool kNormalized = true;

// Position is the attribute that makes a vertex; any other is handed to the batch as a value,
// inside a primitive or outside. A position outside a primitive is dropped without a GL error.
template <int N, bool Normalized, class T>
void Give(DriverContext& context, context::Attribute attribute, const T* values) {
  if (attribute != context::Attribute::Position) {
    context.batch.setAttribute<N, Normalized>(attribute, values);
  } else if (context.insideBeginEnd) {
    context.batch.addVertex<N, Normalized>(values);
  }
}

// Takes components given one by one and gathers them in an array for the pointer overload. The
// constraint keeps a pointer argument from matching here, since it would otherwise be taken as a
// single component.
template <int N, bool Normalized, class T, class... Rest>
requires std::is_arithmetic_v<T>
void Give(DriverContext& context, context::Attribute attribute, T first, Rest... rest) {
  // Catches a scalar slot listed under a family of the wrong size: `Color4b` under N = 3 would
  // pass four components and fail to compile. The pointer form has no such check, so there N alone
  // tells how many values are meant.
  static_assert(sizeof...(Rest) + 1 == N);
  const T values[] = {first, rest...};
  Give<N, Normalized, T>(context, attribute, &values[0]);
}

// The families of commands. Each takes its components one by one or through a pointer.

template <context::Attribute Which, int N, bool Normalized = false>
struct Conventional {
  // `components` is either N scalars or one pointer; overload resolution on `Give` tells them
  // apart.
  static void call(DriverContext& context, auto... components) { Give<N, Normalized>(context, Which, components...); }
};

template <int N>
struct MultiTexCoord {
  static void call(DriverContext& context, GLenum target, auto... components) {
    // The subtraction is unsigned, so a target below `GL_TEXTURE0` wraps to a huge unit and fails
    // the same test as one too high. `GL_TEXTURE2` gives unit 2.
    const GLenum unit = target - GL_TEXTURE0;
    if (unit >= context::kTexCoordAttributeCount) return RecordGLError(context, GL_INVALID_VALUE);
    Give<N, false>(context, context::TexCoordAttribute(unit), components...);
  }
};

template <int N, bool Normalized = false>
struct Generic {
  static void call(DriverContext& context, GLuint index, auto... components) {
    if (index >= context::kGenericAttributeCount) return RecordGLError(context, GL_INVALID_VALUE);
    // Generic attribute 0 stands for the position, so `VertexAttrib*` with index 0 makes a vertex
    // inside a primitive and does nothing outside one.
    Give<N, Normalized>(context, index == 0 ? context::Attribute::Position : context::GenericAttribute(index),
                        components...);
  }
};

/// Makes the slots from `First` to `Last` members of the family.
template <class Family, Slot First, Slot Last = First>
void Add(EntryTemplates& templates) {
  // The slot's own signature selects the instance of `call`, so one family serves every component
  // type in the range.
  templates.add<First, NoFrame, &FamilyMember<Family, context::SignatureOf<First>>::body>();
  // Goes on to the next slot number until it meets `Last`. Each slot numbered between the two must
  // belong to the family, and `First` must not come after `Last`, or the recursion never meets its
  // end.
  if constexpr (First != Last) Add<Family, static_cast<Slot>(context::SlotIndex(First) + 1), Last>(templates);
}

// Normals and colours are normalised, so an integer component counts as a fraction of its type's
// range: 255 in `Color3ub` means 1.0. Positions, texture coordinates and colour indices keep their
// numeric value.
void InstallConventionalEntries(EntryTemplates& templates) {
  using enum context::Attribute;
  Add<Conventional<Position, 2>, Slot::Vertex2d, Slot::Vertex2sv>(templates);
  Add<Conventional<Position, 3>, Slot::Vertex3d, Slot::Vertex3sv>(templates);
  Add<Conventional<Position, 4>, Slot::Vertex4d, Slot::Vertex4sv>(templates);
  Add<Conventional<Normal, 3, kNormalized>, Slot::Normal3b, Slot::Normal3sv>(templates);
  Add<Conventional<Color, 3, kNormalized>, Slot::Color3b, Slot::Color3usv>(templates);
  Add<Conventional<Color, 4, kNormalized>, Slot::Color4b, Slot::Color4usv>(templates);
  Add<Conventional<SecondaryColor, 3, kNormalized>, Slot::SecondaryColor3b, Slot::SecondaryColor3usv>(templates);
  Add<Conventional<ColorIndex, 1>, Slot::Indexd, Slot::Indexsv>(templates);
  Add<Conventional<ColorIndex, 1>, Slot::Indexub, Slot::Indexubv>(templates);
  Add<Conventional<FogCoord, 1>, Slot::FogCoordf, Slot::FogCoorddv>(templates);
  Add<Conventional<EdgeFlag, 1>, Slot::EdgeFlag, Slot::EdgeFlagv>(templates);
  Add<Conventional<TexCoord0, 1>, Slot::TexCoord1d, Slot::TexCoord1sv>(templates);
  Add<Conventional<TexCoord0, 2>, Slot::TexCoord2d, Slot::TexCoord2sv>(templates);
  Add<Conventional<TexCoord0, 3>, Slot::TexCoord3d, Slot::TexCoord3sv>(templates);
  Add<Conventional<TexCoord0, 4>, Slot::TexCoord4d, Slot::TexCoord4sv>(templates);
  Add<MultiTexCoord<1>, Slot::MultiTexCoord1d, Slot::MultiTexCoord1sv>(templates);
  Add<MultiTexCoord<2>, Slot::MultiTexCoord2d, Slot::MultiTexCoord2sv>(templates);
  Add<MultiTexCoord<3>, Slot::MultiTexCoord3d, Slot::MultiTexCoord3sv>(templates);
  Add<MultiTexCoord<4>, Slot::MultiTexCoord4d, Slot::MultiTexCoord4sv>(templates);
}

void InstallGenericEntries(EntryTemplates& templates) {
  Add<Generic<1>, Slot::VertexAttrib1s, Slot::VertexAttrib1d>(templates);
  Add<Generic<2>, Slot::VertexAttrib2s, Slot::VertexAttrib2d>(templates);
  Add<Generic<3>, Slot::VertexAttrib3s, Slot::VertexAttrib3d>(templates);
  Add<Generic<4>, Slot::VertexAttrib4s, Slot::VertexAttrib4d>(templates);
  Add<Generic<1>, Slot::VertexAttrib1sv, Slot::VertexAttrib1dv>(templates);
  Add<Generic<2>, Slot::VertexAttrib2sv, Slot::VertexAttrib2dv>(templates);
  Add<Generic<3>, Slot::VertexAttrib3sv, Slot::VertexAttrib3dv>(templates);
  Add<Generic<4>, Slot::VertexAttrib4bv, Slot::VertexAttrib4dv>(templates);
  // A range of one slot, as `Last` defaults to `First`.
  Add<Generic<4, kNormalized>, Slot::VertexAttrib4Nub>(templates);
  Add<Generic<4, kNormalized>, Slot::VertexAttrib4Nbv, Slot::VertexAttrib4Nuiv>(templates);
  // The variant's id takes the place of the generic index, so it has the same limit, and id 0 acts
  // as the position.
  Add<Generic<4>, Slot::VariantbvEXT, Slot::VariantuivEXT>(templates);
}

}  // namespace

void InstallImmediateEntries(EntryTemplates& templates) {
  AddCommand<Slot::Begin, BeginCore>(templates);
  AddCommand<Slot::End, EndCore, NoFrame>(templates);
  AddCommand<Slot::ArrayElement, ArrayElementCore, NoFrame>(templates);
  AddCommand<Slot::Materialf, MaterialScalarCommand, NoFrame>(templates);
  // The integer parameter arrives as the `GLfloat` of the scalar command, which accepts no
  // property but `GL_SHININESS`.
  AddCommand<Slot::Materiali, MaterialScalarCommand, NoFrame>(templates);
  AddCommand<Slot::Materialfv, MaterialCommand<GLfloat>, NoFrame>(templates);
  AddCommand<Slot::Materialiv, MaterialCommand<GLint>, NoFrame>(templates);
  InstallConventionalEntries(templates);
  InstallGenericEntries(templates);
}

}  // namespace vek::gl
