/*
 * Reads colour, depth and stencil from the read framebuffer into memory or into a bound pixel pack
 * buffer. ReadPixelsBackEnd serves glReadPixels: it checks the framebuffer, tries a GPU copy
 * straight into the pack buffer, and otherwise goes through ReadFramebufferPixels to ReadTarget.
 * ReadTarget cuts the rectangle down to the pixels that exist, moves the pack skips to match, and
 * has a RectangleRead bring them over, by the GPU where it can. The depth readers take the same
 * path with buffers of their own. The object lock is held from finding the source surfaces until
 * the pixels have arrived.
 */
#include "gl/pixel/read_framebuffer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/bits.h"
#include "base/byte_buffer.h"
#include "config/settings.h"
#include "context/names/object_lock.h"
#include "device/memory/temp_surface_cache.h"
#include "gl/back_end_context.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/multi_gpu.h"
#include "gl/meta/read_source.h"
#include "gl/meta/region_copy.h"
#include "gl/meta/target_passes.h"
#include "gl/pixel/pixel_argument.h"
#include "gl/pixel/pixel_back_ends.h"
#include "gl/pixel/pixel_modules.h"
#include "gl/pixel/read_conversion.h"
#include "gl/state/drawable.h"

namespace vek::gl {

using context::ContextLinks;
using device::GpuSurfaceRef;
using device::HwContext;
using hw::HwRect;

namespace {

// Depth and stencil come from one surface, which SourceFor returns for either, so a layout with
// just one of them counts as well.
bool ReadsDepthBuffer(PixelLayout layout) { return HasDepth(layout) || HasStencil(layout); }

/// Empty when the read framebuffer has nothing for the layout.
TargetSurfaces SourceFor(const ContextLinks& context, PixelLayout layout) {
  const FramebufferObject& read = Framebuffers(context).read();
  if (!ReadsDepthBuffer(layout)) return read.readColor();
  // A layout with both parts needs both buffers, while one with depth alone is served even when
  // there is no stencil buffer.
  const bool present =
      (!HasDepth(layout) || read.hasDepthBuffer()) && (!HasStencil(layout) || read.hasStencilBuffer(*context.hw));
  return present ? read.depthStencil() : TargetSurfaces();
}

/// The pixels of the image that exist: a window can reach past the edge of the display's buffers.
HwRect ReadablePart(const HwContext& hw, const device::HwResource& resource, const TexelRect& rect) {
  // The result is in the image's own coordinates, from 0 to its width and height, while image.x
  // and image.y place the image on the surface. With an image.x of -20 and a surface 80 wide, the
  // pixels from 20 up to 100 exist and those before 20 are cut off.
  const HwRect image = device::GetHwResourceRect(hw, resource);
  // For a drawable with several copies the size of the surface sets no limit here; the size of the
  // image still does.
  const bool spansGpus = resource.isDrawable() && resource.copyCount() > 1;
  const auto clip = [&](int64_t at, int32_t origin, int32_t imageSize, uint32_t surfaceSize) {
    if (!spansGpus) at = std::clamp<int64_t>(at, -origin, int64_t{surfaceSize} - origin);
    return static_cast<int32_t>(std::clamp<int64_t>(at, 0, imageSize));
  };
  const int32_t left = clip(rect.x, image.x, image.width, resource.width());
  const int32_t bottom = clip(rect.y, image.y, image.height, resource.height());
  // The far edges go through the same clip as the near ones, so a rectangle wholly outside comes
  // out with a width or height of 0. The sum is 64 bits wide because x + width can pass INT32_MAX.
  return {left, bottom, clip(int64_t{rect.x} + rect.width, image.x, image.width, resource.width()) - left,
          clip(int64_t{rect.y} + rect.height, image.y, image.height, resource.height()) - bottom};
}

/// The store under which `part` of `rect` lands where it would have in the whole; nothing when the skips overflow.
std::optional<PixelStoreRecord> StoreOfPart(PixelStoreRecord store, const TexelRect& rect, const HwRect& part) {
  // A row length of 0 means the width of the read, so it must be fixed before the read gets
  // narrower. For a rect at x = -10 that is 100 wide, the part starts at 0 and is 90 wide: the row
  // length becomes 100 and skipPixels grows by 10.
  if (store.rowLength == 0) store.rowLength = rect.width;
  const int64_t skipPixels = int64_t{store.skipPixels} + part.x - rect.x;
  const int64_t skipRows = int64_t{store.skipRows} + part.y - rect.y;
  // A part that is not empty starts no earlier than rect, so the skips can grow but not shrink,
  // and the upper limit is the one to test.
  if (std::max(skipPixels, skipRows) > INT32_MAX) return std::nullopt;
  store.skipPixels = static_cast<int32_t>(skipPixels);
  store.skipRows = static_cast<int32_t>(skipRows);
  return store;
}

/// A colour read into a pixel buffer that needs no conversion, and whose rows lie as the chip can write them, is a copy
/// by the GPU into the buffer. Gives whether that was so.
bool CopyIntoPackBuffer(const ContextLinks& context, const context::WindowRect& area, PixelFormat format,
                        const PixelStoreRecord& store, uintptr_t offset) {
  HwContext& hw = *context.hw;
  BufferObject* buffer = BoundBuffer(context, BufferTarget::PixelPack);
  const TargetSurfaces source = SourceFor(context, format.layout);
  // Nothing has been written when one of these tests fails, so the caller can start again on the
  // general route.
  if (!buffer || !buffer->storage() || buffer->isMapped() || !source || ReadsDepthBuffer(format.layout) ||
      store.swapBytes)
    return false;
  const std::optional<PixelFormat> stored = PixelFormatOfSurface(source.format());
  // IsExactCopy looks at the formats and the pixel state but not at the pixels, so a null pointer
  // will do for the source.
  if (!stored || !IsExactCopy(context.backEnd->pixels->path, PixelUse::ReadPixels, {nullptr, *stored}, format))
    return false;

  const ReadFromReadDrawable readDrawable(context);
  const HwRect part = ReadablePart(hw, *source.surface->resource, area);
  // With no pixel to copy the read is already complete, and the buffer keeps its contents.
  if (part.empty()) return true;
  const std::optional<PixelStoreRecord> inside = StoreOfPart(store, area, part);
  if (!inside) return false;
  const ImageLayout layout = ComputeImageLayout(*inside, format, {part.width, part.height});
  const hw::SurfaceCaps& caps = hw.caps().surface;
  const uint64_t start = buffer->storage()->offset() + offset + layout.start;
  // The GPU takes the rows as a surface as wide as the whole row stride, so the stride must be a
  // whole number of pixels. Five RGB pixels of bytes take 15 bytes, padded to 16 by a pack
  // alignment of 4, and 16 does not divide by 3. A row length shorter than the part would make the
  // rows overlap, which is refused as well.
  const size_t pitch = layout.rowStride / format.bytesPerPixel();
  if (!layout.end.valid() || start % caps.baseAlignment != 0 || layout.rowStride % caps.pitchAlignmentBytes != 0 ||
      layout.rowStride % format.bytesPerPixel() != 0 || pitch % caps.pitchAlignmentElements != 0 ||
      pitch < static_cast<size_t>(part.width) || pitch > hw.caps().texture.maxWidth)
    return false;

  const GpuSurfaceRef rows = device::CreateGpuSurfaceLike(hw, buffer->storage()->resource(), start,
                                                          {.format = source.format(),
                                                           .width = static_cast<uint32_t>(pitch),
                                                           .height = static_cast<uint32_t>(part.height),
                                                           .kind = device::ResourceKind::Texture2D});
  const WindowReadSection window(context);
  const SurfaceRegion from = PrepareReadSurface(context, part);
  if (!rows || !from || !CopySurfaceRegionAuto(context, from, {{rows}, 0, 0, from.width, from.height})) return false;
  // The buffer may be read on another GPU.
  ShareWithOtherGpus(context, rows, {0, 0, part.width, part.height});
  // The range is given relative to the buffer, without the storage offset that start includes.
  buffer->noteGpuWrite(hw, offset + layout.start, layout.end.value() - layout.start);
  return true;
}

/// Brings one rectangle, all of which exists, into the destination.
class RectangleRead {
 public:
  RectangleRead(const ContextLinks& context, PixelUse use, const HwRect& rect, const DestinationImage& destination)
      : context_(context), hw_(*context.hw), use_(use), rect_(rect), destination_(destination) {}

