/*
 * Moves texels between processor memory, textures and render targets, mostly by drawing. Uploads
 * copy rows into a `StagedImage` and draw it into the destination, in smaller pieces when memory
 * is short; `UploadImageRect` can also write through a mapping instead. The other copies describe
 * a source and a destination region and pass them to the region copy. Uploads that are drawn run
 * for all GPUs and end with `LetEveryGpuRead`.
 */
#include "gl/meta/texture_transfer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/bits.h"
#include "base/scope.h"
#include "config/settings.h"
#include "context/context_links.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/multi_gpu.h"
#include "gl/meta/read_source.h"
#include "gl/meta/region_copy.h"
#include "gl/meta/staged_image.h"

namespace vek::gl {

using context::ContextLinks;
using device::GpuSurface;
using device::HwContext;
using hw::HwRect;

namespace {

HwRect WholeOf(const GpuSurface& surface) {
  return {0, 0, static_cast<int32_t>(surface.width), static_cast<int32_t>(surface.height)};
}

// Works in elements, which are blocks for a compressed format and texels otherwise. With blocks of
// 4 by 4, a rectangle at y 8 with height 6 ends at 14, so element rows 2 and 3 are written, the
// second of them whole although the rectangle covers only half of it.
bool WriteDirectly(HwContext& hw, device::HwResource& destination, const TexelRect& rect, const uint8_t* row,
                   size_t rowPitch) {
  const device::ResourceMapping mapping(hw, destination, device::MapMode::ReadWrite);
  const SurfaceFormatInfo& info = GetSurfaceFormatInfo(destination.format());
  const auto blockWidth = static_cast<int32_t>(info.blockWidth);
  const auto blockHeight = static_cast<int32_t>(info.blockHeight);
  HwRect elements{rect.x / blockWidth, rect.y / blockHeight, DivideRoundingUp(rect.width, blockWidth), 1};
  for (; elements.y * blockHeight < rect.top(); ++elements.y, row += rowPitch) {
    auto* bytes = reinterpret_cast<std::byte*>(const_cast<uint8_t*>(row));
    if (!mapping || !destination.copyMapped(hw, hw::PixelDirection::Write, elements, bytes)) return false;
  }
  return true;
}

// `Processor` means that no channel is picked, and gives the plain copy.
MetaProgram ChannelProgram(UploadMethod channels) {
  switch (channels) {
    case UploadMethod::Red: return MetaProgram::Red;
    case UploadMethod::Green: return MetaProgram::Green;
    case UploadMethod::Blue: return MetaProgram::Blue;
    case UploadMethod::GatherRgb: return MetaProgram::GatherRgb;
    case UploadMethod::GatherBgr: return MetaProgram::GatherBgr;
    case UploadMethod::Processor: break;
  }
  return MetaProgram::Copy;
}

/// The program finds each pixel's texel by a division in floats, which is exact for indices below this.
constexpr uint64_t kLargestRetiledIndex = uint64_t{1} << 20;

bool DrawRetiled(const ContextLinks& context, GpuSurface& source, uint64_t firstIndex, uint32_t rowLength,
                 const TexelRect& rect, device::HwResource& slice) {
  const auto width = static_cast<float>(source.resource->width());
  const auto height = static_cast<float>(source.resource->height());
  // One past the last texel read: the last row counts its width, not the full row length. With
  // first index 10, row length 100 and a rectangle of 30 by 4, this is 10 + 300 + 30 = 340. The
  // rectangle must not be empty, or `height - 1` would wrap; the caller has returned by then.
  const uint64_t end = firstIndex + uint64_t{rowLength} * uint64_t(rect.height - 1) + uint64_t(rect.width);
  if (end > kLargestRetiledIndex || end > uint64_t{source.resource->width()} * source.resource->height()) return false;
  const Vec4 layout = {static_cast<float>(rowLength), static_cast<float>(firstIndex), 1 / width, width};
  const MetaTexture texels = {source.resource, {0, 0, width, height}};
  // Unit 1 is never sampled: its coordinate counts the pixels of the rectangle.
  const MetaTexture counter = {source.resource, {0, 0, width * rect.width, height * rect.height}};
  return Meta(context).draw({.shading = {.program = MetaProgram::Retile,
                                         .parameters = {layout, {1 / width, 1 / height, 0, 0}},
                                         .textures = {texels, counter}},
                             .target = {.color = {&slice}},
                             .area = MetaRect::Of(rect)});
}

/// Blocks are copied as elements of a format of their size; a chip that cannot draw into that format has the
/// processor write them.
bool DrawsBlocksOf(const HwContext& hw, SurfaceFormat format) {
  const SurfaceFormatInfo& info = GetSurfaceFormatInfo(format);
  return !info.isCompressed() || (hw.caps().surface.format(BlockCarrierFormat(info)) & format_caps::kRenderable);
}

}  // namespace

bool CopyImageToTextureSlices(const ContextLinks& context, GpuSurface& source, GpuSurface& texture, uint32_t level,
                              uint32_t firstSlice, const SliceCopy& copy) {
  if (copy.rect.empty()) return true;
  HwContext& hw = *context.hw;
  // Each later choice replaces the options whole: picking channels wins over scale and bias, whose
  // parameters are then dropped. A retiled copy uses none of these, because `DrawRetiled` names
  // its own program.
  CopyOptions options{.program = CopyProgramFor(hw, source.format)};
  if (copy.scaleAndBias) options = {.program = MetaProgram::ScaleAndBias, .parameters = *copy.scaleAndBias};
  if (copy.channels != UploadMethod::Processor) options = {.program = ChannelProgram(copy.channels)};

  for (int32_t slice = 0; slice < copy.sliceCount; ++slice) {
    // The slice view is made from the view of the level, not from the texture itself. A failure at
    // any slice ends the copy and leaves the slices before it drawn.
    const device::GpuSurfaceRef levelView = device::CreateGpuSurfaceView(hw, texture, device::ViewMode::Level, level);
    const device::GpuSurfaceRef view =
        levelView ? device::CreateGpuSurfaceView(hw, *levelView, device::ViewMode::Slice, firstSlice + slice) : nullptr;
    if (!view) return false;
    // Retiled slices follow each other in the texel count: with row length 64 and height 16, each
    // starts 1024 texels after the last. Otherwise the source rectangle moves up by
    // `sourceHeight`, and its size need not be that of `copy.rect`.
    const bool drawn =
        copy.retiled
            ? DrawRetiled(context, source,
                          copy.retiled->first + uint64_t{copy.retiled->rowLength} * copy.rect.height * slice,
                          copy.retiled->rowLength, copy.rect, *view->resource)
            : CopySurfaceRegion(
                  context, RegionOf({&source}, {0, copy.sourceHeight * slice, copy.sourceWidth, copy.sourceHeight}),
                  RegionOf({view}, copy.rect), options);
    if (!drawn) return false;
  }
  return true;
}

bool UploadImageRect(const ContextLinks& context, GpuSurface& destination, TexelRect rect, const uint8_t* firstTexel,
                     size_t rowPitch) {
  if (rect.empty()) return true;
  // This path goes round the staging, the bands and the GPU mask below, and needs no memory for a
  // staged copy.
  if (config::CurrentSettings.OGL_ENABLE_LOADTEXBYCPU || !DrawsBlocksOf(*context.hw, destination.format))
    return WriteDirectly(*context.hw, *destination.resource, rect, firstTexel, rowPitch);

  const SurfaceFormatInfo& info = GetSurfaceFormatInfo(destination.format);
  // The bytes copied for each row, while `rowPitch` is the step to the next and may be larger. Ten
  // texels in blocks 4 wide of 8 bytes are 3 blocks, so 24 bytes.
  const size_t rowBytes = size_t{DivideRoundingUp<uint32_t>(rect.width, info.blockWidth)} * info.bytesPerElement();
  const auto blockRows = static_cast<int32_t>(info.blockHeight);
  // An image is uploaded once for every GPU, whichever draws the frame.
  const ScopedValue everyGpu(Meta(context).gpuMask, device::kAllGpusMask);
  // Bands get thinner for as long as there is no memory for one, or for the copy that a band's staging leaves none
  // for: a staged band of a large image can take the room that the copy's own programs would be loaded into.
  for (int32_t bandRows = rect.height; !rect.empty();) {
    // The last band takes what is left. Once `bandRows` has been lowered it stays so for the bands
    // that follow.
    const HwRect band{rect.x, rect.y, rect.width, std::min(bandRows, rect.height)};
    bool copied = false;
    {
      // The inner scope destroys the staged image after its copy has been issued and before the
      // next attempt, so that a large surface can be handed on or freed by then.
      StagedImage staged(context, destination.format, band.width, band.height);
      if (staged) {
        const uint8_t* texel = firstTexel;
        for (int32_t row = 0; row * blockRows < band.height; ++row, texel += rowPitch)
          std::memcpy(staged.row(row), texel, rowBytes);
        copied = CopySurfaceRegionAuto(context, staged.finish(), RegionOf({&destination}, band));
      }
    }
    if (!copied) {
      if (bandRows <= blockRows) return false;
      // Rounding up to whole block rows keeps the start of each band on a block. With blocks 4
      // high, 20 rows become 12, then 8, then 4, and a failure at 4 gives up. Bands already copied
      // stay in the destination.
      bandRows = AlignUp(bandRows / 2, blockRows);
      continue;
    }
    // The source moves by rows of blocks and the rectangle by rows of texels: a band of 8 in
    // blocks 4 high moves two pitches.
    firstTexel += rowPitch * static_cast<size_t>(DivideRoundingUp(band.height, blockRows));
    rect.y += band.height;
    rect.height -= band.height;
  }
  LetEveryGpuRead(context, destination, device::kAllGpusMask);
  return true;
}

bool UploadScaledImageRect(const ContextLinks& context, GpuSurface& destination, ImageExtent image, TexelRect rect,
                           const uint8_t* firstTexel, size_t rowPitch) {
  const double across = double(destination.width) / image.width, up = double(destination.height) / image.height;
  // A texel d takes image texel floor((d + 0.5) / scale), so those of the rectangle start where this is its edge.
  const auto firstTexelOf = [](int32_t edge, double scale, uint32_t side) {
    // At scale 0.5, the edge 10 gives ceil(4.5) = 5: texel 5 takes image texel 11, and texel 4
    // takes 9, which lies before the edge. Rectangles that share an edge get the same result for
    // it, so their texels neither overlap nor leave a gap.
    return static_cast<int32_t>(std::clamp(std::ceil(edge * scale - 0.5), 0.0, double(side)));
  };
  const int32_t left = firstTexelOf(rect.x, across, destination.width);
  const int32_t bottom = firstTexelOf(rect.y, up, destination.height);
  const HwRect to = {left, bottom, firstTexelOf(rect.right(), across, destination.width) - left,
                     firstTexelOf(rect.top(), up, destination.height) - bottom};
  // When the image shrinks, a thin rectangle may supply no texel at all, which counts as success.
  // At scale 0.25, image column 0 gives the edges 0 and 0, because texel 0 takes column 2.
  if (rect.empty() || to.width <= 0 || to.height <= 0) return true;

  // The rows of the rectangle alone, in the destination's format. Without memory for them, the rows are halved: the
  // texels that each half reaches are those that the whole reaches.
  StagedImage staged(context, destination.format, rect.width, rect.height);
  // One row cannot be halved, which is where the recursion ends.
  if (!staged && rect.height == 1) return false;
  if (!staged) {
    const TexelRect lower = {rect.x, rect.y, rect.width, rect.height / 2};
    // An odd row goes to the upper half, so 5 rows become 2 and 3. Both halves keep the full
    // `image` size, and with it the same scale.
    const TexelRect upper = {rect.x, lower.top(), rect.width, rect.height - lower.height};
    return UploadScaledImageRect(context, destination, image, lower, firstTexel, rowPitch) &&
           UploadScaledImageRect(context, destination, image, upper, firstTexel + rowPitch * lower.height, rowPitch);
  }
  const size_t rowBytes = size_t{GetSurfaceFormatInfo(destination.format).bytesPerElement()} * rect.width;
  for (int32_t row = 0; row < rect.height; ++row, firstTexel += rowPitch)
    std::memcpy(staged.row(row), firstTexel, rowBytes);
  const ScopedValue everyGpu(Meta(context).gpuMask, device::kAllGpusMask);
  SurfaceRegion from = staged.finish();
  // The destination rectangle is taken back to image texels, counted from the corner of the staged
  // rows. At scale 0.5 with `rect.x` 11, `to.x` is 5 and the region starts at 10 - 11 = -1. That
  // is outside the staged rows, but the centre of texel 5 falls at 11 - 11 = 0, within them.
  from.x = static_cast<float>(to.x / across - rect.x);
  from.y = static_cast<float>(to.y / up - rect.y);
  from.width = static_cast<float>(to.width / across);
  from.height = static_cast<float>(to.height / up);
  if (!CopySurfaceRegion(context, from, RegionOf({&destination}, to),
                         {.program = CopyProgramFor(*context.hw, destination.format)}))
    return false;
  LetEveryGpuRead(context, destination, device::kAllGpusMask);
  return true;
}

bool CopySurfaceRect(const ContextLinks& context, GpuSurface& source, TexelRect rect, GpuSurface& destination,
                     int32_t x, int32_t y) {
  return CopySurfaceRegionAuto(context, RegionOf({&source}, rect),
                               RegionOf({&destination}, {x, y, rect.width, rect.height}));
}

bool CopyFramebufferRect(const ContextLinks& context, TexelRect rect, GpuSurface& destination, int32_t x, int32_t y) {
  const FramebufferObject& read = Framebuffers(context).read();
  // The destination's format alone decides whether depth or colour is read; without that buffer
  // the copy gives false.
  const bool depth = IsDepthFormat(destination.format);
  if (!(depth ? read.depthStencil() : read.readColor())) return false;
  // Opened before the source is prepared, the section lasts until the copy has been issued.
  const WindowReadSection window(context);
  const SurfaceRegion source =
      depth ? PrepareDepthSource(context, read.depthStencil(), rect) : PrepareReadSurface(context, rect);
  return CopySurfaceRegion(context, source, RegionOf({&destination}, {x, y, rect.width, rect.height}),
                           {.program = CopyProgramFor(*context.hw, destination.format), .fromReadDrawable = true});
}

bool LoadDepthTarget(const ContextLinks& context, GpuSurface& image, GpuSurface& target) {
  // Both rectangles have the target's size, so the image must be at least as large.
  return CopySurfaceRegionAuto(context, RegionOf({&image}, WholeOf(target)), RegionOf({&target}, WholeOf(target)));
}

bool RestoreDepthTextureLayout(const ContextLinks& context, GpuSurface& target, GpuSurface& image) {
  // The target goes through `PrepareDepthSource` before it is read, unlike the image in
  // `LoadDepthTarget`.
  return CopySurfaceRegionAuto(context, PrepareDepthSource(context, {&target}, WholeOf(target)),
                               RegionOf({&image}, WholeOf(target)));
}

}  // namespace vek::gl
