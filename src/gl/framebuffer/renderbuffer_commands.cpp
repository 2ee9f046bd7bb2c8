/*
 * Carries out the GL renderbuffer commands: binding, deleting, giving storage and querying. The
 * bound object lives in the context's framebuffer state and its name in the GL state record, and
 * binding sets the two together. Storage and queries work on the bound object, so a bind has to
 * come first. Work on objects is done inside the namespace section, and new storage is passed on
 * to the framebuffers that the object is attached to.
 */
#include "context/state/enum_table.h"
#include "device/hw_context.h"
#include "gl/api/entry_frame.h"
#include "gl/api/name_commands.h"
#include "gl/framebuffer/framebuffer_commands.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/state/state_record.h"

namespace vek::gl {

using context::NamespaceSection;
using context::ObjectKind;
using context::Slot;

namespace {

void BindRenderbufferCore(DriverContext& context, GLenum target, GLuint name) {
  if (target != GL_RENDERBUFFER_EXT) return RecordGLError(context, GL_INVALID_ENUM);
  const NamespaceSection section(*context.names);
  // An unused name gets its object here, on first bind; name 0 clears the binding.
  Framebuffers(context).renderbuffer = name ? &context.names->lookupOrCreate<RenderbufferObject>(name) : nullptr;
  context.state->framebufferObjects.renderbuffer = name;
}

void DeleteRenderbuffersCore(DriverContext& context, GLsizei count, const GLuint* names) {
  // Held over the whole loop. The bind below enters the section again, so it has to allow nesting
  // on one thread.
  const NamespaceSection section(*context.names);
  BackEndFramebufferState& framebuffers = Framebuffers(context);
  for (const GLuint name : CheckedNames(context, count, names)) {
    if (const auto* renderbuffer = context.names->lookup<RenderbufferObject>(name)) {
      // Detaching and unbinding need the object, so they come before its name is deleted.
      framebuffers.detachFromBound(*renderbuffer);
      // Binding 0 clears the object reference and the recorded name in one go.
      if (framebuffers.renderbuffer == renderbuffer) BindRenderbufferCore(context, GL_RENDERBUFFER_EXT, 0);
    }
    context.names->deleteName(ObjectKind::Renderbuffer, name);
  }
}

// The order of the checks decides which error is reported when several apply. None of them touches
// the storage, so a rejected call leaves the renderbuffer as it was.
context::GlResult SpecifyStorage(DriverContext& context, GLenum target, uint32_t samples, GLenum internalFormat,
                                 uint32_t width, uint32_t height) {
  const RenderbufferFormat* format = FindRenderbufferFormat(internalFormat);
  if (target != GL_RENDERBUFFER_EXT || !format) return context::GlResult::InvalidEnum;
  const bool renderable = context.hw->caps().surface.format(format->surface) & format_caps::kRenderable;
  // Only these two formats are refused for not being renderable; for others the check has no
  // effect.
  if (!renderable && context::IsOneOf(internalFormat, GL_R11F_G11F_B10F_EXT, GL_RGB9_E5_EXT))
    return context::GlResult::InvalidOperation;
  // Negative numbers have become large ones.
  const LimitsGroup& limits = context.state->limits;
  // A width of -1 arrives as 4294967295 and fails here.
  if (std::max(width, height) > static_cast<uint32_t>(limits.maxRenderbufferSize))
    return context::GlResult::InvalidValue;
  BackEndFramebufferState& framebuffers = Framebuffers(context);
  if (!framebuffers.renderbuffer) return context::GlResult::InvalidOperation;
  // The limit counts as at least 1, so that single-sampled storage passes even where the limit is
  // 0.
  if (samples > static_cast<uint32_t>(std::max(limits.maxSamples, 1))) return context::GlResult::InvalidValue;

  const NamespaceSection section(*context.names);
  const bool allocated = framebuffers.renderbuffer->allocate(*context.hw, *format, width, height, samples);
  // Needed after a failed allocation too: the old surfaces are already gone from the object, and
  // the framebuffers must not go on using them.
  framebuffers.refreshAttachmentsOf(*framebuffers.renderbuffer);
  return allocated ? context::GlResult::Ok : context::GlResult::OutOfMemory;
}

/// Asking for one sample asks for multisampling, and so gets two.
void RenderbufferStorageMultisampleCore(DriverContext& context, GLenum target, uint32_t samples, GLenum internalFormat,
                                        GLsizei width, GLsizei height) {
  // 0 becomes 1 and 1 becomes 2, while 2 and above pass unchanged. A request for 1 therefore fails
  // with an invalid value where the sample limit is below 2.
  RecordGLError(context,
                SpecifyStorage(context, target, samples < 2 ? samples + 1 : samples, internalFormat, width, height));
}

void RenderbufferStorageCore(DriverContext& context, GLenum target, GLenum internalFormat, GLsizei width,
                             GLsizei height) {
  // The 0 becomes a single sample on the way, which keeps this storage single-sampled.
  RenderbufferStorageMultisampleCore(context, target, 0, internalFormat, width, height);
}

void GetRenderbufferParameterivCore(DriverContext& context, GLenum target, GLenum name, GLint* value) {
  // The six size names are consecutive, from red to stencil, in the same order as the format's
  // `bits`. The default case below relies on that: the depth name lies 4 after red and reads
  // bits[4], which is 24 for GL_DEPTH24_STENCIL8_EXT.
  const bool isSize = name >= GL_RENDERBUFFER_RED_SIZE_EXT && name <= GL_RENDERBUFFER_STENCIL_SIZE_EXT;
  const bool known = isSize || context::IsOneOf(name, GL_RENDERBUFFER_WIDTH_EXT, GL_RENDERBUFFER_HEIGHT_EXT,
                                                GL_RENDERBUFFER_INTERNAL_FORMAT_EXT, GL_RENDERBUFFER_SAMPLES_EXT);
  if (target != GL_RENDERBUFFER_EXT || !known) return RecordGLError(context, GL_INVALID_ENUM);
  const RenderbufferObject* renderbuffer = Framebuffers(context).renderbuffer.get();
  if (!renderbuffer) return RecordGLError(context, GL_INVALID_OPERATION);
  // Errors are recorded even for a null pointer; only the answer is dropped.
  if (!value) return;

  const NamespaceSection section(*context.names);
  switch (name) {
    case GL_RENDERBUFFER_WIDTH_EXT: *value = renderbuffer->width(); break;
    case GL_RENDERBUFFER_HEIGHT_EXT: *value = renderbuffer->height(); break;
    case GL_RENDERBUFFER_INTERNAL_FORMAT_EXT: *value = renderbuffer->format().reported; break;
    // The object counts single-sampled or empty storage as 1 sample, which GL reports as 0.
    case GL_RENDERBUFFER_SAMPLES_EXT: *value = renderbuffer->samples() > 1 ? renderbuffer->samples() : 0; break;
    default: *value = renderbuffer->format().bits[name - GL_RENDERBUFFER_RED_SIZE_EXT];
  }
}

}  // namespace

// Generating and testing names use the shared name commands, told apart by object kind; the rest
// go to the functions above.
void InstallRenderbufferEntries(context::EntryTemplates& templates) {
  AddCommand<Slot::GenRenderbuffersEXT, GenNamesCore<ObjectKind::Renderbuffer>>(templates);
  AddCommand<Slot::IsRenderbufferEXT, IsNameCore<ObjectKind::Renderbuffer>>(templates);
  AddCommand<Slot::BindRenderbufferEXT, BindRenderbufferCore>(templates);
  AddCommand<Slot::DeleteRenderbuffersEXT, DeleteRenderbuffersCore>(templates);
  AddCommand<Slot::RenderbufferStorageEXT, RenderbufferStorageCore>(templates);
  AddCommand<Slot::RenderbufferStorageMultisampleEXT, RenderbufferStorageMultisampleCore>(templates);
  AddCommand<Slot::GetRenderbufferParameterivEXT, GetRenderbufferParameterivCore>(templates);
}

}  // namespace vek::gl
