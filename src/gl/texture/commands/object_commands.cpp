/*
 * Binds, deletes and prioritises texture objects by name, and answers whether they are resident.
 * Each command opens a NamespaceSection before its first lookup and keeps it to the end, so that
 * lookup and use of an object fall within one section.
 */
#include "gl/api/name_commands.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/state/state_record.h"
#include "gl/texture/commands/texture_commands.h"
#include "gl/texture/texture_back_end.h"

namespace vek::gl {

using context::NamespaceSection;

context::GlResult BindTextureCore(DriverContext& context, GLenum target, GLuint name) {
  const std::optional<shader::TextureTarget> kind = kTextureTargets.find(target);
  if (!kind) return context::GlResult::InvalidEnum;

  const NamespaceSection section(*context.names);
  // Name 0 gives a null texture, which stands for the default one. A new name gets an object of
  // this target, and an object of another target is refused below.
  TextureObject* texture = name ? &context.names->lookupOrCreate<TextureObject>(name, *kind) : nullptr;
  if (texture && texture->target() != kind) return context::GlResult::InvalidOperation;
  Textures(context).bind(context.state->texture.activeUnit, *kind, texture);
  return context::GlResult::Ok;
}

void DeleteTexturesCore(DriverContext& context, GLsizei count, const GLuint* names) {
  const NamespaceSection section(*context.names);
  for (const GLuint name : CheckedNames(context, count, names)) {
    // The object is taken out of the framebuffers and texture units while its name still exists. A
    // name without an object is deleted all the same.
    if (auto* texture = context.names->lookup<TextureObject>(name)) {
      Framebuffers(context).detachFromBound(*texture);
      Textures(context).unbindEverywhere(*texture);
    }
    context.names->deleteName(context::ObjectKind::Texture, name);
  }
}

void PrioritizeTexturesCore(DriverContext& context, GLsizei count, const GLuint* names, const GLfloat* priorities) {
  const NamespaceSection section(*context.names);
  // The loop needs references into the caller's own array, because the distance from `names` is
  // the index into `priorities`. Null priorities are passed on as null names.
  for (const GLuint& name : CheckedNames(context, count, priorities ? names : nullptr)) {
    auto* texture = context.names->lookup<TextureObject>(name);
    if (!texture) continue;
    TextureParameters parameters = texture->parameters();
    parameters.priority = std::clamp(priorities[&name - names], 0.0f, 1.0f);
    texture->setParameters(context, parameters);
  }
}

/// Every texture counts as resident, since an evicted one comes back by itself. So `residences` is never written.
bool AreTexturesResidentCore(DriverContext& context, GLsizei count, const GLuint* names, GLboolean*) {
  const NamespaceSection section(*context.names);
  const auto isTexture = [&](GLuint name) { return context.names->isObjectName(context::ObjectKind::Texture, name); };
  // An empty range satisfies all_of, so a count of zero gives true, while a negative count can
  // never do so.
  if (std::ranges::all_of(CheckedNames(context, count, names), isTexture)) return count >= 0;
  RecordGLError(context, GL_INVALID_VALUE);
  return false;
}

}  // namespace vek::gl
