/*
 * Answers queries for client array pointers and for generic vertex attributes. Two lookup
 * functions translate an enum into a value from the state and return nothing for an enum they do
 * not know, which the public functions turn into GL_INVALID_ENUM. An error leaves the caller's
 * memory unwritten, and so does a null result pointer on the paths that test for one.
 */
#include "gl/state/get/array_queries.h"

#include "gl/driver_context.h"
#include "gl/state/conversions.h"
#include "gl/state/gl_error.h"
#include "gl/state/state_record.h"
#include "gl/vertex/render_mode_state.h"

namespace vek::gl {
namespace {

// The optional keeps an unknown enum apart from a null pointer, which is a legitimate answer.
std::optional<const void*> FindPointer(const GLStateRecord& state, GLenum pname) {
  const ClientArrayBlock& arrays = state.driver().arrays;
  switch (pname) {
    case GL_FEEDBACK_BUFFER_POINTER: return state.renderMode.feedbackBuffer;
    case GL_SELECTION_BUFFER_POINTER: return state.driver().renderMode->selectionBuffer;
    case GL_VERTEX_ARRAY_POINTER: return arrays[context::Attribute::Position].pointer;
    case GL_NORMAL_ARRAY_POINTER: return arrays[context::Attribute::Normal].pointer;
    case GL_COLOR_ARRAY_POINTER: return arrays[context::Attribute::Color].pointer;
    case GL_INDEX_ARRAY_POINTER: return arrays[context::Attribute::ColorIndex].pointer;
    case GL_EDGE_FLAG_ARRAY_POINTER: return arrays[context::Attribute::EdgeFlag].pointer;
    case GL_SECONDARY_COLOR_ARRAY_POINTER: return arrays[context::Attribute::SecondaryColor].pointer;
    case GL_FOG_COORDINATE_ARRAY_POINTER: return arrays[context::Attribute::FogCoord].pointer;
    // This one follows the client active unit: with unit 2 active, it answers for that unit's
    // texture coordinates.
    case GL_TEXTURE_COORD_ARRAY_POINTER: return arrays[arrays.forClientUnit(context::Attribute::TexCoord0)].pointer;
    default: return std::nullopt;
  }
}

// Covers the properties that fit one integer; booleans come back as 0 or 1, and the caller
// converts to its own type.
std::optional<GLint> FindArrayValue(const ClientArrayBlock& arrays, context::Attribute attribute, GLenum pname) {
  const ArrayDescriptor& array = arrays[attribute];
  switch (pname) {
    case GL_VERTEX_ATTRIB_ARRAY_ENABLED: return arrays.isEnabled(attribute);
    case GL_VERTEX_ATTRIB_ARRAY_SIZE: return array.size;
    case GL_VERTEX_ATTRIB_ARRAY_STRIDE: return array.stride;
    case GL_VERTEX_ATTRIB_ARRAY_TYPE: return array.type;
    case GL_VERTEX_ATTRIB_ARRAY_NORMALIZED: return array.normalized;
    case GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING: return array.bufferName;
    default: return std::nullopt;
  }
}

}  // namespace

void GetPointervCore(GLStateRecord& state, GLenum pname, void** pointer) {
  const std::optional<const void*> found = FindPointer(state, pname);
  if (!found) return RecordGLError(state, GL_INVALID_ENUM);
  if (pointer) *pointer = const_cast<void*>(*found);
}

void GetVertexAttribPointervCore(GLStateRecord& state, GLuint index, GLenum pname, void** pointer) {
  // Checked first, so a bad index gives GL_INVALID_VALUE whatever pname is, and before the index
  // is turned into an int and used to pick an array.
  if (index >= context::kMaxVertexAttribs) return RecordGLError(state, GL_INVALID_VALUE);
  if (pname != GL_VERTEX_ATTRIB_ARRAY_POINTER) return RecordGLError(state, GL_INVALID_ENUM);
  if (pointer)
    *pointer = const_cast<void*>(state.driver().arrays[context::GenericAttribute(static_cast<int>(index))].pointer);
}

template <class T>
void GetVertexAttribCore(GLStateRecord& state, GLuint index, GLenum pname, T* params) {
  if (index >= context::kMaxVertexAttribs) return RecordGLError(state, GL_INVALID_VALUE);
  const context::Attribute attribute = context::GenericAttribute(static_cast<int>(index));
  // The current value has four components, so it cannot go through FindArrayValue, which yields
  // one integer.
  if (pname == GL_CURRENT_VERTEX_ATTRIB) {
    // Generic attribute 0 stands for the vertex position, which has no current value to report.
    if (index == 0) return RecordGLError(state, GL_INVALID_OPERATION);
    return WriteParameter(CurrentValue(state.driver(), attribute).data(), {4}, params);
  }
  const std::optional<GLint> value = FindArrayValue(state.driver().arrays, attribute, pname);
  if (!value) return RecordGLError(state, GL_INVALID_ENUM);
  if (params) *params = static_cast<T>(*value);
}

// The header only declares the template, so callers elsewhere link against these three instances;
// a further type needs its own line here.
template void GetVertexAttribCore(GLStateRecord&, GLuint, GLenum, GLint*);
template void GetVertexAttribCore(GLStateRecord&, GLuint, GLenum, GLfloat*);
template void GetVertexAttribCore(GLStateRecord&, GLuint, GLenum, GLdouble*);

}  // namespace vek::gl
