#include "base/scope.h"
#include "context/context_links.h"
#include "device/hw_context.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/meta/framebuffer_blit.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/multi_gpu.h"
#include "gl/texture/texture_object.h"

namespace vek::gl {

using context::ContextLinks;
using device::GpuSurfaceRef;

namespace {

int LevelsAbove(ImageExtent extent) {
  return static_cast<int>(FloorLog2(std::max({extent.width, extent.height, extent.depth})));
}

SurfaceRegion Whole(const GpuSurfaceRef& view) {
  return {{view}, 0, 0, static_cast<float>(view->width), static_cast<float>(view->height)};
}

/// Draws a level from the one below it.
bool DrawLevel(const ContextLinks& context, device::GpuSurface& storage, ImageIndex index) {
  const GpuSurfaceRef from = GetStorageLevelView(*context.hw, storage, index.level - 1, index.face);
  const GpuSurfaceRef to = GetStorageLevelView(*context.hw, storage, index.level, index.face);
  const bool linear = context.hw->caps().surface.format(storage.format) & format_caps::kFilterable;
  return from && to && BlitSurfaceRegions(context, Whole(to), Whole(from), {.linear = linear});
}

/// The mean of each two by two by two texels of an image of floats.
std::optional<ConvertedImage> Halve(const ConvertedImage& image) {
  const ImageExtent from = image.extent;
  ConvertedImage half{image.format, Minified(from, 1)};
  if (!half.storage.allocate(half.size())) return std::nullopt;
  half.pixels = half.storage.data();

  const size_t texelBytes = Describe(image.format).pixels.bytesPerPixel();
  const auto tap = [](size_t at, int second, int32_t side) { return std::min<size_t>(2 * at + second, side - 1); };
  const auto [width, height, depth] = half.extent;
  for (size_t texel = 0; texel < half.size() / texelBytes; ++texel) {
    const size_t x = texel % width, y = texel / width % height, z = texel / width / height;
    for (size_t offset = 0; offset < texelBytes; offset += sizeof(float)) {
      float sum = 0;
      for (int corner = 0; corner < 8; ++corner) {
        const size_t row = tap(z, corner >> 2, from.depth) * from.height + tap(y, corner >> 1 & 1, from.height);
        sum += LoadUnaligned<float>(image.pixels + (row * from.width + tap(x, corner & 1, from.width)) * texelBytes +
                                    offset);
      }
      StoreUnaligned(half.storage.data() + texel * texelBytes + offset, sum / 8);
    }
  }
  return half;
}

std::optional<ConvertedImage> Convert(const std::optional<ConvertedImage>& image, TexFormat format) {
  if (!image) return std::nullopt;
  return ConvertTexImage({}, PixelUse::Plain, image->extent, {image->pixels, Describe(image->format).pixels}, format);
}

}  // namespace

bool TextureObject::generateMipmaps(const ContextLinks& context, int face) {
  // The images of a bound pbuffer are its own; the texture's are left for when it is released.
  if (renderedImage_) return true;
  restoreUncompressedLevels();
  const ImageIndex base = {face, baseLevel()};
  const LevelRecord& image = level(base);
  if (!image.isDefined() || image.border != 0 || target_ == shader::TextureTarget::Rectangle) return true;

  const int top = std::min({base.level + LevelsAbove(image.extent), parameters_.maxLevel, kMaxTextureLevels - 1});
  for (int number = base.level + 1; number <= top; ++number) {
    changeLevel({face, number}) = {.extent = Minified(image.extent, number - base.level),
                                   .requestedFormat = image.requestedFormat,
                                   .format = image.format};
  }
  noteNewContents(State::Unchecked);
  const bool generated = top <= base.level || drawMipmaps(context, base, top) || computeMipmaps(context, base, top);
  if (attachCount_ != 0) Framebuffers(context).refreshAttachmentsOf(*this);
  return generated;
}

bool TextureObject::drawMipmaps(const ContextLinks& context, ImageIndex base, int top) {
  const TexFormatInfo& format = Describe(level(base).format);
  const bool drawable = context.hw->caps().surface.format(format.surface) & format_caps::kColorTarget;
  if (!drawable || !IsColorLayout(format.pixels.layout) || level(base).extent.depth > 1) return false;

  for (int number = base.level + 1; number <= top; ++number) {
    const ImageIndex index = {base.face, number};
    if (!beginGpuWrite(context, index, 0)) return false;
    // Each GPU's copy of the base level holds the image, and each draws its own levels from it.
    const ScopedValue gpus(Meta(context).gpuMask, GpusThatWrite(context, *storage_));
    if (!DrawLevel(context, *storage_, index)) return false;
  }
  return true;
}

/// For what the GPU cannot draw into, and for volumes, whose slices a blit cannot mix.
bool TextureObject::computeMipmaps(const ContextLinks& context, ImageIndex base, int top) {
  const TexFormat format = level(base).format;
  const std::optional<ConvertedImage> read = readLevel(context, base);
  const auto decoded = read && IsCompressed(format) ? DecodeTexImage(format, read->extent, read->pixels) : std::nullopt;
  const bool depth = Describe(format).base == context::BaseFormat::Depth;
  std::optional<ConvertedImage> floats =
      Convert(IsCompressed(format) ? decoded : read, depth ? TexFormat::Depth32 : TexFormat::Rgba32F);

  for (int number = base.level + 1; number <= top; ++number) {
    if (floats) floats = Halve(*floats);
    std::optional<ConvertedImage> stored = Convert(floats, format);
    if (!stored || !changeLevel({base.face, number}).adopt(std::move(*stored))) return false;
  }
  return true;
}

void TextureObject::generateRenderedMipmaps(const ContextLinks& context) {
  const int top = std::min(static_cast<int32_t>(renderedImage_->levelCount) - 1, parameters_.maxLevel);
  const ScopedValue gpus(Meta(context).gpuMask, GpusThatWrite(context, *renderedImage_));
  for (int face = 0; face < faceCount(); ++face) {
    for (int number = baseLevel() + 1; number <= top; ++number) DrawLevel(context, *renderedImage_, {face, number});
  }
}

}  // namespace vek::gl
