// glDrawPixels, glCopyPixels and glBitmap on the GPU: each brings its image into a surface and places it.

#include <algorithm>
#include <cmath>

#include "base/byte_buffer.h"
#include "context/names/object_lock.h"
#include "gl/back_end_context.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/pixel_draw.h"
#include "gl/meta/read_source.h"
#include "gl/meta/staged_image.h"
#include "gl/pixel/pixel_argument.h"
#include "gl/pixel/pixel_back_ends.h"
#include "gl/pixel/pixel_modules.h"
#include "gl/pixel/read_framebuffer.h"
#include "gl/pixel/span/convert_rows.h"
#include "gl/state/state_record.h"

namespace vek::gl {

using context::ContextLinks;
using context::NamespaceSection;
using device::GpuSurfaceRef;

namespace {

/// A bitmap is unpacked to a byte for each bit.
constexpr PixelFormat kBitmapBits = {PixelLayout::Luminance, PixelType::Bitmap};
// One byte for each texel, which is what `UnpackBits` writes, so it has to keep matching the texel
// size of `kBitmapSurface`.
constexpr PixelFormat kBitmapTexels = {PixelLayout::Luminance, PixelType::UnsignedByte};
constexpr SurfaceFormat kBitmapSurface = SurfaceFormat::Luminance8;

/// The staging memory holds this many bands, so that the GPU draws one while the next is converted.
constexpr uint32_t kBandsInStaging = 4;

// A draw reports only whether it worked, so a failure at any step of it, conversion included,
// reaches the caller as OutOfMemory.
context::GlResult ResultOf(bool drawn) { return drawn ? context::GlResult::Ok : context::GlResult::OutOfMemory; }

const PixelPathState& PathOf(const ContextLinks& context) { return context.backEnd->pixels->path; }

/// The image starts at the nearest pixel corner, and each of its pixels spans the zoom factors exactly, so that a
/// fractional zoom draws the rows and columns whose zoomed extents hold the window's pixel centres, and no image is
/// stretched to a whole number of pixels. Nothing when the zoom leaves the image no extent.
std::optional<PixelPlacement> PlaceZoomed(const GLStateRecord& state, ImageExtent extent) {
  const double stepX = state.pixel.zoomX, stepY = state.pixel.zoomY;
  // Zero, NaN, infinite and subnormal extents all fail `isnormal`, and so does an image of width
  // or height 0. A negative zoom passes: width 3 at zoom -2 gives -6, and the image runs leftwards
  // from the raster position.
  if (!std::isnormal(stepX * extent.width) || !std::isnormal(stepY * extent.height)) return std::nullopt;
  const Vec4& raster = state.rasterPos.position;
  // Adding a half before the floor picks the nearest corner: 10.4 goes to 10, and 10.5 to 11.
  return PixelPlacement{std::floor(raster[0] + 0.5f), std::floor(raster[1] + 0.5f), stepX, stepY};
}

// The origin is taken off before the floor, since both may have fractions: raster 10.25 with
// origin 0.5 gives 9.75 and so 9, where flooring the raster alone first would lose the quarter.
// The pixel zoom plays no part in it.
PixelPlacement PlaceBitmap(const GLStateRecord& state, float xOrigin, float yOrigin) {
  return {std::floor(state.rasterPos.position[0] - xOrigin), std::floor(state.rasterPos.position[1] - yOrigin)};
}

// Every layout without a case of its own takes the plain copy. The bitmap program is not chosen
// here; the bitmap commands name it themselves.
MetaProgram ProgramFor(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Depth: return MetaProgram::Depth;
    case PixelLayout::StencilIndex: return MetaProgram::Stencil;
    case PixelLayout::DepthStencil: return MetaProgram::DepthStencil;
    default: return MetaProgram::Copy;
  }
}

/// Whether the framebuffer has the depth and stencil bits that pixels of this layout need.
bool HasBuffersFor(const ContextLinks& context, const FramebufferObject& framebuffer, PixelLayout layout) {
  // Each half asks for a buffer only if the layout has that component, so a combined depth and
  // stencil layout needs both.
  return (!HasDepth(layout) || framebuffer.hasDepthBuffer()) &&
         (!HasStencil(layout) || framebuffer.hasStencilBuffer(*context.hw));
}

/// Whether a colour buffer holds bytes, or no more than bytes: what it holds more than that, floats or deeper fields,
/// the pixels drawn or copied into it keep while the processor transfers them.
bool HoldsBytes(const TargetSurfaces& target) {
  // A missing target and a format without a pixel format both leave `stored` empty, which counts
  // as bytes.
  const std::optional<PixelFormat> stored = target ? PixelFormatOfSurface(target.format()) : std::nullopt;
  return !stored || stored->type == PixelType::UnsignedByte;
}

// The storage depends on the draw framebuffer's first colour target as well as on the image's
// format. `DrawImage` and `ImageInUnpackBuffer` both ask here, so the two ways of drawing agree on
// it.
TexFormat StorageFor(const ContextLinks& context, PixelFormat format) {
  const auto samples = [&](SurfaceFormat surface) {
    return (context.hw->caps().surface.format(surface) & format_caps::kSampledDirectly) != 0;
  };
  const TargetSurfaces& target = Framebuffers(context).draw().firstTarget();
  // `target` is tested before its format is read, because a framebuffer may have no colour target,
  // as when only depth is drawn.
  return ChooseDrawPixelsStorage(PathOf(context), format,
                                 {samples(SurfaceFormat::Depth24X8), samples(SurfaceFormat::Depth32F)},
                                 target && target.format() == SurfaceFormat::A2Bgr10, !HoldsBytes(target));
}

/// Draws an image in memory as bands of rows, each of which `convert` writes into a staged surface.
template <class Convert>
bool DrawInBands(const ContextLinks& context, ImageExtent extent, SourceImage image, SurfaceFormat format,
                 const PixelPlacement& placement, MetaProgram program, Convert convert) {
  const auto& limits = context.hw->caps().texture;
  const int32_t columns = std::min(extent.width, static_cast<int32_t>(limits.maxWidth));
  const uint32_t rowBytes = columns * GetSurfaceFormatInfo(format).bytesPerElement();
  // With 4 MiB of staging and rows of 4096 bytes, 1024 rows fit, and a band gets 256 of them.
  // `columns` must not be 0, or this divides by zero; the callers turn empty images away first.
  const uint32_t rowsThatFit = Meta(context).staging().capacity() / rowBytes / kBandsInStaging;
  // When a quarter of the staging memory cannot hold even one row, the texture limit alone bounds
  // the band. A band of 0 rows would keep the loop below from ever advancing.
  const auto rows = static_cast<int32_t>(rowsThatFit == 0 ? limits.maxHeight : std::min(rowsThatFit, limits.maxHeight));

  // A row length of 0 stands for the width of the image. It is written out here because each part
  // below may be narrower than the image, and its rows would otherwise be taken to be as short as
  // the part.
  if (image.store.rowLength == 0) image.store.rowLength = extent.width;
  const size_t rowStride = ComputeImageLayout(image.store, image.format, extent).rowStride;
  // `skipPixels` grows by up to the width in the loop, so the sum is checked once, in 64 bits,
  // before anything is drawn.
  if (int64_t{image.store.skipPixels} + extent.width > INT32_MAX) return false;
  // The step is cut to what remains, so the last one lands exactly on the height and cannot
  // overflow: 600 rows in bands of 256 go as 256, 256 and 88.
  for (int32_t row = 0; row < extent.height; row += std::min(rows, extent.height - row)) {
    // Runs more than once only for an image wider than the widest texture: 5000 columns with a
    // limit of 4096 go as 4096 and 904.
    for (int32_t column = 0; column < extent.width; column += std::min(columns, extent.width - column)) {
      const ImageExtent size = {std::min(columns, extent.width - column), std::min(rows, extent.height - row)};
      SourceImage part = image;
      // Rows are reached by moving the pointer, but columns by `skipPixels`, because a column of a
      // bitmap may start inside a byte, where no pointer can point.
      part.pixels = static_cast<const uint8_t*>(image.pixels) + rowStride * row;
      part.store.skipPixels += column;
      StagedImage band(context, format, size.width, size.height);
      // The texels must be written before `finish` gives up the surface to be drawn. `from` moves
      // the placement by whole image pixels, so neighbouring parts meet under any zoom. If a later
      // part fails, the parts already drawn stay in the framebuffer.
      if (!band || !convert(size, part, band.row(0), static_cast<int32_t>(band.pitch())) ||
          !DrawPixelsThroughMeta(context, band.finish(), placement.from(column, row), program))
        return false;
    }
  }
  return true;
}

// The storage is chosen once for the whole image, and the same value gives the staged surface its
// format and tells the conversion what to write; the two must not differ.
bool DrawImage(const ContextLinks& context, ImageExtent extent, const SourceImage& image,
               const PixelPlacement& placement) {
  const TexFormat storage = StorageFor(context, image.format);
  return DrawInBands(context, extent, image, Describe(storage).surface, placement, ProgramFor(image.format.layout),
                     [&](ImageExtent size, const SourceImage& part, void* texels, int32_t pitch) {
                       return ConvertDrawPixelsImage(PathOf(context), size, part, storage, texels, pitch);
                     });
}

/// The image as a surface in the unpack buffer itself. Empty unless its bytes are exactly those of such a surface.
SurfaceRegion ImageInUnpackBuffer(const ContextLinks& context, ImageExtent extent, const SourceImage& image) {
  const BufferObject* buffer = BoundBuffer(context, BufferTarget::PixelUnpack);
  // Being turned away here is no error yet. A mapped buffer or an offset inside an element goes on
  // to `PixelMemory`, which gives it its GL error.
  if (!buffer || buffer->isMapped() || !IsColorLayout(image.format.layout) ||
      !StartsAnElement(image.pixels, image.format.type))
    return {};
  const TexFormatInfo& storage = Describe(StorageFor(context, image.format));
  const ImageLayout layout = ComputeImageLayout(image.store, image.format, extent);
  const auto offset = reinterpret_cast<uintptr_t>(image.pixels);
  // `layout.end` counts from the pointer, so it is checked together with the offset. Only colours
  // whose conversion would change nothing may be drawn from the buffer's own bytes.
  if (!buffer->contains(offset, layout.end) || !buffer->storage()->resource().inGpuMemory() ||
      !IsExactCopy(PathOf(context), PixelUse::DrawPixels, image, storage.pixels))
    return {};

  const hw::HwLayerCaps& caps = context.hw->caps();
  // Three offsets add up: the buffer's storage within its resource, the application's offset into
  // the buffer, and the first pixel after the skipped ones.
  const uint64_t start = buffer->storage()->offset() + offset + layout.start;
  const auto width = static_cast<uint32_t>(extent.width), height = static_cast<uint32_t>(extent.height);
  // An image too large for one texture, or starting where no surface may, is left to
  // `DrawInBands`, which can split and move it.
  if (start % caps.surface.baseAlignment != 0 || width > caps.texture.maxWidth || height > caps.texture.maxHeight)
    return {};
  const GpuSurfaceRef surface = device::CreateGpuSurfaceLike(
      *context.hw, buffer->storage()->resource(), start,
      {.format = storage.surface, .width = width, .height = height, .kind = device::ResourceKind::Texture2D});
  // The pitch is counted in elements and is the surface's own, so it must be compared with the
  // rows in the buffer. An image of 100 four-byte pixels may have rows 400 bytes apart; a pitch of
  // 128 elements would step 512 bytes and shear it.
  if (!surface || size_t{surface->resource->pitch()} * image.format.bytesPerPixel() != layout.rowStride) return {};
  return {{surface}, 0, 0, static_cast<float>(width), static_cast<float>(height)};
}

/// The application's image of a command, or what is wrong with it.
struct UnpackedImage {
  UnpackedImage(const ContextLinks& context, ImageExtent extent, PixelFormat format, const void* pointer)
      : store(PathOf(context).unpack.withoutImages()),
        memory(context, BufferTarget::PixelUnpack, pointer, ComputeImageLayout(store, format, extent).end, format.type),
        image{memory.data(), format, store} {}

