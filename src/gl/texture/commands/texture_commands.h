#pragma once

#include "gl/pixel/span/converted_image.h"
#include "gl/state/gl_error.h"
#include "gl/texture/level_record.h"

// The bodies of the texture commands. The forms for one, two and three dimensions share one each.

namespace vek::gl {

/// The arguments that say which image, or which part of one, a command is about. What a form lacks keeps its default.
struct TexImageArguments {
  int dimensions;
  GLenum target;
  GLint level;
  TexelBox box;
  GLint border = 0;
};

struct ClientPixels {
  GLenum format;
  GLenum type;
  const void* pixels;
};

/// A display list's copy of the image that its glTexImage converted last, for the next call to define the level from
/// the same pixels without converting them again.
struct TexImageReuse {
  std::optional<ConvertedImage> image;
};

context::GlResult TexImageCore(DriverContext& context, const TexImageArguments& image, GLenum internalFormat,
                               const ClientPixels& client, TexImageReuse* reuse = nullptr);
context::GlResult TexSubImageCore(DriverContext& context, const TexImageArguments& image, const ClientPixels& client);
/// Defines an image from texels that the driver has laid out as `format` stores them: read as they are, without the
/// unpack state or the pixel transfer.
context::GlResult TexImageInStoredFormatCore(DriverContext& context, const TexImageArguments& image, TexFormat format,
                                             const void* texels);
context::GlResult CopyTexImageCore(DriverContext& context, const TexImageArguments& image, GLenum internalFormat,
                                   GLint x, GLint y);
context::GlResult CopyTexSubImageCore(DriverContext& context, const TexImageArguments& image, GLint x, GLint y);
context::GlResult CompressedTexImageCore(DriverContext& context, const TexImageArguments& image, GLenum format,
                                         GLsizei size, const void* data);
context::GlResult CompressedTexSubImageCore(DriverContext& context, const TexImageArguments& image, GLenum format,
                                            GLsizei size, const void* data);
context::GlResult GenerateMipmapCore(DriverContext& context, GLenum target);

context::GlResult GetTexImageCore(DriverContext& context, GLenum target, GLint level, GLenum format, GLenum type,
                                  void* pixels);
context::GlResult GetCompressedTexImageCore(DriverContext& context, GLenum target, GLint level, void* data);
/// `T` is `GLint` or `GLfloat`, here and for the parameters below.
template <class T>
context::GlResult GetTexLevelParameterCore(DriverContext& context, GLenum target, GLint level, GLenum name, T* value);

context::GlResult BindTextureCore(DriverContext& context, GLenum target, GLuint name);
void DeleteTexturesCore(DriverContext& context, GLsizei count, const GLuint* names);
void PrioritizeTexturesCore(DriverContext& context, GLsizei count, const GLuint* names, const GLfloat* priorities);
bool AreTexturesResidentCore(DriverContext& context, GLsizei count, const GLuint* names, GLboolean* residences);

template <class T>
context::GlResult TexParametervCore(DriverContext& context, GLenum target, GLenum name, const T* values);
template <class T>
context::GlResult TexParameterCore(DriverContext& context, GLenum target, GLenum name, T value) {
  return name == GL_TEXTURE_BORDER_COLOR ? context::GlResult::InvalidEnum
                                         : TexParametervCore(context, target, name, &value);
}
template <class T>
context::GlResult GetTexParameterCore(DriverContext& context, GLenum target, GLenum name, T* values);

}  // namespace vek::gl
