#pragma once

#include "context/names/object_lock.h"
#include "gl/driver_context.h"
#include "gl/texture/commands/texture_commands.h"
#include "gl/texture/texture_back_end.h"

// What the image commands share.

namespace vek::gl {

enum class Proxies : uint8_t { Refused, Accepted };

/// Nothing unless the command's form takes the target.
std::optional<ImageTarget> FindImageTarget(const TexImageArguments& image, Proxies proxies);
bool IsValidLevel(const context::ContextLinks& context, GLint level);
/// The level, the border, and that the size has room for the border.
bool IsValidImageShape(const context::ContextLinks& context, const TexImageArguments& image,
                       shader::TextureTarget target);
bool ExceedsSizeLimit(const context::ContextLinks& context, shader::TextureTarget target, ImageExtent extent);
/// A whole image of a cube map is square; a region of one need not be.
bool SuitsCubeFaces(shader::TextureTarget target, ImageExtent extent);

/// The store under which a command of `dimensions` reads or writes client memory.
inline PixelStoreRecord StoreFor(const PixelStoreRecord& store, int dimensions) {
  return dimensions == 3 ? store : store.withoutImages();
}

/// One image of the texture that a command works on, held under the object lock. Draws look at the texture anew
/// afterwards.
class ImageAccess {
 public:
  /// `box` counts from the first texel inside the border, as the application does.
  ImageAccess(const context::ContextLinks& context, const ImageTarget& target, int level, const TexelBox& box = {});
  ~ImageAccess() { Textures(context_).noteChanged(texture); }

  const LevelRecord& record() const { return texture.level(index); }
  /// The format in which a new image of `box`'s size is stored.
  TexFormat chooseFormat(TexFormat requested, int32_t border) const;
  /// Checks `box` against the image, and makes it count from the first border texel.
  context::GlResult locateRegion();
  std::optional<ConvertedImage> convert(PixelUse use, ImageExtent extent, const SourceImage& source,
                                        TexFormat requested, TexFormat stored) const;
  /// Converts the pixels into the located region.
  context::GlResult update(PixelUse use, const SourceImage& source);

 private:
  const context::ContextLinks& context_;
  context::NamespaceSection section_;

 public:
  TextureObject& texture;
  ImageIndex index;
  TexelBox box;
};

}  // namespace vek::gl