  // The order of these members matters, as they are initialised in it: `memory` needs `store` to
  // know how far the image reaches, and `image` needs the address from `memory`.
  PixelStoreRecord store;
  // Keeps a pixel buffer mapped, so `image.pixels` may be used only while this object lives.
  PixelMemory memory;
  SourceImage image;
};

// Takes its last four arguments in the order in which `DrawInBands` hands them to `convert`.
bool UnpackBits(const ContextLinks& context, ImageExtent extent, const SourceImage& bits, void* texels, int32_t pitch) {
  return ConvertImage(PathOf(context), PixelUse::Plain, extent, bits, {texels, kBitmapTexels, PitchedStore(pitch)});
}

/// What a copy's pixels are held as while the processor applies the transfer operations: colours in bytes only when
/// the buffer read from holds bytes, so that float and deeper buffers keep their range and their precision.
PixelFormat CopyFormatOf(const GLStateRecord& state, CopyBuffer buffer, const TargetSurfaces& from) {
  switch (buffer) {
    case CopyBuffer::Depth: return {PixelLayout::Depth, PixelType::Float};
    case CopyBuffer::DepthStencil: return {PixelLayout::DepthStencil, PixelType::UnsignedInt248};
    case CopyBuffer::Stencil: return {PixelLayout::StencilIndex, PixelType::UnsignedByte};
    default: break;
  }
  // Only colour gets this far, since the other buffers have returned.
  if (state.visual.indexMode) return {PixelLayout::ColorIndex, PixelType::UnsignedByte};
  const bool bytes = !state.visual.floatColor && HoldsBytes(from);
  return {PixelLayout::Rgba, bytes ? PixelType::UnsignedByte : PixelType::Float};
}

// The read is `Plain`, so that the transfer operations are applied once, by the conversion in
// `DrawImage`, and not a second time while reading.
context::GlResult CopyThroughProcessor(const ContextLinks& context, const hw::HwRect& rect, PixelFormat format,
                                       const PixelPlacement& placement) {
  ByteBuffer pixels;
  // The cast comes first so that the whole product is formed as a `size_t`.
  if (!pixels.allocate(size_t{format.bytesPerPixel()} * rect.width * rect.height))
    return context::GlResult::OutOfMemory;
  const context::GlResult read = ReadFramebufferPixels(context, PixelUse::Plain, rect, {pixels.data(), format});
  if (read != context::GlResult::Ok) return read;
  return ResultOf(DrawImage(context, {rect.width, rect.height}, {pixels.data(), format}, placement));
}

/// Whether a depth copy goes between buffers of whole steps of other sizes, 16 and 24 bits. Drawn by the GPU, each
/// depth would pass through a float, which puts some of them a step from where GL's rounding does.
bool ChangesDepthSteps(const ContextLinks& context, const TargetSurfaces& from) {
  const TargetSurfaces& to = Framebuffers(context).draw().depthStencil();
  // Formats without whole steps, such as float depth, count 0 bits and never ask for the detour.
  // Copying 24 bits into 16 does; 24 into 24 does not. `from` must hold a surface, while the
  // target may be missing.
  const uint32_t fromBits = IntegerDepthBits(from.format()), toBits = to ? IntegerDepthBits(to.format()) : 0;
  return fromBits != 0 && toBits != 0 && fromBits != toBits;
}

/// Draws the depths read whole, each already rounded to the steps of the buffer drawn into, so that the GPU only
/// carries steps that it keeps.
context::GlResult CopyDepthsIntoOtherSteps(const ContextLinks& context, const hw::HwRect& rect,
                                           const PixelPlacement& placement) {
  // The target's format is read without a test, so this may run only after `ChangesDepthSteps` has
  // found a depth buffer there.
  const bool toShorts = IntegerDepthBits(Framebuffers(context).draw().depthStencil().format()) == 16;
  const PixelFormat format = {PixelLayout::Depth, toShorts ? PixelType::UnsignedShort : PixelType::UnsignedInt24X8};
  ByteBuffer pixels;
  const context::GlResult read = *ReadFramebufferDepthsAs(context, rect, format.type, pixels);
  if (read != context::GlResult::Ok) return read;
  return ResultOf(DrawImage(context, {rect.width, rect.height}, {pixels.data(), format}, placement));
}

}  // namespace

