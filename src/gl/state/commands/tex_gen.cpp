/*
 * Sets and reads texture coordinate generation for the active unit. The setters look up the old
 * state with FindTexGen, build a whole new one with a single part replaced, and hand it to
 * SetTexGen, which flushes, stores and updates the programs. The mode key depends on the applied
 * enables as well as the stored mode, so PublishTexGenMode can also be called alone when only an
 * enable changes.
 */
#include "gl/state/commands/tex_gen.h"

#include "gl/flush.h"
#include "gl/state/commands/matrices.h"
#include "gl/state/conversions.h"
#include "gl/state/gl_error.h"
#include "gl/state/state_record.h"
#include "program/keys/key_setters.h"
#include "program/tracked/tracked_setters.h"

namespace vek::gl {
namespace {

bool IsModeFor(GLenum coord, GLenum mode) {
  // Sphere maps produce only s and t, and normal and reflection maps have no q. The two linear
  // modes pass for any coordinate.
  if (mode == GL_SPHERE_MAP) return context::IsOneOf(coord, GL_S, GL_T);
  if (context::IsOneOf(mode, GL_NORMAL_MAP, GL_REFLECTION_MAP)) return context::IsOneOf(coord, GL_S, GL_T, GL_R);
  return context::IsOneOf(mode, GL_EYE_LINEAR, GL_OBJECT_LINEAR);
}

/// The state of a coordinate of the active unit; null once the error has been recorded.
const context::TexGenState* FindTexGen(GLStateRecord& state, GLenum coord, GLenum pname) {
  const context::TextureUnitGroup& texture = state.texture;
  if (!texture.activeUnitHasCoords()) {
    RecordGLError(state, GL_INVALID_OPERATION);
  } else if (coord - GL_S >= context::kTexGenCoordCount ||
             !context::IsOneOf(pname, GL_TEXTURE_GEN_MODE, GL_EYE_PLANE, GL_OBJECT_PLANE)) {
    RecordGLError(state, GL_INVALID_ENUM);
  } else {
    // The coordinate names are consecutive, so GL_T gives index 1. The test above also stops names
    // below GL_S, as their unsigned difference wraps to a large value.
    return &texture.coordUnits[texture.activeUnit].texGen[coord - GL_S];
  }
  return nullptr;
}

void SetForActiveUnit(GLStateRecord& state, GLenum coord, const context::TexGenState& texGen) {
  SetTexGen(state, state.texture.activeUnit, static_cast<int>(coord - GL_S), texGen);
}

}  // namespace

void SetTexGen(GLStateRecord& state, int unit, int coordinate, const context::TexGenState& texGen) {
  context::TexGenState& stored = state.texture.coordUnits[unit].texGen[coordinate];
  if (SameBits(stored, texGen)) return;
  // Queued work still needs the old planes and mode, so it goes out before they are overwritten.
  FlushPendingWork(state.driver());
  stored = texGen;
  program::UpdateTexGenTrackedState(state.programs(), unit, coordinate, texGen);
  // This reads the mode back from the stored state and so must come after the store.
  PublishTexGenMode(state, unit, coordinate);
}

void PublishTexGenMode(GLStateRecord& state, int unit, int coordinate) {
  const context::TextureUnitGroup& texture = state.texture;
  // There is one mask for each coordinate, with a bit for each unit. The shift binds tighter than
  // the and: a mask of binary 100 gives 1 for unit 2 and 0 for unit 1.
  const bool enabled = texture.appliedEnables.texGen[coordinate] >> unit & 1;
  program::SetTexGenModeKey(state.programs(), unit, coordinate,
                            enabled ? program::kTexGenModes.code(texture.coordUnits[unit].texGen[coordinate].mode)
                                    : program::TexGenMode::None);
}

template <class T>
void TexGenCore(GLStateRecord& state, GLenum coord, GLenum pname, T param) {
  const GLenum mode = TruncateToEnum(param);
  // A bad coordinate can pass here with a linear mode; FindTexGen then refuses it.
  if (pname != GL_TEXTURE_GEN_MODE || !IsModeFor(coord, mode)) return RecordGLError(state, GL_INVALID_ENUM);
  if (const context::TexGenState* old = FindTexGen(state, coord, pname))
    SetForActiveUnit(state, coord, {mode, old->eyePlane, old->objectPlane});
}

template <class T>
void TexGenvCore(GLStateRecord& state, GLenum coord, GLenum pname, const T* params) {
  const context::TexGenState* old = FindTexGen(state, coord, pname);
  if (!old) return;
  // A null array is treated as GL_NONE, which IsModeFor refuses, so it ends in GL_INVALID_ENUM. A
  // null plane is ignored without an error.
  if (pname == GL_TEXTURE_GEN_MODE) return TexGenCore(state, coord, pname, params ? params[0] : T{GL_NONE});
  if (!params) return;

  Vec4 plane;
  for (int i = 0; i < 4; ++i) plane[i] = static_cast<float>(params[i]);
  // An eye plane is transformed once, when it is given, so later matrix changes do not move it. An
  // object plane is stored untouched.
  if (pname == GL_EYE_PLANE)
    return SetForActiveUnit(state, coord, {old->mode, PlaneToEyeSpace(state, plane), old->objectPlane});
  SetForActiveUnit(state, coord, {old->mode, old->eyePlane, plane});
}

template <class T>
void GetTexGenCore(GLStateRecord& state, GLenum coord, GLenum pname, T* params) {
  const context::TexGenState* texGen = FindTexGen(state, coord, pname);
  if (!texGen || !params) return;
  if (pname == GL_TEXTURE_GEN_MODE) {
    *params = static_cast<T>(texGen->mode);
  } else {
    // The eye plane is returned as stored, in eye space, and so may differ from the values that
    // were passed in.
    WriteParameter((pname == GL_EYE_PLANE ? texGen->eyePlane : texGen->objectPlane).data(), {4}, params);
  }
}

#define INSTANTIATE(T)                                                 \
  template void TexGenCore(GLStateRecord&, GLenum, GLenum, T);         \
  template void TexGenvCore(GLStateRecord&, GLenum, GLenum, const T*); \
  template void GetTexGenCore(GLStateRecord&, GLenum, GLenum, T*)
INSTANTIATE(GLfloat);
INSTANTIATE(GLdouble);
INSTANTIATE(GLint);
#undef INSTANTIATE

}  // namespace vek::gl
