#include "gl/immediate/immediate_commands.h"

#include "gl/driver_context.h"
#include "gl/flush.h"
#include "gl/state/commands/materials.h"
#include "gl/state/gl_error.h"
#include "gl/state/punt/punt_evaluation.h"
#include "gl/state/state_record.h"
#include "gl/vertex/draw_validation.h"

namespace vek::gl {
namespace {

/// In the order of their attributes.
constexpr GLenum kMaterialProperties[] = {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION, GL_SHININESS};

/// Calls `use(attribute, count, value)` for each material attribute that a command names, with the state's value.
template <class Use>
void ForNamedMaterials(const GLStateRecord& state, GLenum face, GLenum pname, Use use) {
  const std::optional<context::FaceSelection> faces = context::ToFaceSelection(face);
  for (const context::Face side : context::kFaces) {
    if (!faces || !context::Covers(*faces, side)) continue;
    const context::Material& material = state.lighting.materials[side];
    const Vec4 values[] = {material.ambient, material.diffuse, material.specular, material.emission,
                           Vec4{material.shininess, 0, 0, 1}};
    const context::Attribute first =
        side == context::kFront ? context::Attribute::FrontMaterial : context::Attribute::BackMaterial;
    for (size_t i = 0; i < std::size(kMaterialProperties); ++i) {
      const GLenum property = kMaterialProperties[i];
      if (pname == property || (pname == GL_AMBIENT_AND_DIFFUSE && (property == GL_AMBIENT || property == GL_DIFFUSE)))
        use(static_cast<context::Attribute>(ToUnderlying(first) + i), property == GL_SHININESS ? 1 : 4, values[i]);
    }
  }
}

void SetMaterial(GLStateRecord& state, GLenum face, GLenum pname, const GLfloat* params) {
  MaterialfvCore(state, face, pname, params);
}

void SetMaterial(GLStateRecord& state, GLenum face, GLenum pname, const GLint* params) {
  MaterialivCore(state, face, pname, params);
}

/// False when the state cannot draw `mode`.
bool PrepareForPrimitive(DriverContext& context, GLenum mode) {
  if (!IsPrimitiveMode(mode)) {
    RecordGLError(context, GL_INVALID_ENUM);
    return false;
  }
  if (!ValidateForDraw(context) || !context.emission.fetch.accepts(mode)) return false;
  // The batch would draw the primitive only at some later command, whose error it would then seem to be: a window
  // that cannot have buffers of its size refuses it now, and what the batch holds fails with it.
  if (!FollowDrawSurface(*context.punt)) {
    FlushPendingWork(context);
    return false;
  }
  context.emission.flushPendingDraws();
  return true;
}

}  // namespace

void BeginCore(DriverContext& context, GLenum mode) {
  if (!PrepareForPrimitive(context, mode)) return;
  context.batch.begin(mode);
  context.insideBeginEnd = true;
  context.batch.prepareOutline();
}

void ResumePrimitiveCore(DriverContext& context, GLenum mode, const VertexLayout& layout,
                         std::span<const std::byte> vertices) {
  if (!PrepareForPrimitive(context, mode)) return;
  context.batch.resume(mode, layout, vertices);
  context.insideBeginEnd = true;
}

void EndCore(DriverContext& context) {
  if (!std::exchange(context.insideBeginEnd, false)) return RecordGLError(context, GL_INVALID_OPERATION);
  context.batch.end();
}

template <class T>
void MaterialCommand(DriverContext& context, GLenum face, GLenum pname, const T* params) {
  GLStateRecord& state = *context.state;
  if (!context.insideBeginEnd) return SetMaterial(state, face, pname, params);
  // The vertices take what the state makes of the command, so a refused value changes neither.
  ImmediateBatch& batch = context.batch;
  ForNamedMaterials(state, face, pname, [&](context::Attribute attribute, int count, const Vec4& value) {
    batch.include(attribute, count, value);
  });
  SetMaterial(state, face, pname, params);
  ForNamedMaterials(state, face, pname, [&](context::Attribute attribute, int count, const Vec4& value) {
    batch.store(attribute, AttributeFormat::Floats(count), value);
  });
}

template void MaterialCommand(DriverContext&, GLenum, GLenum, const GLfloat*);
template void MaterialCommand(DriverContext&, GLenum, GLenum, const GLint*);

void MaterialScalarCommand(DriverContext& context, GLenum face, GLenum pname, GLfloat param) {
  if (pname != GL_SHININESS) return RecordGLError(context, GL_INVALID_ENUM);
  MaterialCommand(context, face, pname, &param);
}

}  // namespace vek::gl
