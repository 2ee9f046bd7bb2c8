/*
 * Checks the arguments of the framebuffer object commands, records the GL error where one is due
 * and hands the rest to the context's BackEndFramebufferState. The four attach commands differ in
 * the image they describe: the texture ones meet in AttachTexture and join the renderbuffer one in
 * AttachObject. Enums are tested against two tables before their codes are taken, and the
 * namespace section is held while objects are looked up by name. A change to the draw side also
 * marks the Framebuffer state group dirty, so that dependent state follows it.
 */
#include "gl/framebuffer/framebuffer_commands.h"

#include <bit>
#include <optional>

#include "context/state/enum_table.h"
#include "gl/api/entry_frame.h"
#include "gl/api/name_commands.h"
#include "gl/framebuffer/blit.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/state/state_record.h"

namespace vek::gl {

using context::NamespaceSection;
using context::ObjectKind;
using context::Slot;

namespace {

constexpr auto kTargets =
    context::MakeEnumTable<FramebufferTarget>(GL_FRAMEBUFFER_EXT, GL_DRAW_FRAMEBUFFER_EXT, GL_READ_FRAMEBUFFER_EXT);
constexpr auto kPoints = context::MakeEnumTable<AttachmentPoint>(GL_COLOR_ATTACHMENT0_EXT, GL_COLOR_ATTACHMENT1_EXT,
                                                                 GL_COLOR_ATTACHMENT2_EXT, GL_COLOR_ATTACHMENT3_EXT,
                                                                 GL_DEPTH_ATTACHMENT_EXT, GL_STENCIL_ATTACHMENT_EXT);

void BindFramebufferCore(GLStateRecord& state, GLenum target, GLuint name) {
  if (!kTargets.contains(target)) return RecordGLError(state, GL_INVALID_ENUM);
  // Each side is left out only for the other side's target, so GL_FRAMEBUFFER_EXT with name 5 sets
  // both names to 5.
  if (target != GL_DRAW_FRAMEBUFFER_EXT) state.framebufferObjects.readFramebuffer = name;
  if (target != GL_READ_FRAMEBUFFER_EXT) {
    state.framebufferObjects.drawFramebuffer = name;
    MarkDirty(state, StateGroup::Framebuffer);
  }
  // A name without an object gets one here, as the back end looks it up or creates it; name 0
  // brings back the window's framebuffer.
  Framebuffers(state.links).bind(kTargets.code(target), name);
}

void DeleteFramebuffersCore(GLStateRecord& state, GLsizei count, const GLuint* names) {
  const NamespaceSection section(*state.links.names);
  for (const GLuint name : CheckedNames(state.links, count, names)) {
    // Zero stands for the window's framebuffer and would match an unbound side below, so it is
    // passed over before the comparisons.
    if (name == 0) continue;
    // A bound framebuffer is unbound before its name goes. Draw and read are tested apart, since
    // one name may be bound to both and each call frees one side only.
    if (name == state.framebufferObjects.drawFramebuffer) BindFramebufferCore(state, GL_DRAW_FRAMEBUFFER_EXT, 0);
    if (name == state.framebufferObjects.readFramebuffer) BindFramebufferCore(state, GL_READ_FRAMEBUFFER_EXT, 0);
    state.links.names->deleteName(ObjectKind::Framebuffer, name);
  }
}

/// What every command on an attachment point is given.
struct PointArguments {
  GLenum target;
  GLenum attachment;