  // Tries the routes in turn and stops at the first that works. Each has the whole rectangle to
  // write, so what a failed one leaves half done is written again by the next. A depth target with
  // a single sample goes to the processor directly and has no second route, unless the setting
  // asks for the copy by the GPU.
  bool from(const TargetSurfaces& target) {
    const bool depth = IsDepthFormat(target.format());
    // The processor can undo the layout of a depth target by itself.
    if (depth && target.samples() == 1 && !config::CurrentSettings.OglReadpixelsForce3DCopy)
      return ExpandDepth(context_, target, rect_) && byLocking(RegionOf(target, rect_));
    // Stays alive until the return, so it covers preparing the source as well as the routes that
    // read it.
    const WindowReadSection window(context_);
    const SurfaceRegion source =
        depth ? PrepareDepthSource(context_, target, rect_) : PrepareReadSurface(context_, rect_);
    return source && (byGpuConversion(source) || byStagingCopy(source) || byLocking(source));
  }

 private:
  // The pitch counts elements, not bytes: byLocking passes the plain width for the rows that it
  // has packed.
  bool convert(SurfaceFormat format, const void* pixels, uint32_t pitch) const {
    return ConvertPixelRows(context_.backEnd->pixels->path, use_, {rect_.width, rect_.height}, format, pixels,
                            static_cast<int32_t>(pitch), destination_);
  }