context::GlResult CheckPixelDrawTarget(const ContextLinks& context, ImageExtent extent, PixelLayout layout) {
  const NamespaceSection section(*context.names);
  // The zoom is asked first, so an image without extent passes even where the buffers are missing.
  // `DrawPixelsBackEnd` calls this with its own section open, so sections have to nest.
  const bool lacksBuffers =
      PlaceZoomed(*context.state, extent) && !HasBuffersFor(context, Framebuffers(context).draw(), layout);
  return lacksBuffers ? context::GlResult::InvalidOperation : context::GlResult::Ok;
}

context::GlResult DrawPixelsBackEnd(BackEndContext& backEnd, int width, int height, PixelFormat format,
                                    const void* pixels) {
  const ContextLinks& context = backEnd.links;
  const NamespaceSection section(*context.names);
  const ImageExtent extent = {width, height};
  const std::optional<PixelPlacement> placement = PlaceZoomed(*context.state, extent);
  if (!placement) return context::GlResult::Ok;
  // Comes before the pixels are looked at, so a missing depth or stencil buffer is reported ahead
  // of anything wrong with the pointer.
  if (const context::GlResult refused = CheckPixelDrawTarget(context, extent, format.layout);
      refused != context::GlResult::Ok)
    return refused;

  // Tried first because it converts nothing. The copy program is enough, as only colour layouts
  // come back from it; without an unpack buffer the region is empty.
  if (SurfaceRegion inPlace =
          ImageInUnpackBuffer(context, extent, {pixels, format, PathOf(context).unpack.withoutImages()}))
    return ResultOf(DrawPixelsThroughMeta(context, std::move(inPlace), *placement, MetaProgram::Copy));
  const UnpackedImage source(context, extent, format, pixels);
  // Null has two meanings: a failed mapping or a refused range, whose status is an error, and a
  // null pointer without a buffer, whose status is `Ok`, so that the command draws nothing and
  // succeeds.
  if (!source.image.pixels) return source.memory.status();
  return ResultOf(DrawImage(context, extent, source.image, *placement));
}

