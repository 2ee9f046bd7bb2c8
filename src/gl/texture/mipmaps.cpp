#include <array>

#include "base/scope.h"
#include "context/context_links.h"
#include "context/names/object_namespace.h"
#include "device/hw_context.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/meta/framebuffer_blit.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/multi_gpu.h"
#include "gl/meta/texture_transfer.h"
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

/// Draws a level from the one below it, as the mean of its texels where the GPU filters the format.
bool DrawLevel(const ContextLinks& context, device::GpuSurface& storage, ImageIndex index) {
  const GpuSurfaceRef from = GetStorageLevelView(*context.hw, storage, index.level - 1, index.face);
  const GpuSurfaceRef to = GetStorageLevelView(*context.hw, storage, index.level, index.face);
  const bool linear = context.hw->caps().surface.format(storage.format) & format_caps::kFilterable;
  return from && to && BlitSurfaceRegions(context, Whole(to), Whole(from), {.linear = linear});
}

/// The texels along one axis that a texel of the next level averages: two of the interior, or at each end the border
/// texel that it takes over. Without a border the interior is the whole axis.
std::array<int32_t, 2> Taps(int32_t at, int32_t inner, int32_t halfInner, int32_t border) {
  if (at < border) return {at, at};
  if (at >= border + halfInner) {
    const int32_t edge = at - halfInner + inner;
    return {edge, edge};
  }
  const int32_t pair = 2 * (at - border);
  return {border + std::min(pair, inner - 1), border + std::min(pair + 1, inner - 1)};
}