  /// The GPU reorders the channels for nothing, which can spare the processor a conversion.
  SurfaceFormat stagingFormat(SurfaceFormat source) const {
    using enum SurfaceFormat;
    // The members of a family differ in the order of their channels alone, so a copy from one to
    // another changes no value.
    static constexpr SurfaceFormat kOrders[][3] = {{Rgba8, Bgra8, Abgr8}, {Rgba32F, Bgra32F, Abgr32F}};
    for (const auto& family : kOrders) {
      if (std::ranges::find(family, source) == std::end(family)) continue;
      for (const SurfaceFormat format : family) {
        const std::optional<PixelFormat> pixels = PixelFormatOfSurface(format);
        // The layout alone decides, not the type. When 8-bit pixels are wanted as floats in
        // another order, the GPU still reorders them and the processor is left with the change of
        // type.
        if (pixels && pixels->layout == destination_.format.layout) return format;
      }
    }
    return source;
  }

  /// For glReadPixels into the application's memory, where a plain copy would still have to be converted.
  bool byGpuConversion(const SurfaceRegion& source) const {
    // An optional without a value is unequal to the destination's format too, so a source that has
    // no pixel format of its own is also offered to the GPU.
    return use_ == PixelUse::ReadPixels && !BoundBuffer(context_, BufferTarget::PixelPack) &&
           PixelFormatOfSurface(stagingFormat(source.format())) != destination_.format &&
           ReadByGpuConversion(context_, source, destination_);
  }

  /// When the copy needs no conversion, the GPU writes the application's rows where they lie.
  bool byDirectCopy(const SurfaceRegion& source) {
    const SurfaceFormat format = stagingFormat(source.format());
    const std::optional<PixelFormat> pixels = PixelFormatOfSurface(format);
    const PixelPathState& path = context_.backEnd->pixels->path;
    // IsExactCopy does not look at the destination's store, so swapped bytes have to be ruled out
    // here.
    if (use_ != PixelUse::ReadPixels || BoundBuffer(context_, BufferTarget::PixelPack) || !pixels ||
        destination_.store.swapBytes || !IsExactCopy(path, use_, {nullptr, *pixels}, destination_.format))
      return false;
    const GpuSurfaceRef rows = WrapDestination(hw_, format, rect_.width, destination_, {rect_.width, rect_.height});
    // A failure here is not final: byStagingCopy carries on with rows in staging memory.
    if (!rows || !CopySurfaceRegionAuto(context_, source, {{rows}, 0, 0, source.width, source.height})) return false;
    // The application may look at its memory as soon as the command returns.
    hw_.finish();
    return true;
  }

  /// The GPU draws the rectangle into rows in system memory.
  bool byStagingCopy(const SurfaceRegion& source) {
    if (byDirectCopy(source)) return true;
    const GpuSurfaceRef staging =
        context_.backEnd->pixels->readStaging.get(hw_, {.format = stagingFormat(source.format()),
                                                        .width = static_cast<uint32_t>(rect_.width),
                                                        .height = static_cast<uint32_t>(rect_.height),
                                                        .kind = device::ResourceKind::Texture2D});
    if (!staging) return byStagingBands(source);
    if (!CopySurfaceRegionAuto(context_, source, {{staging}, 0, 0, source.width, source.height})) return false;
    // The mapping must outlive the conversion, which reads straight from it. The format comes from
    // the staging surface, since its channels may be in another order than the source's.
    const device::ResourceMapping mapping(hw_, *staging->resource, device::MapMode::Read);
    return mapping && convert(staging->format, mapping.data(), staging->resource->pitch());
  }

