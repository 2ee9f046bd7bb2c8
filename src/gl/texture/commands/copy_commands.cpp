#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "device/hw_context.h"
#include "gl/back_end_context.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/meta/multi_gpu.h"
#include "gl/meta/texture_transfer.h"
#include "gl/pixel/pixel_modules.h"
#include "gl/pixel/read_framebuffer.h"
#include "gl/state/draw_state_commit.h"
#include "gl/state/state_record.h"
#include "gl/texture/commands/image_access.h"

namespace vek::gl {

using context::ContextLinks;

namespace {

context::GlResult CheckReadFramebuffer(const ContextLinks& context, TexFormat format) {
  const BackEndFramebufferState& framebuffers = Framebuffers(context);
  if (framebuffers.status(FramebufferTarget::Read) != GL_FRAMEBUFFER_COMPLETE_EXT)
    return context::GlResult::InvalidFramebufferOperation;
  const FramebufferObject& read = framebuffers.read();
  const bool depth = Describe(format).base == context::BaseFormat::Depth;
  // A depth image is copied from the depth buffer, and a packed one from the stencil buffer too.
  if (depth &&
      (!read.hasDepthBuffer() || (format == TexFormat::Depth24Stencil8 && !read.hasStencilBuffer(*context.hw))))
    return context::GlResult::InvalidOperation;
  const TargetSurfaces& source = depth ? read.depthStencil() : read.readColor();
  return source && (source.samples() == 1 || framebuffers.isWindow(read)) ? context::GlResult::Ok
                                                                          : context::GlResult::InvalidOperation;
}

bool KeepsDepths(const ContextLinks& context, TexFormat stored);

/// Whether a draw would carry the read buffer's depths into the texture's steps through a float. Between 16 and 24
/// bits that moves some depths a step from where GL's rounding puts them, so those copies are made from the depths
/// read whole.
bool ChangesDepthSteps(const ContextLinks& context, const TexFormatInfo& stored, TexFormat format) {
  if (stored.base != context::BaseFormat::Depth || !KeepsDepths(context, format)) return false;
  const TargetSurfaces& source = Framebuffers(context).read().depthStencil();
  const uint32_t from = source ? IntegerDepthBits(source.format()) : 0, to = IntegerDepthBits(stored.surface);
  return from != 0 && to != 0 && from != to;
}

/// A draw can copy what needs no transfer operation into the formats whose components it can write.
bool CopyOnGpu(const ContextLinks& context, ImageAccess& access, int32_t x, int32_t y) {
  const TexFormatInfo& stored = Describe(access.record().format);
  const bool drawable = stored.base >= context::BaseFormat::Rgb &&
                        !StoresLuminanceAsColor(access.record().requestedFormat) &&
                        (context.hw->caps().surface.format(stored.surface) & format_caps::kRenderable);
  const PixelLayout layout = stored.pixels.layout;
  if (!drawable || TransferOpsFor(context.backEnd->pixels->path, PixelUse::TextureUpload, layout, layout).any() ||
      ChangesDepthSteps(context, stored, access.record().format))
    return false;

  // What lies outside the framebuffer is undefined, so it is simply not written.
  const context::WindowRect bounds = ReadFramebufferBounds(context);
  const TexelRect inside =
      TexelRect{x, y, access.box.extent.width, access.box.extent.height}.within(bounds.width, bounds.height);
  if (inside.empty()) return true;

  const device::GpuSurfaceRef image = access.texture.beginGpuWrite(context, access.index, access.box.z);
  const hw::HwRect written = {access.box.x + (inside.x - x), access.box.y + (inside.y - y), inside.width,
                              inside.height};
  if (!image || !CopyFramebufferRect(context, inside, *image, written.x, written.y) ||
      !ShareWithOtherGpus(context, image, written))
    return false;
  access.texture.finishGpuWrite(context, access.index);
  return true;
}

/// Whether the copy keeps the framebuffer's depths as they are: into a depth texture of depths alone, with no transfer
/// operation that changes them.
bool KeepsDepths(const ContextLinks& context, TexFormat stored) {
  using enum PixelLayout;
  return Describe(stored).base == context::BaseFormat::Depth && stored != TexFormat::Depth24Stencil8 &&
         TransferOpsFor(context.backEnd->pixels->path, PixelUse::TextureUpload, Depth, Depth).none();
}

/// Stores each depth in the steps of the texture, from the depths read whole: through a float, a step of a 24-bit
/// buffer could become the next one. Nothing when the texture's format is not one of whole steps or floats.
std::optional<context::GlResult> CopyDepths(const ContextLinks& context, ImageAccess& access, int32_t x, int32_t y) {
  const PixelFormat format = Describe(access.record().format).pixels;
  const ImageExtent extent = access.box.extent;
  ByteBuffer pixels;
  const std::optional<context::GlResult> read =
      ReadFramebufferDepthsAs(context, {x, y, extent.width, extent.height}, format.type, pixels);
  if (read != context::GlResult::Ok) return read;
  return access.update(PixelUse::TextureUpload, {pixels.data(), format});
}

context::GlResult CopyByReadback(const ContextLinks& context, ImageAccess& access, int32_t x, int32_t y) {
  const TexFormat stored = access.record().format;
  if (KeepsDepths(context, stored)) {
    if (const std::optional<context::GlResult> copied = CopyDepths(context, access, x, y)) return *copied;
  }
  const TexFormat between = stored == TexFormat::Depth24Stencil8                  ? stored
                            : Describe(stored).base == context::BaseFormat::Depth ? TexFormat::Depth32
                                                                                  : TexFormat::Rgba32F;
  const ImageExtent extent = access.box.extent;
  ByteBuffer pixels;
  if (!pixels.allocateZeroed(LevelImageSize(between, extent))) return context::GlResult::OutOfMemory;
  const PixelFormat format = Describe(between).pixels;
  const context::GlResult read =
      ReadFramebufferPixels(context, PixelUse::Plain, {x, y, extent.width, extent.height}, {pixels.data(), format});
  return read != context::GlResult::Ok ? read : access.update(PixelUse::TextureUpload, {pixels.data(), format});
}

context::GlResult CopyRegion(const ContextLinks& context, ImageAccess& access, int32_t x, int32_t y) {
  if (access.box.extent.empty()) return context::GlResult::Ok;
  ValidateDirtyState(*context.state);
  return CopyOnGpu(context, access, x, y) ? context::GlResult::Ok : CopyByReadback(context, access, x, y);
}

}  // namespace

context::GlResult CopyTexImageCore(DriverContext& context, const TexImageArguments& image, GLenum internalFormat,
                                   GLint x, GLint y) {
  const std::optional<ImageTarget> target = FindImageTarget(image, Proxies::Refused);
  if (!target) return context::GlResult::InvalidEnum;
  const std::optional<TexFormat> requested = FindTexFormat(internalFormat);
  if (!requested || !IsValidImageShape(context, image, target->target) ||
      !SuitsCubeFaces(target->target, image.box.extent) ||
      ExceedsSizeLimit(context, target->target, image.box.extent)) {
    return context::GlResult::InvalidValue;
  }

  // The rectangle covers the whole image, its border too: the border comes from the pixels around the interior.
  ImageAccess access(context, *target, image.level, image.box);
  if (const context::GlResult result = CheckReadFramebuffer(context, *requested); result != context::GlResult::Ok)
    return result;
  const TexFormat stored = access.chooseFormat(*requested, image.border);
  const ImageExtent extent = access.box.extent.empty() ? ImageExtent{0, 0, 0} : access.box.extent;
  if (!access.texture.defineLevel(context, access.index, *requested, image.border, {stored, extent}))
    return context::GlResult::OutOfMemory;
  return CopyRegion(context, access, x, y);
}

context::GlResult CopyTexSubImageCore(DriverContext& context, const TexImageArguments& image, GLint x, GLint y) {
  if (!IsValidLevel(context, image.level)) return context::GlResult::InvalidValue;
  const std::optional<ImageTarget> target = FindImageTarget(image, Proxies::Refused);
  if (!target) return context::GlResult::InvalidEnum;

  ImageAccess access(context, *target, image.level, image.box);
  if (const context::GlResult result = access.locateRegion(); result != context::GlResult::Ok) return result;
  if (const context::GlResult result = CheckReadFramebuffer(context, access.record().format);
      result != context::GlResult::Ok)
    return result;
  return CopyRegion(context, access, x, y);
}

}  // namespace vek::gl