context::GlResult CopyPixelsBackEnd(BackEndContext& backEnd, const context::WindowRect& source, CopyBuffer buffer) {
  const ContextLinks& context = backEnd.links;
  const NamespaceSection section(*context.names);
  // Placed by the whole rectangle asked for, before it is clipped, so that what is left of it can
  // be put where it belongs.
  const std::optional<PixelPlacement> whole = PlaceZoomed(*context.state, {source.width, source.height});
  if (!whole) return context::GlResult::Ok;

  const BackEndFramebufferState& framebuffers = Framebuffers(context);
  const FramebufferObject& read = framebuffers.read();
  if (framebuffers.status(FramebufferTarget::Read) != GL_FRAMEBUFFER_COMPLETE_EXT)
    return context::GlResult::InvalidFramebufferOperation;
  const TargetSurfaces& from = buffer == CopyBuffer::Color ? read.readColor() : read.depthStencil();
  // `from` may still be empty here, which `CopyFormatOf` allows; the test below needs the layout
  // from it.
  const PixelFormat format = CopyFormatOf(*context.state, buffer, from);
  // Depth and stencil must exist on both sides of the copy. A multisampled source is refused
  // unless it belongs to the window.
  if (!from || (from.samples() > 1 && !framebuffers.isWindow(read)) || !HasBuffersFor(context, read, format.layout) ||
      !HasBuffersFor(context, framebuffers.draw(), format.layout))
    return context::GlResult::InvalidOperation;

  const context::WindowRect bounds = ReadFramebufferBounds(context);
  const hw::HwRect part = source.within(bounds.width, bounds.height);
  if (part.width == 0 || part.height == 0) return context::GlResult::Ok;
  // Skips the columns and rows that clipping took away. A source starting at x = -5 is read from
  // 0, so at zoom 2 its image starts 10 pixels further right; without this it would slide to the
  // raster position.
  const PixelPlacement placement = whole->from(part.x - source.x, part.y - source.y);
  // The programs the GPU draws with here apply no transfer operations, so any that is in force
  // sends the copy through memory. This is asked before the depth steps, as that path converts
  // depths without them.
  if (!TransferOpsFor(PathOf(context), PixelUse::DrawPixels, format.layout, format.layout).none())
    return CopyThroughProcessor(context, part, format, placement);
  if (buffer == CopyBuffer::Depth && ChangesDepthSteps(context, from))
    return CopyDepthsIntoOtherSteps(context, part, placement);
  // Declared before the source is prepared, so that it stays open until the draw has been issued.
  const WindowReadSection window(context);
  const SurfaceRegion image =
      buffer == CopyBuffer::Color ? PrepareReadSurface(context, part) : PrepareDepthSource(context, from, part);
  return ResultOf(image && DrawPixelsThroughMeta(context, image, placement, ProgramFor(format.layout)));
}

