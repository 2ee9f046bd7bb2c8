/*
 * Sets and reads the front and back materials and lets chosen properties follow the current
 * colour. While a property follows, its stored value may be out of date: setting it is ignored and
 * reading it gives the current colour instead. KeepTrackedColorInMaterials writes that colour into
 * the materials, and has to run while the old tracking is still in the state. SetProperties does
 * the storing for both glMaterial and the tracked colour.
 */
#include "gl/state/commands/materials.h"

#include <algorithm>

#include "gl/driver_context.h"
#include "gl/state/gl_error.h"
#include "gl/state/state_record.h"
#include "program/keys/key_codes.h"

namespace vek::gl {
namespace {

// GL_AMBIENT_AND_DIFFUSE is left out, as it has no storage of its own; Names matches it to the two
// properties.
constexpr GLenum kProperties[] = {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION, GL_SHININESS, GL_COLOR_INDEXES};

// Takes a single property. The combined ambient and diffuse name would end up at the colour
// indexes.
float* ValuesOf(context::Material& material, GLenum property) {
  switch (property) {
    case GL_AMBIENT: return material.ambient.data();
    case GL_DIFFUSE: return material.diffuse.data();
    case GL_SPECULAR: return material.specular.data();
    case GL_EMISSION: return material.emission.data();
    case GL_SHININESS: return &material.shininess;
    default: return material.colorIndexes.data();
  }
}

bool Names(GLenum pname, GLenum property) {
  return pname == property || (pname == GL_AMBIENT_AND_DIFFUSE && context::IsOneOf(property, GL_AMBIENT, GL_DIFFUSE));
}

// The selection is dereferenced unchecked, which relies on ColorMaterialCore storing only faces
// that ToFaceSelection accepts.
bool FollowsColor(const GLStateRecord& state, context::Face face, GLenum property) {
  const context::ColorMaterial& tracking = state.lighting.colorMaterial;
  return state.enabled(Enable::ColorMaterial) && context::Covers(*context::ToFaceSelection(tracking.face), face) &&
         Names(tracking.parameter, property);
}

/// Gives `values` to every property, of either face, that `wanted` picks.
template <class Predicate>
void SetProperties(GLStateRecord& state, const float* values, Predicate wanted) {
  for (context::Face face : context::kFaces) {
    // Each face is edited as a copy and stored once, however many of its properties were picked.
    context::Material material = state.lighting.materials[face];
    for (GLenum property : kProperties)
      if (wanted(face, property))
        std::copy_n(values, MaterialParameterShape(property).count, ValuesOf(material, property));
    SetGroupValue(state, StateGroup::Lighting, state.lighting.materials[face], material);
  }
}

}  // namespace

// A count of 0 marks an unknown name, which callers turn into GL_INVALID_ENUM.
ParameterShape MaterialParameterShape(GLenum pname) {
  if (pname == GL_SHININESS) return kScalarShape;
  if (pname == GL_COLOR_INDEXES) return {3};
  return program::kColorMaterialModes.contains(pname) ? kColorShape : ParameterShape{};
}

void MaterialfvCore(GLStateRecord& state, GLenum face, GLenum pname, const GLfloat* params) {
  const auto faces = context::ToFaceSelection(face);
  if (!faces || MaterialParameterShape(pname).count == 0) return RecordGLError(state, GL_INVALID_ENUM);
  if (pname == GL_SHININESS && (params[0] < 0 || params[0] > 128)) return RecordGLError(state, GL_INVALID_VALUE);
  // With GL_DIFFUSE following the colour, for example, setting GL_AMBIENT_AND_DIFFUSE changes only
  // the ambient value.
  SetProperties(state, params, [&](context::Face side, GLenum property) {
    return context::Covers(*faces, side) && Names(pname, property) && !FollowsColor(state, side, property);
  });
}

void MaterialivCore(GLStateRecord& state, GLenum face, GLenum pname, const GLint* params) {
  MaterialfvCore(state, face, pname, ToFloats(params, MaterialParameterShape(pname)).data());
}

template <class T>
void GetMaterialCore(GLStateRecord& state, GLenum face, GLenum pname, T* params) {
  const ParameterShape shape = MaterialParameterShape(pname);
  // A query needs one face and one property, so GL_FRONT_AND_BACK and the combined name are
  // refused although setting accepts them.
  if (!context::IsOneOf(face, GL_FRONT, GL_BACK) || shape.count == 0 || pname == GL_AMBIENT_AND_DIFFUSE)
    return RecordGLError(state, GL_INVALID_ENUM);
  const context::Face side = face == GL_FRONT ? context::kFront : context::kBack;
  // This also brings in what glMaterial has set between glBegin and glEnd.
  const Vec4 color = CurrentValue(state.driver(), context::Attribute::Color);
  // `values` may point into the local `color`, so it is good only within this call.
  const float* values =
      FollowsColor(state, side, pname) ? color.data() : ValuesOf(state.lighting.materials[side], pname);
  WriteParameter(values, shape, params);
}

template void GetMaterialCore(GLStateRecord&, GLenum, GLenum, GLfloat*);
template void GetMaterialCore(GLStateRecord&, GLenum, GLenum, GLint*);

void KeepTrackedColorInMaterials(GLStateRecord& state) {
  if (!state.enabled(Enable::ColorMaterial)) return;
  const Vec4 color = CurrentValue(state.driver(), context::Attribute::Color);
  SetProperties(state, color.data(),
                [&](context::Face face, GLenum property) { return FollowsColor(state, face, property); });
}

void ColorMaterialCore(GLStateRecord& state, GLenum face, GLenum mode) {
  const context::ColorMaterial tracking = {face, mode};
  // Repeating the current setting returns before the checks and leaves the materials alone.
  if (SameBits(tracking, state.lighting.colorMaterial)) return;
  if (!context::ToFaceSelection(face) || !program::kColorMaterialModes.contains(mode))
    return RecordGLError(state, GL_INVALID_ENUM);
  // This must come before the new tracking is stored: it asks FollowsColor which properties
  // follow, and afterwards those that just stopped would miss their last colour.
  KeepTrackedColorInMaterials(state);
  SetGroupValue(state, StateGroup::Lighting, state.lighting.colorMaterial, tracking);
}

}  // namespace vek::gl
