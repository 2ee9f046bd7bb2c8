#pragma once

#include <optional>

#include "gl/pixel/span/pixel_format.h"
#include "vek/gl.h"

namespace vek::gl {

/// The two families of commands accept slightly different format and type enums.
enum class PixelCommands : uint8_t {
  /// glReadPixels, glDrawPixels and glGetTexImage.
  Rectangles,
  /// glTexImage and glTexSubImage.
  TextureImages,
};

std::optional<PixelLayout> FindPixelLayout(GLenum format, PixelCommands commands);
std::optional<PixelType> FindPixelType(GLenum type, PixelCommands commands);
std::optional<PixelFormat> FindPixelFormat(GLenum format, GLenum type, PixelCommands commands);

/// Whether the three-field colour types also go with GL_BGR.
enum class PackedBgr : uint8_t { Refused, Accepted };

/// Whether a packed colour type has the layout that it needs. True for every other type.
bool PackedColorTypeFits(PixelFormat format, PackedBgr bgr);

/// GL_BITMAP needs indices. True for every other type.
constexpr bool BitmapTypeFits(PixelFormat format) {
  return format.type != PixelType::Bitmap || IsIndexLayout(format.layout);
}

/// The depth-stencil format and its type go only with each other.
constexpr bool DepthStencilTypeFits(PixelFormat format) {
  return (format.layout == PixelLayout::DepthStencil) == (format.type == PixelType::UnsignedInt248);
}

}  // namespace vek::gl