context::GlResult BitmapBackEnd(BackEndContext& backEnd, const BitmapImage& bitmap) {
  const ImageExtent extent = {bitmap.width, bitmap.height};
  // Has to come before `DrawInBands`, which divides by the bytes of a row.
  if (extent.empty()) return context::GlResult::Ok;
  const ContextLinks& context = backEnd.links;
  const NamespaceSection section(*context.names);
  const UnpackedImage source(context, extent, kBitmapBits, bitmap.bits);
  if (!source.image.pixels) return source.memory.status();
  return ResultOf(DrawInBands(context, extent, source.image, kBitmapSurface,
                              PlaceBitmap(*context.state, bitmap.xOrigin, bitmap.yOrigin), MetaProgram::Bitmap,
                              [&](auto... band) { return UnpackBits(context, band...); }));
}

// The bits are read with the `store` given, not with the context's unpack state, and no bound
// buffer is consulted.
std::optional<CachedBitmap> MakeListBitmap(BackEndContext& backEnd, ImageExtent extent, const void* bits,
                                           const PixelStoreRecord& store) {
  const ContextLinks& context = backEnd.links;
  const auto width = static_cast<uint32_t>(extent.width), height = static_cast<uint32_t>(extent.height);
  const auto& limits = context.hw->caps().texture;
  // The bitmap is kept as a single surface and never split, so one beyond the texture limits gets
  // none.
  if (extent.empty() || !bits || width > limits.maxWidth || height > limits.maxHeight) return std::nullopt;

  const NamespaceSection section(*context.names);
  const GpuSurfaceRef image =
      device::AllocGpuSurfaceWithRetry(*context.hw, {.format = kBitmapSurface,
                                                     .width = width,
                                                     .height = height,
                                                     .kind = device::ResourceKind::Texture2D,
                                                     .usage = device::UsageClass::VideoThenSystem});
  if (!image) return std::nullopt;
  const device::ResourceMapping mapping(*context.hw, *image->resource, device::MapMode::Persistent);
  // The pitch counts elements, which serves as bytes because a texel here is one byte.
  const auto pitch = static_cast<int32_t>(image->resource->pitch());
  if (!mapping || !UnpackBits(context, extent, {bits, kBitmapBits, store}, mapping.data(), pitch)) return std::nullopt;
  return CachedBitmap{image};
}

// The raster position is read at each call, so one cached bitmap lands wherever the position then
// is. A failed draw is not reported.
void DrawCachedBitmap(BackEndContext& backEnd, const CachedBitmap& bitmap, float xOrigin, float yOrigin) {
  const ContextLinks& context = backEnd.links;
  const NamespaceSection section(*context.names);
  const GpuSurfaceRef& image = bitmap.image;
  DrawPixelsThroughMeta(context, {{image}, 0, 0, static_cast<float>(image->width), static_cast<float>(image->height)},
                        PlaceBitmap(*context.state, xOrigin, yOrigin), MetaProgram::Bitmap);
}

}  // namespace vek::gl
