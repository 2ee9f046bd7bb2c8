/*
 * Checks the arguments of the texture image commands and carries out their access to one image of
 * a texture. The free functions judge target, level, shape and size; an `ImageAccess` then holds
 * the texture while the command works. For a new image the command asks for a stored format and
 * defines the level, while for a region of an existing one it first has to locate the box. Either
 * way `update` converts client pixels to the level's format and writes them at `box`.
 */
#include "gl/texture/commands/image_access.h"

#include "config/settings.h"
#include "device/hw_context.h"
#include "gl/back_end_context.h"
#include "gl/pixel/pixel_modules.h"
#include "gl/state/state_record.h"

namespace vek::gl {

using context::ContextLinks;
using shader::TextureTarget;

namespace {

// Sides of 3, 4 and 64 suit, but 6 does not.
bool IsCompressibleSize(ImageExtent extent) {
  const auto suits = [](int32_t side) { return side <= kBlockSide || std::has_single_bit<uint32_t>(side); };
  return suits(extent.width) && suits(extent.height);
}

/// A compressed region starts on a block, and ends on one or covers the whole image.
bool IsBlockAligned(int32_t offset, int32_t size, int32_t imageSize) {
  // A remainder at the edge is not enough: in an image 6 wide, offset 0 with size 6 passes, but
  // offset 4 with size 2 does not.
  return offset % kBlockSide == 0 && (size % kBlockSide == 0 || size == imageSize);
}

}  // namespace

std::optional<ImageTarget> FindImageTarget(const TexImageArguments& image, Proxies proxies) {
  const std::optional<ImageTarget> target = FindImageTarget(image.target);
  const bool accepted =
      target && DimensionsOf(target->target) == image.dimensions && (!target->proxy || proxies == Proxies::Accepted);
  return accepted ? target : std::nullopt;
}

bool IsValidLevel(const ContextLinks& context, GLint level) {
  // The upper bound is included: with 12 size bits, levels 0 to 12 run from 4096 texels down to 1.
  return level >= 0 && level <= context.state->limits.textureSizeBits;
}

bool IsValidImageShape(const ContextLinks& context, const TexImageArguments& image, TextureTarget target) {
  if (!IsValidLevel(context, image.level) || image.border < 0 || image.border > 1) return false;
  if (target == TextureTarget::Rectangle && (image.level != 0 || image.border != 0)) return false;
  const int32_t sides[] = {image.box.extent.width, image.box.extent.height, image.box.extent.depth};
  // Only the sides that the command's form has are judged. Without a border this refuses negative
  // sizes; with one, a side of 2 is accepted and has an empty interior.
  return std::all_of(sides, sides + image.dimensions, [&](int32_t side) { return side >= 2 * image.border; });
}

bool ExceedsSizeLimit(const ContextLinks& context, TextureTarget target, ImageExtent extent) {
  const LimitsGroup& limits = context.state->limits;
  // The two extra texels leave room for a border on both sides of the largest image.
  const int32_t limit = target == TextureTarget::CubeMap     ? limits.maxCubeMapTextureSize
                        : target == TextureTarget::Texture3D ? limits.max3DTextureSize
                                                             : limits.maxTextureSize + 2;
  return std::max({extent.width, extent.height, extent.depth}) > limit;
}

bool SuitsCubeFaces(TextureTarget target, ImageExtent extent) {
  return target != TextureTarget::CubeMap || extent.width == extent.height;
}

// Members are initialised in the order of their declaration, so the section is entered before the
// texture is looked up. The destructor's body likewise notes the change before the section is
// left, even when the command returned early with an error.
ImageAccess::ImageAccess(const ContextLinks& context, const ImageTarget& target, int level, const TexelBox& region)
    : context_(context),
      section_(*context.names),
      texture(Textures(context).active(target)),
      index{target.face, level},
      box(region) {
  // A diagnostic that takes the cost of texture traffic out of a measurement.
  if (config::CurrentSettings.options[config::Option::Force2x2Textures].on()) {
    index.level = texture.baseLevel();
    // The minimum keeps an empty side empty, so a command without texels still has none.
    box = {.extent = {std::min(box.extent.width, 1), std::min(box.extent.height, 1), std::min(box.extent.depth, 1)}};
  }
}

TexFormat ImageAccess::chooseFormat(TexFormat requested, int32_t border) const {
  const auto& caps = context_.hw->caps().surface;
  const TexFormat stored = ChooseStoredFormat(
      requested, {caps.format(SurfaceFormat::Depth24X8) != 0, caps.format(SurfaceFormat::Depth32F) != 0});
  const LevelRecord& base = texture.baseImage();
  // Levels other than the base follow the base image's size, so that they agree with it. With a
  // base of 100 x 100, a level of 3 x 3 stays uncompressed although its own size would suit. While
  // the base is undefined, the size is no obstacle.
  const bool sizeSuits = index.level == texture.baseLevel() ? IsCompressibleSize(box.extent)
                                                            : !base.isDefined() || IsCompressibleSize(base.extent);
  const bool compressible =
      border == 0 && DimensionsOf(texture.target()) == 2 && (sizeSuits || texture.target() == TextureTarget::Rectangle);
  return compressible ? stored : UncompressedSubstitute(stored);
}

context::GlResult ImageAccess::locateRegion() {
  // This comes before the record is read, so the checks below see the level as this call leaves
  // it.
  texture.restoreUncompressedLevels();
  const LevelRecord& image = record();
  // A pbuffer's images are drawn, not written: only its own context changes them.
  if (!image.isDefined() || texture.renderedImage()) return context::GlResult::InvalidOperation;

  int axis = 0;
  // Moves one offset past the border and checks the range, in 64 bits so that large arguments
  // cannot wrap. The image size includes the border: with a border of 1 and a width of 10, offset
  // -1 with size 10 becomes 0 and fits, while offset 0 with size 10 ends at 11 and fails. `axis`
  // counts the calls, so the order x, y, z matters, and axes beyond the target's dimensions get no
  // border. The offset is changed even on failure, and a second call would shift it again.
  const auto locate = [&](int32_t& offset, int32_t size, int32_t imageSize) {
    const int64_t first = int64_t{offset} + (axis++ < DimensionsOf(texture.target()) ? image.border : 0);
    offset = static_cast<int32_t>(first);
    return first >= 0 && size >= 0 && first + size <= imageSize;
  };
  if (!locate(box.x, box.extent.width, image.extent.width) || !locate(box.y, box.extent.height, image.extent.height) ||
      !locate(box.z, box.extent.depth, image.extent.depth)) {
    return context::GlResult::InvalidValue;
  }
  const bool aligned = IsBlockAligned(box.x, box.extent.width, image.extent.width) &&
                       IsBlockAligned(box.y, box.extent.height, image.extent.height);
  return aligned || !IsCompressed(image.format) ? context::GlResult::Ok : context::GlResult::InvalidOperation;
}

std::optional<ConvertedImage> ImageAccess::convert(PixelUse use, ImageExtent extent, const SourceImage& source,
                                                   TexFormat requested, TexFormat stored) const {
  const PixelPathState& path = context_.backEnd->pixels->path;
  if (!StoresLuminanceAsColor(requested)) return ConvertTexImage(path, use, extent, source, stored);
  // Luminance stored as colour takes two conversions. The application's transfer state applies
  // only to the first; the second uses a default path, or the operations would be applied twice.
  const auto grey = ConvertTexImage(path, use, extent, source, TexFormat::Luminance8Alpha8);
  return grey ? ConvertTexImage({}, PixelUse::Plain, extent, {grey->pixels, Describe(grey->format).pixels}, stored)
              : std::nullopt;
}

context::GlResult ImageAccess::update(PixelUse use, const SourceImage& source) {
  // Rows that need converting go straight into the level's system copy where it has one.
  const PixelPathState& path = context_.backEnd->pixels->path;
  // The direct route is for rows that need exactly one conversion. Null pixels, block data,
  // luminance stored as colour and exact copies go through `convert` instead.
  if (source.pixels && !IsBlockLayout(source.format.layout) && !StoresLuminanceAsColor(record().requestedFormat) &&
      texture.takesConvertedRows(index, box) && !IsExactCopy(path, use, source, Describe(record().format).pixels)) {
    return texture.convertIntoLevel(context_, index, box, path, use, source) ? context::GlResult::Ok
                                                                             : context::GlResult::OutOfMemory;
  }
  const auto image = convert(use, box.extent, source, record().requestedFormat, record().format);
  // A conversion that succeeds without pixels leaves the level untouched and still counts as
  // success.
  const bool stored = image && (!image->pixels || texture.updateLevel(context_, index, box, image->pixels));
  return stored ? context::GlResult::Ok : context::GlResult::OutOfMemory;
}

}  // namespace vek::gl