  /// With no memory left for rows of the whole rectangle, they come a band at a time through the staging memory that
  /// the context took when it was made.
  bool byStagingBands(const SurfaceRegion& source) {
    device::TempSurfaceCache& staging = Meta(context_).staging();
    const SurfaceFormat format = stagingFormat(source.format());
    const hw::SurfaceCaps& caps = hw_.caps().surface;
    // Rows wider than a surface can be are left to the processor.
    if (static_cast<uint32_t>(rect_.width) > caps.maxWidth) return false;
    // With a pitch aligned to 64 elements, a row of 1000 Rgba8 pixels takes 1024 elements, or 4096
    // bytes. Staging memory of 1 MiB then gives bands of 524288 / 4096 = 128 rows, and a rectangle
    // of 300 rows is read in bands of 128, 128 and 44.
    const uint64_t rowBytes =
        AlignUp<uint64_t>(AlignUp<uint64_t>(rect_.width, std::max(caps.pitchAlignmentElements, 1u)) *
                              GetSurfaceFormatInfo(format).bytesPerElement(),
                          std::max(caps.pitchAlignmentBytes, 1u));
    // Half of it, since a band that does not fit behind the last one takes a buffer of its own.
    const auto most = static_cast<int32_t>(std::min<uint64_t>(staging.capacity() / 2 / rowBytes, rect_.height));
    for (int32_t done = 0, rows = most; done < rect_.height && most > 0; done += rows) {
      rows = std::min(most, rect_.height - done);
      const device::GpuSurfaceDesc desc{.format = format,
                                        .width = static_cast<uint32_t>(rect_.width),
                                        .height = static_cast<uint32_t>(rows),
                                        .kind = device::ResourceKind::Texture2D};
      GpuSurfaceRef band = staging.getCachedTempSurface(desc);
      if (!band) {
        // The buffers of the staging memory come back once the GPU has read them.
        hw_.finish();
        // There is one retry for a band; a second failure ends this route at the test below, and
        // byLocking takes over.
        band = staging.getCachedTempSurface(desc);
      }
      // Moves on by the rows already done in the coordinates of the source surface; rect below
      // takes the same step in those of the image.
      SurfaceRegion part = source;
      part.y += static_cast<float>(done);
      part.height = static_cast<float>(rows);
      if (!band || !CopySurfaceRegionAuto(context_, part, {{band}, 0, 0, part.width, part.height})) return false;
      const device::ResourceMapping mapping(hw_, *band->resource, device::MapMode::Read);
      const HwRect rect{rect_.x, rect_.y + done, rect_.width, rows};
      const std::optional<PixelStoreRecord> store = StoreOfPart(destination_.store, rect_, rect);
      RectangleRead read(context_, use_, rect, {destination_.pixels, destination_.format, *store});
      if (!mapping || !read.convert(band->format, mapping.data(), band->resource->pitch())) return false;
    }
    // When a single row does not fit in half of the staging memory, most is 0, the loop has not
    // run and the next route gets its turn.
    return most > 0;
  }

  /// The processor picks the pixels out of the mapped surface.
  bool byLocking(const SurfaceRegion& source) {
    device::HwResource& resource = *source.surface->resource;
    const size_t rowBytes = size_t{GetSurfaceFormatInfo(resource.format()).bytesPerElement()} * rect_.width;
    // Holds the rows tightly packed and in GL's order, bottom row first, whichever way up the
    // surface is, so that convert can read them as plain memory.
    ByteBuffer rows;
    if (!rows.allocate(rowBytes * rect_.height)) return false;
    // Contexts that share nothing may draw into one window on threads of their own, and map its buffers in turn.
    const BackEndFramebufferState& framebuffers = Framebuffers(context_);
    // Declared before the mapping so that it is destroyed after it: the surface is unmapped before
    // another thread can get the lock.
    std::unique_lock<std::recursive_mutex> windowMapping;
    if (framebuffers.isWindow(framebuffers.read())) windowMapping = std::unique_lock(resource.windowMappingLock());
    const device::ResourceMapping mapping(hw_, resource, device::MapMode::Read);
    const int32_t lastRow = resource.originRect(hw_).height - 1;
    for (int32_t row = 0; row < rect_.height; ++row) {
      const int32_t y = static_cast<int32_t>(source.y) + row;
      const HwRect line{static_cast<int32_t>(source.x), resource.isTopDown() ? lastRow - y : y, rect_.width, 1};
      auto* pixels = reinterpret_cast<std::byte*>(rows.data() + rowBytes * row);
      if (!mapping || !resource.copyMapped(hw_, hw::PixelDirection::Read, line, pixels)) return false;
    }
    return convert(resource.format(), rows.data(), rect_.width);
  }

