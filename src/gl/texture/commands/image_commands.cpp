/*
 * Checks and carries out the commands that define a texture level, change a region of one or build
 * its mipmaps. A command validates its arguments in a fixed order, because the first check that
 * fails decides the GL error, and only then opens an ImageAccess on the level. From there a proxy
 * is merely recorded, a new level goes through DefineImage and a region through UpdateRegion.
 * UpdateRegion tries a GPU copy straight from the unpack buffer, then a conversion on the GPU, and
 * last the processor. DefineImage joins that path too when an unpack buffer is bound, after
 * creating the level empty.
 */
#include <cstring>
#include <numeric>

#include "base/scope.h"
#include "device/hw_context.h"
#include "device/video_memory_info.h"
#include "gl/back_end_context.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/multi_gpu.h"
#include "gl/meta/staged_image.h"
#include "gl/meta/texture_transfer.h"
#include "gl/pixel/client_format.h"
#include "gl/pixel/pixel_argument.h"
#include "gl/pixel/pixel_modules.h"
#include "gl/texture/commands/image_access.h"

namespace vek::gl {

using context::ContextLinks;
using device::GpuSurfaceRef;
using shader::TextureTarget;

namespace {

/// The checks that come before those of the internal format.
context::GlResult FindClientFormat(const ClientPixels& client, PixelFormat& format) {
  const auto found = FindPixelFormat(client.format, client.type, PixelCommands::TextureImages);
  if (!found) return context::GlResult::InvalidEnum;
  // Blocks keep only their layout, and the type the application named is dropped. ClientFormatFits
  // can then compare the whole value with the stored format.
  format = IsBlockLayout(found->layout) ? PixelFormat{found->layout} : *found;
  // A packed type that does not suit the layout fails here, but a float type passes. TexImageCore
  // checks the packed types again, without that exception.
  if (!PackedColorTypeFits(*found, PackedBgr::Accepted) && !IsFloatType(found->type))
    return context::GlResult::InvalidOperation;
  return BitmapTypeFits(*found) ? context::GlResult::Ok : context::GlResult::InvalidEnum;
}

/// Depth goes only with depth, and blocks only into a format that has the same.
bool ClientFormatFits(PixelFormat client, TexFormat format) {
  const PixelFormat stored = Describe(format).pixels;
  // Blocks are never converted, so the two formats must be equal in full, not just alike in kind.
  if (IsBlockLayout(client.layout)) return client == stored;
  return HasDepth(client.layout) == HasDepth(stored.layout) && DepthStencilTypeFits(client);
}

// The targets that take depth must be the first ones in the enumeration, because a plain
// comparison with their count picks them out. A rectangle takes depth as a real texture but not as
// a proxy.
bool TakesDepth(const ImageTarget& target) {
  return ToUnderlying(target.target) < shader::kDepthTargetCount &&
         !(target.proxy && target.target == TextureTarget::Rectangle);
}

/// The largest of the three pools, less what the driver and the system keep there.
uint64_t LargestTextureBudget(device::HwContext& hw) {
  constexpr uint64_t kMebibyte = 1 << 20;
  const std::optional<device::VideoMemoryInfo> info =
      device::QueryVideoMemoryInfo(hw, device::VideoMemoryKind::TotalAndFree);
  // Without figures from the driver, a budget of 1024 MiB is assumed.
  if (!info) return 1024 * kMebibyte;
  // The reserve is capped at the total, because the subtraction is unsigned and would otherwise
  // wrap. A pool of 1 MiB with 2 MiB reserved gives 0.
  const auto less = [](uint64_t total, uint64_t reserved) { return total - std::min(total, reserved * kMebibyte); };
  // The pools are compared and not added up. With 512 MiB of system, 256 MiB of visible and 768
  // MiB of hidden memory the candidates are 510, 249 and 728 MiB, so the result is 728 MiB.
  return std::max({less(info->total.system, 2), less(info->total.visibleVideo, 7), less(info->total.hiddenVideo, 40)});
}

// The level has to pass the limit on its dimensions and also fit whole into the one largest pool.
bool ProxyTextureFits(const ContextLinks& context, TextureTarget target, TexFormat format, ImageExtent extent) {
  return !ExceedsSizeLimit(context, target, extent) &&
         LevelImageSize(format, extent).fitsIn(LargestTextureBudget(*context.hw));
}

// A proxy that does not fit is no error. Its level is recorded with a zero extent and no border,
// which is how the application learns the answer when it queries the size. The formats are
// recorded in both cases.
context::GlResult DefineProxy(const ContextLinks& context, ImageAccess& access, TexFormat requested, TexFormat stored,
                              int32_t border) {
  const bool fits = ProxyTextureFits(context, access.texture.target(), stored, access.box.extent);
  access.texture.defineLevel(context, access.index, requested, fits ? border : 0,
                             {stored, fits ? access.box.extent : ImageExtent{0, 0, 0}});
  return context::GlResult::Ok;
}

// The pointer is passed on as it came. With an unpack buffer bound it is an offset into that
// buffer, so it must not be read before UpdateRegion has resolved it. Blocks ignore the
// application's unpack settings and count as tightly packed.
SourceImage ClientImage(const ContextLinks& context, PixelFormat format, const void* pixels, int dimensions) {
  return {pixels, format,
          IsBlockLayout(format.layout) ? kTightStore : StoreFor(context.backEnd->pixels->path.unpack, dimensions)};
}

// The result is counted from the source pointer to the end of the region. For blocks the extent is
// first turned into block counts, so 8 by 8 pixels become 2 by 2 elements. Dxt1 serves only for
// its 4 by 4 block shape, while the layout is computed from the source's own format.
CheckedSize BytesOf(const SourceImage& source, ImageExtent extent) {
  return ComputeImageLayout(source.store, source.format,
                            IsBlockLayout(source.format.layout) ? ExtentInElements(TexFormat::Dxt1, extent) : extent)
      .end;
}

/// When the unpack buffer holds the region in the level's own format, as the GPU can read it, no byte has to pass
/// through the processor. Gives whether that was so.
bool CopyFromUnpackBuffer(const ContextLinks& context, ImageAccess& access, const SourceImage& source) {
  BufferObject* buffer = BoundBuffer(context, BufferTarget::PixelUnpack);
  const TexFormatInfo& stored = Describe(access.record().format);
  const ImageExtent extent = access.box.extent;
  const auto pointer = reinterpret_cast<uintptr_t>(source.pixels);
  // These cases need no look at the formats: no buffer to read, one the application has mapped,
  // nothing to copy, more than one slice, depth or blocks, or an offset that splits an element.
  if (!buffer || buffer->isMapped() || extent.empty() || extent.depth != 1 || !IsColorLayout(stored.pixels.layout) ||
      !StartsAnElement(source.pixels, source.format.type))
    return false;
  // Both GPU paths turn away a level that stores luminance as colour, which leaves it to
  // access.update.
  if (StoresLuminanceAsColor(access.record().requestedFormat)) return false;
  if (!IsExactCopy(context.backEnd->pixels->path, PixelUse::TextureUpload, source, stored.pixels)) return false;

  const ImageLayout layout = ComputeImageLayout(source.store, source.format, extent);
  // The first check covers the bytes that the layout needs. The second counts a full stride for
  // every row, the last included, because a surface laid over the buffer spans whole rows. The
  // product is a CheckedSize, so a huge stride cannot wrap into a small number.
  if (!buffer->contains(pointer, layout.end) ||
      !buffer->contains(pointer + layout.start, CheckedSize(layout.rowStride) * extent.height))
    return false;
  const auto& caps = context.hw->caps().surface;
  const uint32_t pixelBytes = stored.pixels.bytesPerPixel();
  // Counted from the start of the resource, since the buffer's storage may itself begin at an
  // offset within it.
  const uint64_t offset = buffer->storage()->offset() + pointer + layout.start;
  const size_t pitch = layout.rowStride / pixelBytes;
  // The application's rows can serve as the surface's rows only if start and stride meet the
  // chip's alignment. The pitch must also cover the width, which a row length set shorter than the
  // image does not.
  const bool rowsFit = offset % caps.baseAlignment == 0 && layout.rowStride % caps.pitchAlignmentBytes == 0 &&
                       pitch % caps.pitchAlignmentElements == 0 && pitch >= static_cast<size_t>(extent.width) &&
                       pitch <= context.hw->caps().texture.maxWidth;
  // Rows that lie elsewhere are read as a run of pixels, from rows of a width that suits the chip.
  const uint64_t base = rowsFit ? offset : offset / caps.baseAlignment * caps.baseAlignment;
  // The run is counted in pixels from the aligned base. Take a base alignment of 256, an offset of
  // 1000, 4 bytes a pixel, a pitch of 100 and an image of 100 by 10. The base is then 768, the
  // first pixel is 232 / 4 = 58, and the end is 58 + 900 + 100 = 1058.
  const uint64_t first = (offset - base) / pixelBytes;
  const uint64_t end = first + uint64_t{pitch} * (extent.height - 1) + extent.width;
  // The narrowest width that meets both pitch rules at once. With alignments of 32 elements and
  // 256 bytes and 4 bytes a pixel it is the least common multiple of 32 and 64, so 64. A run that
  // ends at 1058 then takes 17 rows.
  uint32_t runWidth =
      std::lcm(caps.pitchAlignmentElements, caps.pitchAlignmentBytes / std::gcd(caps.pitchAlignmentBytes, pixelBytes));
  // The divisions above drop remainders, so a start or a stride that is not a whole number of
  // pixels cannot be described as a run.
  if (!rowsFit && ((offset - base) % pixelBytes != 0 || layout.rowStride % pixelBytes != 0)) return false;
  // The run's rows are as wide as it takes to keep them within the chip's tallest surface and image, which would
  // otherwise take only some of their rows.
  const uint32_t mostRows = std::min(caps.maxHeight, context.hw->caps().texture.maxHeight);
  // Doubling keeps the width a multiple of both alignments. With a limit of 4096 either way, a run
  // that ends at 1000000 takes 15625 rows at width 64, then 7813 at 128, and stops at 256 with
  // 3907.
  const uint32_t widest = std::min(caps.maxWidth, context.hw->caps().texture.maxWidth);
  while (!rowsFit && DivideRoundingUp<uint64_t>(end, runWidth) > mostRows && runWidth * 2 <= widest) runWidth *= 2;
  // Even the widest run is too tall, so the caller goes on with the next path.
  if (!rowsFit && DivideRoundingUp<uint64_t>(end, runWidth) > mostRows) return false;

  const device::GpuSurfaceDesc view = {
      .format = stored.surface,
      .width = static_cast<uint32_t>(rowsFit ? pitch : runWidth),
      .height = static_cast<uint32_t>(rowsFit ? extent.height : DivideRoundingUp<uint64_t>(end, runWidth)),
      .kind = device::ResourceKind::Texture2D};
  // The surface is laid over the buffer's own resource. The level is opened for writing only once
  // that has worked, so a failure here leaves it as it was.
  const GpuSurfaceRef rows = device::CreateGpuSurfaceLike(*context.hw, buffer->storage()->resource(), base, view);
  const GpuSurfaceRef image = rows ? access.texture.beginGpuWrite(context, access.index, access.box.z) : nullptr;
  if (!image) return false;
  // For a run, the copy finds pixel (x, y) at first + y * pitch + x. With a first pixel of 58, a
  // pitch of 100 and a run width of 64, pixel (5, 2) is number 263, which lies in row 4 at column
  // 7.
  const SliceCopy copy = {
      .rect = {access.box.x, access.box.y, extent.width, extent.height},
      .sourceWidth = extent.width,
      .sourceHeight = extent.height,
      .retiled = rowsFit ? std::nullopt : std::optional(SliceCopy::Retiling{first, static_cast<uint32_t>(pitch)})};
  {
    // The buffer holds the same bytes on every GPU, and each one's copy of the level takes them.
    const ScopedValue gpus(Meta(context).gpuMask, GpusThatWrite(context, *image));
    if (!CopyImageToTextureSlices(context, *rows, *image, 0, 0, copy)) return false;
    LetEveryGpuRead(context, *image, Meta(context).gpuMask);
  }
  // The use is noted only after a copy that succeeded. finishGpuWrite then closes what
  // beginGpuWrite opened, once for all the GPUs.
  buffer->noteGpuUse();
  access.texture.finishGpuWrite(context, access.index);
  return true;
}

/// An image that lives on the GPU alone takes the application's bytes unchanged, and the GPU converts them as it draws
/// them into the level. Gives whether that was so.
bool ConvertOnGpu(const ContextLinks& context, ImageAccess& access, const SourceImage& source) {
  const LevelRecord& record = access.record();
  const ImageExtent extent = access.box.extent;
  const UploadMethod method = ChooseUploadMethod(context.backEnd->pixels->path, source.format, record.format);
  // A level that still has texels in processor memory is left to access.update, as is one that is
  // not resident. Several slices and a missing source go the same way.
  if (method == UploadMethod::Processor || !record.resident || !record.texels.empty() || !source.pixels ||
      extent.empty() || extent.depth != 1 || StoresLuminanceAsColor(record.requestedFormat))
    return false;
  const bool gathers = method == UploadMethod::GatherRgb || method == UploadMethod::GatherBgr;
  // The staged image has one byte per pixel of its own, so its width is a count of bytes. A
  // gathered row of 100 pixels is 300 wide, and a row for the other methods is as wide as the
  // image.
  const int32_t rowBytes = extent.width * (gathers ? 3 : 1);
  const ImageLayout layout = ComputeImageLayout(source.store, source.format, extent);
  // The staged row has to fit the chip's widest texture. At a limit of 4096, gathering can take
  // 1365 pixels (4095 bytes) but not 1366 (4098 bytes).
  if (!layout.end.valid() || static_cast<uint32_t>(rowBytes) > context.hw->caps().texture.maxWidth) return false;

  const GpuSurfaceRef image = access.texture.beginGpuWrite(context, access.index, access.box.z);
  if (!image) return false;
  StagedImage staged(context, SurfaceFormat::Luminance8, rowBytes, extent.height);
  if (!staged) return false;
  // Rows are copied one at a time, because the unpack settings place them differently in the
  // source than the staged image does. Only the bytes in use are taken, without padding.
  for (int32_t row = 0; row < extent.height; ++row)
    std::memcpy(staged.row(row), static_cast<const uint8_t*>(source.pixels) + layout.rowOffset(row), rowBytes);
  // The rectangle is in pixels of the level, while the source width is in bytes. The method tells
  // the copy how to make the one from the other.
  const SliceCopy copy = {.rect = {access.box.x, access.box.y, extent.width, extent.height},
                          .sourceWidth = rowBytes,
                          .sourceHeight = extent.height,
                          .channels = method};
  {
    // Every GPU reads the one staged copy, so that each one's copy of the level takes the bytes.
    const ScopedValue gpus(Meta(context).gpuMask, GpusThatWrite(context, *image));
    // finish() is called only now that all rows have been written, and gives the surface that the
    // GPU reads.
    if (!CopyImageToTextureSlices(context, *staged.finish().surface, *image, 0, 0, copy)) return false;
    LetEveryGpuRead(context, *image, Meta(context).gpuMask);
  }
  access.texture.finishGpuWrite(context, access.index);
  return true;
}

// The order is fixed by what source.pixels means. CopyFromUnpackBuffer needs the raw offset, while
// ConvertOnGpu and access.update need the readable address that PixelMemory puts in its place.
// PixelMemory has to live until both are done. A GPU path that gives false is no error but hands
// over to the next one.
context::GlResult UpdateRegion(const ContextLinks& context, ImageAccess& access, SourceImage source) {
  if (CopyFromUnpackBuffer(context, access, source)) return context::GlResult::Ok;
  const PixelMemory memory(context, BufferTarget::PixelUnpack, source.pixels, BytesOf(source, access.box.extent),
                           source.format.type);
  source.pixels = memory.data();
  // The address just taken over is not used until the status is known to be good.
  if (memory.status() != context::GlResult::Ok) return memory.status();
  return ConvertOnGpu(context, access, source) ? context::GlResult::Ok : access.update(PixelUse::TextureUpload, source);
}

// The pixels of the copy must point into its own storage and not into that of the original. The
// image has to own its bytes, since only the storage is copied, and ConvertOrReuse keeps no image
// whose storage is empty. A failed allocation gives nothing.
std::optional<ConvertedImage> CopyOf(const ConvertedImage& image) {
  ConvertedImage copy{image.format, image.extent};
  if (!copy.storage.allocate(image.storage.size())) return std::nullopt;
  std::memcpy(copy.storage.data(), image.storage.data(), image.storage.size());
  copy.pixels = copy.storage.data();
  return copy;
}

/// A kept conversion serves only while the pixel transfer leaves the pixels alone, as it did when it was made.
std::optional<ConvertedImage> ConvertOrReuse(const ContextLinks& context, ImageAccess& access, ImageExtent extent,
                                             const SourceImage& source, TexFormat requested, TexFormat stored,
                                             TexImageReuse* reuse) {
  const PixelPathState& path = context.backEnd->pixels->path;
  const bool reusable =
      reuse && source.pixels && !IsBlockLayout(source.format.layout) &&
      TransferOpsFor(path, PixelUse::TextureUpload, source.format.layout, Describe(stored).pixels.layout).none();
  // Only the stored format and the extent are compared, not the source. Whoever passes the same
  // TexImageReuse again must therefore pass the same pixels with it.
  if (reusable && reuse->image && reuse->image->format == stored && reuse->image->extent == extent) {
    // If there is no memory for the copy, the pixels are converted afresh below.
    if (auto copy = CopyOf(*reuse->image)) return copy;
  }
  auto image = access.convert(PixelUse::TextureUpload, extent, source, requested, stored);
  // An image that needed no conversion is used in place, and there is nothing to keep.
  if (reusable && image && !image->storage.empty()) reuse->image = CopyOf(*image);
  return image;
}

context::GlResult DefineImage(const ContextLinks& context, ImageAccess& access, TexFormat requested, TexFormat stored,
                              int32_t border, const SourceImage& source, TexImageReuse* reuse) {
  // An extent that is empty in one direction is recorded as zero in all three.
  const ImageExtent extent = access.box.extent.empty() ? ImageExtent{0, 0, 0} : access.box.extent;
  const BufferObject* buffer = BoundBuffer(context, BufferTarget::PixelUnpack);
  const CheckedSize bytes = BytesOf(source, extent);
  // Both failures are found before the level is touched, so the old image survives them.
  if (!bytes.valid() || (buffer && !IsUsablePixelRange(*buffer, source.pixels, bytes, source.format.type)))
    return context::GlResult::InvalidOperation;

  // With a buffer the image starts out empty and is then filled like a region, perhaps by the GPU.
  auto image = ConvertOrReuse(context, access, extent, buffer ? SourceImage{} : source, requested, stored, reuse);
  // The tests run from left to right, so the image is moved into the level only when it exists and
  // its size fits in 32 bits.
  if (!image || !LevelImageSize(stored, extent).fitsIn(UINT32_MAX) ||
      !access.texture.defineLevel(context, access.index, requested, border, std::move(*image))) {
    return context::GlResult::OutOfMemory;
  }
  // The level exists by now. An error from the update is returned, but the level stays defined.
  return buffer && !extent.empty() ? UpdateRegion(context, access, source) : context::GlResult::Ok;
}

/// The formats whose blocks an application can give: not the generic ones, which leave the choice to the driver.
std::optional<TexFormat> FindSpecificCompressedFormat(GLenum name) {
  const std::optional<TexFormat> format = FindTexFormat(name);
  // A generic format names another one as the format it is stored in, so only a specific format
  // equals its own `stored`.
  return format && IsCompressed(*format) && Describe(*format).stored == format ? format : std::nullopt;
}

// The size must match exactly. A DXT1 image of 8 by 8 has 4 blocks of 8 bytes, so only 32 is
// accepted. Negative sizes are refused before the cast, which would make them huge.
bool HasCompressedSize(TexFormat format, ImageExtent extent, GLsizei size) {
  return size >= 0 && LevelImageSize(format, extent).value() == static_cast<uint64_t>(size);
}

}  // namespace

context::GlResult TexImageCore(DriverContext& context, const TexImageArguments& image, GLenum internalFormat,
                               const ClientPixels& client, TexImageReuse* reuse) {
  const std::optional<ImageTarget> target = FindImageTarget(image, Proxies::Accepted);
  if (!target) return context::GlResult::InvalidEnum;
  PixelFormat format;
  if (const context::GlResult result = FindClientFormat(client, format); result != context::GlResult::Ok) return result;
  const std::optional<TexFormat> requested = FindTexFormat(internalFormat);
  // An unknown internal format is reported as a bad value, together with a bad shape, and not as a
  // bad enum.
  if (!requested || !IsValidImageShape(context, image, target->target) ||
      !SuitsCubeFaces(target->target, image.box.extent)) {
    return context::GlResult::InvalidValue;
  }

  // Depth with stencil must appear on both sides or on neither: such pixels go only into
  // Depth24Stencil8, and that format takes no others.
  const bool stencilAgrees = (format.layout == PixelLayout::DepthStencil) == (requested == TexFormat::Depth24Stencil8);
  if ((HasDepth(format.layout) && !TakesDepth(*target)) || !stencilAgrees || !ClientFormatFits(format, *requested) ||
      !PackedColorTypeFits(format, PackedBgr::Refused)) {
    return context::GlResult::InvalidOperation;
  }
  // A float colour format with a packed type is accepted only where the chip reports some use for
  // its surface format.
  if (Describe(Describe(*requested).pixels.type).packed() && IsFloatColorFormat(*requested) &&
      context.hw->caps().surface.format(Describe(*requested).surface) == 0) {
    return context::GlResult::InvalidValue;
  }
  // Proxies are left out, because DefineProxy answers an oversized one with an empty level instead
  // of an error.
  if (!target->proxy && ExceedsSizeLimit(context, target->target, image.box.extent))
    return context::GlResult::InvalidEnum;

  ImageAccess access(context, *target, image.level, image.box);
  // Blocks go in as they are, so the format is the one the table gives. Otherwise the access
  // chooses, and the border has a say in it.
  const TexFormat stored =
      IsBlockLayout(format.layout) ? Describe(*requested).stored : access.chooseFormat(*requested, image.border);
  // A proxy ends here, so the application's pixels are never read for it.
  if (target->proxy) return DefineProxy(context, access, *requested, stored, image.border);
  return DefineImage(context, access, *requested, stored, image.border,
                     ClientImage(context, format, client.pixels, image.dimensions), reuse);
}

// Defines a level from texels that already have the stored format, so there is no client format to
// check and no conversion. The texels must be tightly packed in processor memory. They are copied,
// and the caller keeps its own.
context::GlResult TexImageInStoredFormatCore(DriverContext& context, const TexImageArguments& image, TexFormat format,
                                             const void* texels) {
  const std::optional<ImageTarget> target = FindImageTarget(image, Proxies::Refused);
  if (!target) return context::GlResult::InvalidEnum;
  if (!IsValidImageShape(context, image, target->target)) return context::GlResult::InvalidValue;
  ImageAccess access(context, *target, image.level, image.box);
  const ImageExtent extent = access.box.extent;
  const CheckedSize bytes = LevelImageSize(format, extent);
  ConvertedImage copy{format, extent};
  if (!bytes.fitsIn(UINT32_MAX) || !copy.storage.allocate(bytes.value())) return context::GlResult::OutOfMemory;
  // An empty image copies nothing, so its `texels` may be null.
  if (bytes.value() != 0) std::memcpy(copy.storage.data(), texels, bytes.value());
  copy.pixels = copy.storage.data();
  return access.texture.defineLevel(context, access.index, format, image.border, std::move(copy))
             ? context::GlResult::Ok
             : context::GlResult::OutOfMemory;
}

context::GlResult TexSubImageCore(DriverContext& context, const TexImageArguments& image, const ClientPixels& client) {
  if (!IsValidLevel(context, image.level)) return context::GlResult::InvalidValue;
  const std::optional<ImageTarget> target = FindImageTarget(image, Proxies::Refused);
  if (!target) return context::GlResult::InvalidEnum;
  PixelFormat format;
  if (const context::GlResult result = FindClientFormat(client, format); result != context::GlResult::Ok) return result;

  ImageAccess access(context, *target, image.level, image.box);
  // The region has to be located in the existing level before the record's format is compared
  // below.
  if (const context::GlResult result = access.locateRegion(); result != context::GlResult::Ok) return result;
  if (!ClientFormatFits(format, access.record().format)) return context::GlResult::InvalidOperation;
  return UpdateRegion(context, access, ClientImage(context, format, client.pixels, image.dimensions));
}

context::GlResult CompressedTexImageCore(DriverContext& context, const TexImageArguments& image, GLenum format,
                                         GLsizei size, const void* data) {
  const std::optional<ImageTarget> target = FindImageTarget(image, Proxies::Accepted);
  const std::optional<TexFormat> stored = FindSpecificCompressedFormat(format);
  // Blocks are accepted for two-dimensional commands only.
  if (!target || !stored || image.dimensions != 2) return context::GlResult::InvalidEnum;
  if (!HasCompressedSize(*stored, image.box.extent, size) || !IsValidImageShape(context, image, target->target) ||
      !SuitsCubeFaces(target->target, image.box.extent)) {
    return context::GlResult::InvalidValue;
  }
  if (!target->proxy && ExceedsSizeLimit(context, target->target, image.box.extent))
    return context::GlResult::InvalidEnum;
  if (image.border != 0) return context::GlResult::InvalidOperation;

  ImageAccess access(context, *target, image.level, image.box);
  if (target->proxy) return DefineProxy(context, access, *stored, *stored, 0);
  // The blocks already have the stored format. `data` may still be an offset into the unpack
  // buffer, which DefineImage checks.
  return DefineImage(context, access, *stored, *stored, 0, {data, Describe(*stored).pixels}, nullptr);
}

context::GlResult CompressedTexSubImageCore(DriverContext& context, const TexImageArguments& image, GLenum format,
                                            GLsizei size, const void* data) {
  if (!IsValidLevel(context, image.level)) return context::GlResult::InvalidValue;
  const std::optional<ImageTarget> target = FindImageTarget(image, Proxies::Refused);
  const std::optional<TexFormat> stored = FindSpecificCompressedFormat(format);
  if (!target || !stored || image.dimensions != 2) return context::GlResult::InvalidEnum;
  if (!HasCompressedSize(*stored, image.box.extent, size) || !IsValidImageShape(context, image, target->target))
    return context::GlResult::InvalidValue;
  if (ExceedsSizeLimit(context, target->target, image.box.extent)) return context::GlResult::InvalidEnum;

  ImageAccess access(context, *target, image.level, image.box);
  if (const context::GlResult result = access.locateRegion(); result != context::GlResult::Ok) return result;
  // Blocks cannot be converted, so the region must have the very format in which the level is
  // stored.
  if (access.record().format != stored) return context::GlResult::InvalidOperation;
  return UpdateRegion(context, access, {data, Describe(*stored).pixels});
}

context::GlResult GenerateMipmapCore(DriverContext& context, GLenum target) {
  const std::optional<TextureTarget> kind = kTextureTargets.find(target);
  if (!kind || kind == TextureTarget::Rectangle) return context::GlResult::InvalidEnum;

  ImageAccess access(context, {*kind}, 0);
  TextureObject& texture = access.texture;
  // A texture with a rendered image has its own way to build the levels, which covers the whole
  // texture and reports no failure.
  if (texture.renderedImage()) {
    texture.generateRenderedMipmaps(context);
    return context::GlResult::Ok;
  }
  for (int face = 0; face < texture.faceCount(); ++face) {
    // Faces are built one after another, so those before a failed one keep their new levels.
    if (!texture.generateMipmaps(context, face)) return context::GlResult::OutOfMemory;
  }
  return context::GlResult::Ok;
}

}  // namespace vek::gl