  // Has to be true before framebuffer() or AttachObject is used, as both take the table codes
  // without testing the enums again.
  bool known() const { return kTargets.contains(target) && kPoints.contains(attachment); }
  /// Null while the drawable's framebuffer is bound to the target.
  const FramebufferObject* framebuffer(const GLStateRecord& state) const {
    const BackEndFramebufferState& framebuffers = Framebuffers(state.links);
    const FramebufferObject& bound = framebuffers.bound(kTargets.code(target));
    return framebuffers.isWindow(bound) ? nullptr : &bound;
  }
};

void AttachObject(GLStateRecord& state, PointArguments where, ObjectKind kind, GLuint name,
                  const ImageSelector& image) {
  const NamespaceSection section(*state.links.names);
  auto* object = state.links.names->lookup<AttachableObject>(kind, name);
  // Name 0 passes with no object, which detaches whatever the point holds; another name has to
  // belong to an existing object of this kind.
  if (name != 0 && !object) return RecordGLError(state, GL_INVALID_VALUE);
  // The window's framebuffer is refused here because the back end's attach passes over it and
  // would report success. That attach fails when the point cannot hold the image's format.
  if (!where.framebuffer(state) ||
      !Framebuffers(state.links).attach(kTargets.code(where.target), kPoints.code(where.attachment), object, image)) {
    return RecordGLError(state, GL_INVALID_OPERATION);
  }
  // What the draw framebuffer holds decides the stencil bits that the stencil values are cut to.
  if (where.target != GL_READ_FRAMEBUFFER_EXT) MarkDirty(state, StateGroup::Framebuffer);
}

bool IsImageInLimits(const LimitsGroup& limits, const ImageSelector& image) {
  if (image.level < 0 || image.slice < 0) return false;
  // A rectangle texture has its one level only.
  if (image.target == GL_TEXTURE_RECTANGLE_ARB) return image.level == 0;
  // The limit is an exponent, so its own value is still a level: with 12, levels 0 to 12 pass.
  if (image.target != GL_TEXTURE_3D) return image.level <= limits.textureSizeBits;
  // bit_width counts the levels down to a size of 1: a limit of 2048 gives 12, so levels 0 to 11
  // and slices 0 to 2047 pass.
  const int levels = std::bit_width(static_cast<uint32_t>(limits.max3DTextureSize));
  return image.level < levels && image.slice < limits.max3DTextureSize;
}

void AttachTexture(GLStateRecord& state, PointArguments where, bool targetFits, GLuint texture,
                   const ImageSelector& image) {
  // The order of the tests decides which error is reported when several apply: a bad enum, then a
  // level or slice out of range, then what AttachObject finds.
  if (!where.known() || !targetFits) return RecordGLError(state, GL_INVALID_ENUM);
  if (!IsImageInLimits(state.limits, image)) return RecordGLError(state, GL_INVALID_VALUE);
  AttachObject(state, where, ObjectKind::Texture, texture, image);
}

void FramebufferTexture1DCore(GLStateRecord& state, GLenum target, GLenum attachment, GLenum textureTarget,
                              GLuint texture, GLint level) {
  AttachTexture(state, {target, attachment}, textureTarget == GL_TEXTURE_1D, texture, {textureTarget, level});
}

void FramebufferTexture2DCore(GLStateRecord& state, GLenum target, GLenum attachment, GLenum textureTarget,
                              GLuint texture, GLint level) {
  const ImageSelector image{textureTarget, level};
  const bool fits = context::IsOneOf(textureTarget, GL_TEXTURE_2D, GL_TEXTURE_RECTANGLE_ARB) || image.cubeFace();
  AttachTexture(state, {target, attachment}, fits, texture, image);
}

void FramebufferTexture3DCore(GLStateRecord& state, GLenum target, GLenum attachment, GLenum textureTarget,
                              GLuint texture, GLint level, GLint slice) {
  AttachTexture(state, {target, attachment}, textureTarget == GL_TEXTURE_3D, texture, {textureTarget, level, slice});
}

void FramebufferRenderbufferCore(GLStateRecord& state, GLenum target, GLenum attachment, GLenum renderbufferTarget,
                                 GLuint renderbuffer) {
  const PointArguments where{target, attachment};
  if (!where.known() || renderbufferTarget != GL_RENDERBUFFER_EXT) return RecordGLError(state, GL_INVALID_ENUM);
  AttachObject(state, where, ObjectKind::Renderbuffer, renderbuffer, {});
}

/// Of an empty point only the type can be asked, and of a renderbuffer not what only a texture image has.
std::optional<GLint> AttachmentParameter(const Attachment& attachment, GLenum name) {
  if (name == GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT) {
    if (!attachment.object) return GL_NONE;
    return attachment.object->kind() == ObjectKind::Texture ? GL_TEXTURE : GL_RENDERBUFFER_EXT;
  }
  if (!attachment.object) return std::nullopt;
  if (name == GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT) return attachment.object->name();
  if (attachment.object->kind() != ObjectKind::Texture) return std::nullopt;
  switch (name) {
    case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL_EXT: return attachment.image.level;
    case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE_EXT: return attachment.image.cubeFace();
    // Only the slice is left: the caller lets through five consecutive names, 0x8CD0 to 0x8CD4,
    // and the other four are answered above.
    default: return attachment.image.slice;
  }
}

void GetFramebufferAttachmentParameterivCore(GLStateRecord& state, GLenum target, GLenum attachment, GLenum name,
                                             GLint* value) {
  const PointArguments where{target, attachment};
  if (!where.known() || name < GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT ||
      name > GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_3D_ZOFFSET_EXT) {
    return RecordGLError(state, GL_INVALID_ENUM);
  }
  const NamespaceSection section(*state.links.names);
  const FramebufferObject* framebuffer = where.framebuffer(state);
  if (!framebuffer) return RecordGLError(state, GL_INVALID_OPERATION);
  const std::optional<GLint> answer = AttachmentParameter(framebuffer->attachment(kPoints.code(attachment)), name);
  if (!answer) return RecordGLError(state, GL_INVALID_ENUM);
  // A null pointer is accepted and gets nothing; on an error the application's value stays as it
  // was.
  if (value) *value = *answer;
}

}  // namespace

GLenum CheckFramebufferStatusCore(GLStateRecord& state, GLenum target) {
  // With GL_FRAMEBUFFER_EXT the draw side is judged first and the read side only if that is
  // complete; the window's framebuffer counts as complete.
  if (kTargets.contains(target)) return Framebuffers(state.links).status(kTargets.code(target));
  RecordGLError(state, GL_INVALID_ENUM);
  return GL_FRAMEBUFFER_STATUS_ERROR_EXT;
}

void InstallFramebufferEntries(context::EntryTemplates& templates) {
  AddCommand<Slot::GenFramebuffersEXT, GenNamesCore<ObjectKind::Framebuffer>>(templates);
  AddCommand<Slot::IsFramebufferEXT, IsNameCore<ObjectKind::Framebuffer>>(templates);
  AddCommand<Slot::BindFramebufferEXT, BindFramebufferCore>(templates);
  AddCommand<Slot::DeleteFramebuffersEXT, DeleteFramebuffersCore>(templates);
  AddCommand<Slot::CheckFramebufferStatusEXT, CheckFramebufferStatusCore>(templates);
  AddCommand<Slot::FramebufferTexture1DEXT, FramebufferTexture1DCore>(templates);
  AddCommand<Slot::FramebufferTexture2DEXT, FramebufferTexture2DCore>(templates);
  AddCommand<Slot::FramebufferTexture3DEXT, FramebufferTexture3DCore>(templates);
  AddCommand<Slot::FramebufferRenderbufferEXT, FramebufferRenderbufferCore>(templates);
  AddCommand<Slot::GetFramebufferAttachmentParameterivEXT, GetFramebufferAttachmentParameterivCore>(templates);
  // This core takes the DriverContext where those defined above take the state record; AddCommand
  // accepts either.
  AddCommand<Slot::BlitFramebufferEXT, BlitFramebufferCore>(templates);
  InstallRenderbufferEntries(templates);
}

}  // namespace vek::gl