  // Kept by reference, so a RectangleRead must not outlive the links it was given.
  const ContextLinks& context_;
  HwContext& hw_;
  PixelUse use_;
  // Not empty, and inside the image. The skips in the destination's store already count from its
  // corner.
  HwRect rect_;
  DestinationImage destination_;
};

/// Reads the part of `rect` that `source`, a buffer of the read framebuffer, holds. The caller holds the object lock.
context::GlResult ReadTarget(const ContextLinks& context, const TargetSurfaces& source, PixelUse use, TexelRect rect,
                             const DestinationImage& destination) {
  const ReadFromReadDrawable readDrawable(context);
  const HwRect part = ReadablePart(*context.hw, *source.surface->resource, rect);
  if (part.width <= 0 || part.height <= 0) return context::GlResult::Ok;

  const std::optional<PixelStoreRecord> store = StoreOfPart(destination.store, rect, part);
  // The store cannot express skips past INT32_MAX, so the read is given up before anything is
  // written.
  if (!store) return context::GlResult::OutOfMemory;
  return RectangleRead(context, use, part, {destination.pixels, destination.format, *store}).from(source)
             ? context::GlResult::Ok
             : context::GlResult::OutOfMemory;
}

}  // namespace

context::WindowRect ReadFramebufferBounds(const ContextLinks& context) {
  // The window's buffers answer for the drawable that the hardware context is attached to.
  const ReadFromReadDrawable readDrawable(context);
  // A framebuffer that has no rectangle to give counts as an empty one.
  return Framebuffers(context).read().rect(*context.hw).value_or(context::WindowRect{});
}

context::GlResult ReadFramebufferPixels(const ContextLinks& context, PixelUse use, TexelRect rect,
                                        const DestinationImage& destination) {
  // Taken before the source is looked up, because ReadTarget relies on it. ReadPixelsBackEnd
  // already holds it when it calls here, so it must be a lock that one thread can take twice.
  const context::NamespaceSection section(*context.names);
  const TargetSurfaces source = SourceFor(context, destination.format.layout);
  if (!source) return context::GlResult::InvalidOperation;
  return ReadTarget(context, source, use, rect, destination);
}

context::GlResult ReadFramebufferDepths(const ContextLinks& context, TexelRect rect, std::span<double> depths) {
  const context::NamespaceSection section(*context.names);
  const TargetSurfaces source = SourceFor(context, PixelLayout::Depth);
  if (!source) return context::GlResult::InvalidOperation;
  // A buffer of whole steps is read in its own words, which keep them all; floats are read as they are.
  const std::optional<PixelFormat> stored = PixelFormatOfSurface(source.format());
  const bool packed = stored && stored->type == PixelType::UnsignedInt248;
  const bool shorts = stored && stored->type == PixelType::UnsignedShort;
  // Formats other than the two kinds of whole steps named above are read as floats.
  const PixelFormat words = packed || shorts ? *stored : PixelFormat{PixelLayout::Depth, PixelType::Float};
  const size_t count = size_t{static_cast<uint32_t>(rect.width)} * static_cast<uint32_t>(rect.height);
  if (depths.size() < count) return context::GlResult::InvalidOperation;
  ByteBuffer read;
  if (!read.allocate(count * words.bytesPerPixel())) return context::GlResult::OutOfMemory;
  // ReadTarget leaves the pixels outside the framebuffer untouched, so it is these zeros that make
  // them read as depth 0.
  std::memset(read.data(), 0, count * words.bytesPerPixel());
  // Plain keeps the application's pixel transfer state, such as a depth scale or bias, out of the
  // values.
  const context::GlResult result = ReadTarget(context, source, PixelUse::Plain, rect, {read.data(), words});
  if (result != context::GlResult::Ok) return result;

  const auto* const bytes = reinterpret_cast<const std::byte*>(read.data());
  for (size_t i = 0; i < count; ++i) {
    if (packed) {
      // The depth is in the upper 24 bits and the stencil in the lower 8, which the shift drops.
      // The word 0x80000012 gives 0x800000, and 8388608 / 16777215 is just above 0.5.
      depths[i] = (LoadUnaligned<uint32_t>(bytes + 4 * i) >> 8) / double{0xFFFFFF};
    } else if (shorts) {
      depths[i] = LoadUnaligned<uint16_t>(bytes + 2 * i) / double{0xFFFF};
    } else {
      depths[i] = LoadUnaligned<float>(bytes + 4 * i);
    }
  }
  return context::GlResult::Ok;
}

std::optional<context::GlResult> ReadFramebufferDepthsAs(const ContextLinks& context, TexelRect rect, PixelType type,
                                                         ByteBuffer& words) {
  // Gives the nearest step, with halves rounded up: a depth of 0.5 is 32767.5 steps of 16 bits and
  // becomes 0x8000. A depth that was read from a buffer with the same steps comes back as the step
  // it was.
  const auto word = [type](double depth) -> std::optional<uint32_t> {
    switch (type) {
      case PixelType::UnsignedInt24X8: return static_cast<uint32_t>(std::lround(depth * 0xFFFFFF)) << 8;
      case PixelType::UnsignedShort: return static_cast<uint32_t>(std::lround(depth * 0xFFFF));
      case PixelType::Float: return std::bit_cast<uint32_t>(static_cast<float>(depth));
      default: return std::nullopt;
    }
  };
  // Tries the type on a depth of 0, so that an unsupported one is turned down before any pixel is
  // read and the loop below can count on a value.
  if (!word(0)) return std::nullopt;

  std::vector<double> depths(size_t{static_cast<uint32_t>(rect.width)} * static_cast<uint32_t>(rect.height));
  const context::GlResult read = ReadFramebufferDepths(context, rect, depths);
  if (read != context::GlResult::Ok) return read;
  const size_t bytes = PixelFormat{PixelLayout::Depth, type}.bytesPerPixel();
  if (!words.allocate(depths.size() * bytes)) return context::GlResult::OutOfMemory;
  for (size_t i = 0; i < depths.size(); ++i) {
    const uint32_t stored = *word(depths[i]);
    // For UnsignedShort this copies the first two bytes of the word, which hold its low half on a
    // little-endian processor.
    std::memcpy(words.data() + bytes * i, &stored, bytes);
  }
  return context::GlResult::Ok;
}

uint32_t IntegerDepthBits(SurfaceFormat format) {
  switch (format) {
    case SurfaceFormat::Depth16: return 16;
    case SurfaceFormat::Depth24X8:
    case SurfaceFormat::Depth24Stencil8: return 24;
    default: return 0;
  }
}

context::GlResult ReadPixelsBackEnd(BackEndContext& backEnd, const context::WindowRect& area, PixelFormat format,
                                    void* pixels) {
  if (area.width == 0 || area.height == 0) return context::GlResult::Ok;
  const ContextLinks& context = backEnd.links;
  const context::NamespaceSection section(*context.names);
  const BackEndFramebufferState& framebuffers = Framebuffers(context);
  if (framebuffers.status(FramebufferTarget::Read) != GL_FRAMEBUFFER_COMPLETE_EXT)
    return context::GlResult::InvalidFramebufferOperation;
  const TargetSurfaces source = SourceFor(context, format.layout);
  // GL makes it an error to read pixels from a multisampled framebuffer object, whereas a
  // multisampled window may be read.
  if (!source || (source.samples() > 1 && !framebuffers.isWindow(framebuffers.read())))
    return context::GlResult::InvalidOperation;

  const PixelStoreRecord store = backEnd.pixels->path.pack.withoutImages();
  const CheckedSize bytes = ComputeImageLayout(store, format, {area.width, area.height}).end;
  const BufferObject* buffer = BoundBuffer(context, BufferTarget::PixelPack);
  // With a pack buffer bound, the pointer is an offset in bytes into that buffer.
  const auto offset = reinterpret_cast<uintptr_t>(pixels);
  // The range and alignment are tested before the GPU may write. If a test or the copy fails, the
  // read goes on to PixelMemory, whose status then decides the error.
  if (buffer && bytes.valid() && StartsAnElement(pixels, format.type) && buffer->contains(offset, bytes) &&
      CopyIntoPackBuffer(context, area, format, store, offset))
    return context::GlResult::Ok;
  const PixelMemory memory(context, BufferTarget::PixelPack, pixels, bytes, format.type);
  // A status of Ok without data ends the read as a success with nothing written.
  if (memory.status() != context::GlResult::Ok || !memory.data()) return memory.status();
  return ReadFramebufferPixels(context, PixelUse::ReadPixels, area, {memory.data(), format, store});
}

}  // namespace vek::gl