/// The mean of each two by two by two texels of an image of floats; `borders` of each axis keep their width.
std::optional<ConvertedImage> Halve(const ConvertedImage& image, const std::array<int32_t, 3>& borders) {
  const ImageExtent from = image.extent;
  const std::array<int32_t, 3> sides = {from.width, from.height, from.depth};
  std::array<int32_t, 3> inner{}, halfInner{}, halfSides{};
  for (int axis = 0; axis < 3; ++axis) {
    inner[axis] = sides[axis] - 2 * borders[axis];
    halfInner[axis] = std::max(inner[axis] / 2, 1);
    halfSides[axis] = halfInner[axis] + 2 * borders[axis];
  }
  ConvertedImage half{image.format, {halfSides[0], halfSides[1], halfSides[2]}};
  if (!half.storage.allocate(half.size())) return std::nullopt;
  half.pixels = half.storage.data();

  const size_t texelBytes = Describe(image.format).pixels.bytesPerPixel();
  const auto [width, height, depth] = half.extent;
  for (size_t texel = 0; texel < half.size() / texelBytes; ++texel) {
    const std::array<int32_t, 3> at = {static_cast<int32_t>(texel % width),
                                       static_cast<int32_t>(texel / width % height),
                                       static_cast<int32_t>(texel / width / height)};
    std::array<std::array<int32_t, 2>, 3> taps{};
    for (int axis = 0; axis < 3; ++axis) taps[axis] = Taps(at[axis], inner[axis], halfInner[axis], borders[axis]);
    for (size_t offset = 0; offset < texelBytes; offset += sizeof(float)) {
      float sum = 0;
      for (int corner = 0; corner < 8; ++corner) {
        const size_t row = size_t(taps[2][corner >> 2]) * from.height + taps[1][corner >> 1 & 1];
        sum += LoadUnaligned<float>(image.pixels + (row * from.width + taps[0][corner & 1]) * texelBytes + offset);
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

/// A level of a surface, in packed rows of its format.
std::optional<ConvertedImage> ReadSurfaceLevel(device::HwContext& hw, device::GpuSurface& surface, TexFormat format,
                                               ImageIndex index) {
  const GpuSurfaceRef view = GetStorageLevelView(hw, surface, index.level, index.face);
  if (!view) return std::nullopt;
  ConvertedImage image{format, {static_cast<int32_t>(view->width), static_cast<int32_t>(view->height)}};
  if (!image.storage.allocate(image.size())) return std::nullopt;
  image.pixels = image.storage.data();
  const device::ResourceMapping mapping(hw, *view->resource, device::MapMode::Read);
  const hw::HwRect whole = {0, 0, image.extent.width, image.extent.height};
  if (!mapping || !view->resource->copyMapped(hw, hw::PixelDirection::Read, whole,
                                              reinterpret_cast<std::byte*>(image.storage.data())))
    return std::nullopt;
  return image;
}

/// The levels above `base` of a surface whose format the GPU does not filter, each the mean of the one below it.
bool ComputeSurfaceLevels(const ContextLinks& context, device::GpuSurface& surface, TexFormat format, ImageIndex base,
                          int top) {
  std::optional<ConvertedImage> floats =
      Convert(ReadSurfaceLevel(*context.hw, surface, format, base), TexFormat::Rgba32F);
  for (int number = base.level + 1; number <= top; ++number) {
    if (floats) floats = Halve(*floats, {0, 0, 0});
    const std::optional<ConvertedImage> stored = Convert(floats, format);
    const GpuSurfaceRef to = GetStorageLevelView(*context.hw, surface, number, base.face);
    if (!stored || !to || uint32_t(stored->extent.width) != to->width || uint32_t(stored->extent.height) != to->height)
      return false;
    const size_t rowPitch = stored->size() / stored->extent.height;
    if (!UploadImageRect(context, *to, {0, 0, stored->extent.width, stored->extent.height}, stored->pixels, rowPitch))
      return false;
  }
  return true;
}

}  // namespace

bool TextureObject::generateMipmaps(const ContextLinks& context, int face) {
  // The images of a bound pbuffer are its own; the texture's are left for when it is released.
  if (renderedImage_) return true;
  restoreUncompressedLevels();
  const ImageIndex base = {face, baseLevel()};
  const LevelRecord& image = level(base);
  if (!image.isDefined() || target_ == shader::TextureTarget::Rectangle) return true;

  // Each level keeps the base level's border around its halved interior.
  const ImageExtent inner = innerExtent(image);
  const std::array<int32_t, 3> borders = bordersOf(image);
  const int top = std::min({base.level + LevelsAbove(inner), parameters_.maxLevel, kMaxTextureLevels - 1});
  for (int number = base.level + 1; number <= top; ++number) {
    const ImageExtent halved = Minified(inner, number - base.level);
    changeLevel({face, number}) = {
        .extent = {halved.width + 2 * borders[0], halved.height + 2 * borders[1], halved.depth + 2 * borders[2]},
        .border = image.border,
        .requestedFormat = image.requestedFormat,
        .format = image.format};
  }
  noteNewContents(State::Unchecked);
  // The storage holds no borders: bordered levels are computed into their system copies.
  const bool drawn = top > base.level && image.border == 0 && drawMipmaps(context, base, top);
  const bool generated = top <= base.level || drawn || computeMipmaps(context, base, top);
  if (generated && !drawn && context.names->isShared()) storeComputedLevels(context, base, top);
  if (attachCount_ != 0) Framebuffers(context).refreshAttachmentsOf(*this);
  // As with every write of the GPU's: a context that shares the texture may read the drawn levels once the lock goes.
  if (drawn && context.names->isShared()) context.hw->flushIfWritten();
  return generated;
}

/// Only for formats that the GPU filters: unfiltered, each texel would take one of the four below it.
bool TextureObject::drawMipmaps(const ContextLinks& context, ImageIndex base, int top) {
  const TexFormatInfo& format = Describe(level(base).format);
  const uint32_t caps = context.hw->caps().surface.format(format.surface);
  const bool drawable = (caps & format_caps::kColorTarget) && (caps & format_caps::kFilterable);
  if (!drawable || !IsColorLayout(format.pixels.layout) || level(base).extent.depth > 1) return false;

  // Each GPU draws the levels from its own copy of the base level, which must hold what another GPU drew into it.
  ShareOwedImages(context);
  for (int number = base.level + 1; number <= top; ++number) {
    const ImageIndex index = {base.face, number};
    if (!beginGpuWrite(context, index, 0)) return false;
    // Each GPU's copy of the base level holds the image, and each draws its own levels from it.
    const ScopedValue gpus(Meta(context).gpuMask, GpusThatWrite(context, *storage_));
    if (!DrawLevel(context, *storage_, index)) return false;
    LetEveryGpuRead(context, *storage_, Meta(context).gpuMask);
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

  const std::array<int32_t, 3> borders = bordersOf(level(base));
  for (int number = base.level + 1; number <= top; ++number) {
    if (floats) floats = Halve(*floats, borders);
    std::optional<ConvertedImage> stored = Convert(floats, format);
    if (!stored || !changeLevel({base.face, number}).adopt(std::move(*stored))) return false;
  }
  return true;
}

/// Levels computed on the processor wait in their system copies for this context's next draw. A context that shares
/// the texture and keeps it bound samples the storage as it was given it, so the levels that the storage has a place
/// for go there now, as drawn levels do.
void TextureObject::storeComputedLevels(const ContextLinks& context, ImageIndex base, int top) {
  const ScopedValue pinned(bindCount_, bindCount_ + 1);
  bool wrote = false;
  for (int number = base.level + 1; number <= top; ++number) {
    const ImageIndex index = {base.face, number};
    if (holds(storage_.get(), index)) wrote |= uploadLevel(context, index);
  }
  if (wrote) context.hw->flush();
}

void TextureObject::generateRenderedMipmaps(const ContextLinks& context) {
  const int top = std::min(static_cast<int32_t>(renderedImage_->levelCount) - 1, parameters_.maxLevel);
  ShareOwedImages(context);
  const ScopedValue gpus(Meta(context).gpuMask, GpusThatWrite(context, *renderedImage_));
  // A pbuffer's images stay on the GPU: a format that it does not filter is averaged on the processor and written back.
  const std::optional<TexFormat> format = TexFormatOfSurface(renderedImage_->format);
  const bool filtered = context.hw->caps().surface.format(renderedImage_->format) & format_caps::kFilterable;
  for (int face = 0; face < faceCount(); ++face) {
    if (!filtered && format && ComputeSurfaceLevels(context, *renderedImage_, *format, {face, baseLevel()}, top))
      continue;
    for (int number = baseLevel() + 1; number <= top; ++number) DrawLevel(context, *renderedImage_, {face, number});
  }
  LetEveryGpuRead(context, *renderedImage_, Meta(context).gpuMask);
}

}  // namespace vek::gl
