/*
 * Turns the flat argument lists of the texture commands into the region and pixel structures that
 * the shared cores take, and binds the results to their slots. The wrappers for one, two and three
 * dimensions differ in the dimension count they put first and in the coordinates they fill in, so
 * each kind of upload or copy needs only one core. Cores and wrappers that return a GlResult are
 * bound through Reporting, which records it; the others go straight to AddCommand.
 */
#include "gl/api/texturing_entries.h"

#include "gl/api/entry_frame.h"
#include "gl/api/name_commands.h"
#include "gl/texture/commands/texture_commands.h"

namespace vek::gl {

using context::EntryTemplates;
using context::Slot;

namespace {

// Adapts a core that returns its error to the void form of a GL command. Only the specialization
// below is defined, so a core of another shape, such as one that returns void, does not compile
// here.
template <auto Core>
struct Reporting;

template <class... A, context::GlResult (*Core)(DriverContext&, A...)>
struct Reporting<Core> {
  // RecordGLError is given the result of each call, Ok included.
  static void call(DriverContext& context, A... args) { RecordGLError(context, Core(context, args...)); }
};

/// For a core that returns its error.
template <Slot S, auto Core, class Frame = FrameOf<S>>
void AddReporting(EntryTemplates& templates) {
  // Frame is FrameOf's choice for the slot unless the caller names another, as the commands that
  // need FlushingFrame do.
  AddCommand<S, &Reporting<Core>::call, Frame>(templates);
}

// Refuses a command whatever its arguments. The parameter list comes from the slot's own
// signature, so one template serves commands of different lengths; a slot that returns a value has
// no specialization and would not compile.
template <class Signature>
struct NoSuchFormat;

/// Every compressed format is one of two-dimensional blocks.
template <class... A>
struct NoSuchFormat<void(A...)> {
  static void call(DriverContext& context, A...) { RecordGLError(context, GL_INVALID_ENUM); }
};

template <Slot... S>
void AddWithoutFormats(EntryTemplates& templates) {
  (AddCommand<S, &NoSuchFormat<context::SignatureOf<S>>::call>(templates), ...);
}

context::GlResult TexImage1D(DriverContext& context, GLenum target, GLint level, GLenum internalFormat, GLsizei width,
                             GLint border, GLenum format, GLenum type, const void* pixels) {
  // The offset is left out because an image defines the whole level. internalFormat is how the
  // texture is to be stored, while format, type and pixels describe the caller's data.
  return TexImageCore(context, {1, target, level, {.extent = {width}}, border}, internalFormat, {format, type, pixels});
}

context::GlResult TexImage2D(DriverContext& context, GLenum target, GLint level, GLenum internalFormat, GLsizei width,
                             GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels) {
  return TexImageCore(context, {2, target, level, {.extent = {width, height}}, border}, internalFormat,
                      {format, type, pixels});
}

context::GlResult TexImage3D(DriverContext& context, GLenum target, GLint level, GLenum internalFormat, GLsizei width,
                             GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type,
                             const void* pixels) {
  return TexImageCore(context, {3, target, level, {.extent = {width, height, depth}}, border}, internalFormat,
                      {format, type, pixels});
}

context::GlResult TexSubImage1D(DriverContext& context, GLenum target, GLint level, GLint x, GLsizei width,
                                GLenum format, GLenum type, const void* pixels) {
  // The axes that a one-dimensional image lacks get offset 0. An x of 5 and a width of 10 replace
  // texels 5 to 14.
  return TexSubImageCore(context, {1, target, level, {x, 0, 0, {width}}}, {format, type, pixels});
}

context::GlResult TexSubImage2D(DriverContext& context, GLenum target, GLint level, GLint x, GLint y, GLsizei width,
                                GLsizei height, GLenum format, GLenum type, const void* pixels) {
  return TexSubImageCore(context, {2, target, level, {x, y, 0, {width, height}}}, {format, type, pixels});
}

context::GlResult TexSubImage3D(DriverContext& context, GLenum target, GLint level, GLint x, GLint y, GLint z,
                                GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                                const void* pixels) {
  return TexSubImageCore(context, {3, target, level, {x, y, z, {width, height, depth}}}, {format, type, pixels});
}

context::GlResult CopyTexImage1D(DriverContext& context, GLenum target, GLint level, GLenum internalFormat, GLint left,
                                 GLint bottom, GLsizei width, GLint border) {
  // left and bottom place the source in the framebuffer. There is no pixel description because no
  // client memory is read.
  return CopyTexImageCore(context, {1, target, level, {.extent = {width}}, border}, internalFormat, left, bottom);
}

context::GlResult CopyTexImage2D(DriverContext& context, GLenum target, GLint level, GLenum internalFormat, GLint left,
                                 GLint bottom, GLsizei width, GLsizei height, GLint border) {
  return CopyTexImageCore(context, {2, target, level, {.extent = {width, height}}, border}, internalFormat, left,
                          bottom);
}

context::GlResult CopyTexSubImage1D(DriverContext& context, GLenum target, GLint level, GLint x, GLint left,
                                    GLint bottom, GLsizei width) {
  // x counts in the texture, left and bottom in the framebuffer. All are GLint, so swapping them
  // would still compile.
  return CopyTexSubImageCore(context, {1, target, level, {x, 0, 0, {width}}}, left, bottom);
}

context::GlResult CopyTexSubImage2D(DriverContext& context, GLenum target, GLint level, GLint x, GLint y, GLint left,
                                    GLint bottom, GLsizei width, GLsizei height) {
  return CopyTexSubImageCore(context, {2, target, level, {x, y, 0, {width, height}}}, left, bottom);
}

context::GlResult CopyTexSubImage3D(DriverContext& context, GLenum target, GLint level, GLint x, GLint y, GLint z,
                                    GLint left, GLint bottom, GLsizei width, GLsizei height) {
  // The source is a flat rectangle of the framebuffer, so no depth is given: z picks the one slice
  // that is written, while the leading 3 still names a three-dimensional image.
  return CopyTexSubImageCore(context, {3, target, level, {x, y, z, {width, height}}}, left, bottom);
}

context::GlResult CompressedTexImage2D(DriverContext& context, GLenum target, GLint level, GLenum format, GLsizei width,
                                       GLsizei height, GLint border, GLsizei size, const void* data) {
  // width and height count texels, not blocks, and size is the caller's count of the bytes at
  // data.
  return CompressedTexImageCore(context, {2, target, level, {.extent = {width, height}}, border}, format, size, data);
}

context::GlResult CompressedTexSubImage2D(DriverContext& context, GLenum target, GLint level, GLint x, GLint y,
                                          GLsizei width, GLsizei height, GLenum format, GLsizei size,
                                          const void* data) {
  return CompressedTexSubImageCore(context, {2, target, level, {x, y, 0, {width, height}}}, format, size, data);
}

}  // namespace

void InstallTextureEntries(EntryTemplates& templates) {
  AddCommand<Slot::GenTextures, GenNamesCore<context::ObjectKind::Texture>>(templates);
  AddCommand<Slot::IsTexture, IsNameCore<context::ObjectKind::Texture>>(templates);
  // This command and the two after it are bound without Reporting, so an error in them has to be
  // recorded by the core itself.
  AddCommand<Slot::DeleteTextures, DeleteTexturesCore>(templates);
  AddCommand<Slot::PrioritizeTextures, PrioritizeTexturesCore>(templates);
  AddCommand<Slot::AreTexturesResident, AreTexturesResidentCore>(templates);
  AddReporting<Slot::BindTexture, BindTextureCore>(templates);

  // The scalar forms have a core of their own: a parameter of four values, such as the border
  // color, can only come through a pointer.
  AddReporting<Slot::TexParameterf, TexParameterCore<GLfloat>>(templates);
  AddReporting<Slot::TexParameteri, TexParameterCore<GLint>>(templates);
  AddReporting<Slot::TexParameterfv, TexParametervCore<GLfloat>>(templates);
  AddReporting<Slot::TexParameteriv, TexParametervCore<GLint>>(templates);
  AddReporting<Slot::GetTexParameterfv, GetTexParameterCore<GLfloat>>(templates);
  AddReporting<Slot::GetTexParameteriv, GetTexParameterCore<GLint>>(templates);

  AddReporting<Slot::TexImage1D, TexImage1D>(templates);
  AddReporting<Slot::TexImage2D, TexImage2D>(templates);
  AddReporting<Slot::TexImage3D, TexImage3D>(templates);
  AddReporting<Slot::TexSubImage1D, TexSubImage1D>(templates);
  AddReporting<Slot::TexSubImage2D, TexSubImage2D>(templates);
  AddReporting<Slot::TexSubImage3D, TexSubImage3D>(templates);
  AddReporting<Slot::CopyTexImage1D, CopyTexImage1D>(templates);
  AddReporting<Slot::CopyTexImage2D, CopyTexImage2D>(templates);
  AddReporting<Slot::CopyTexSubImage1D, CopyTexSubImage1D>(templates);
  AddReporting<Slot::CopyTexSubImage2D, CopyTexSubImage2D>(templates);
  AddReporting<Slot::CopyTexSubImage3D, CopyTexSubImage3D>(templates);
  AddReporting<Slot::CompressedTexImage2D, CompressedTexImage2D>(templates);
  AddReporting<Slot::CompressedTexSubImage2D, CompressedTexSubImage2D>(templates);
  AddWithoutFormats<Slot::CompressedTexImage1D, Slot::CompressedTexImage3D, Slot::CompressedTexSubImage1D,
                    Slot::CompressedTexSubImage3D>(templates);
  // The smaller levels are computed from the base level, so draws still pending into it must land
  // first.
  AddReporting<Slot::GenerateMipmapEXT, GenerateMipmapCore, FlushingFrame>(templates);

  AddReporting<Slot::GetTexLevelParameterfv, GetTexLevelParameterCore<GLfloat>>(templates);
  AddReporting<Slot::GetTexLevelParameteriv, GetTexLevelParameterCore<GLint>>(templates);
  // Pending draws may still write the texture.
  AddReporting<Slot::GetTexImage, GetTexImageCore, FlushingFrame>(templates);
  AddReporting<Slot::GetCompressedTexImage, GetCompressedTexImageCore>(templates);
}

}  // namespace vek::gl
