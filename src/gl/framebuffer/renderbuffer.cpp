/*
 * Turns GL internal formats into the formats that renderbuffers are stored in, and creates the
 * surfaces behind a renderbuffer. The lookup walks a fixed table and returns a pointer into it;
 * allocation takes that entry, describes a target from it and builds the target along with the
 * companion surfaces that multisampling uses. It repeats this with higher sample counts until one
 * works. The object then holds both the surfaces and the table entry, from which later queries are
 * answered.
 */
#include "gl/framebuffer/renderbuffer.h"

#include "device/device_properties.h"
#include "device/hw_context.h"

namespace vek::gl {

using device::GpuSurfaceDesc;
using device::HwContext;
using device::ResourceKind;
using device::UsageClass;

namespace {

using enum SurfaceFormat;

struct EnumRange {
  GLenum first = 0;
  // Follows `first` unless given, so {GL_R3_G3_B2} covers one value. An unused range runs from 0
  // to 0 and would match 0, which the lookup therefore turns away first.
  GLenum last = first;
};

struct FormatRow {
  RenderbufferFormat format;
  /// Beside the one that is reported.
  EnumRange accepted[4];
};

// The first row that matches wins, so the order of rows counts where two report the same format.
// GL_RGB5, for example, lies between GL_RGB4 and GL_RGBA16 and so is stored and reported as
// GL_RGBA8 with 8 bits a channel. Luminance and intensity have no place among the six sizes and
// leave them at 0.
constexpr FormatRow kFormats[] = {
    {{Rgba8, GL_RGBA8, {8, 8, 8, 8}}, {{GL_RGB, GL_RGBA}, {GL_R3_G3_B2}, {GL_RGB4, GL_RGBA16}}},
    {{Depth16, GL_DEPTH_COMPONENT16, {0, 0, 0, 0, 16}}},
    {{Depth24X8, GL_DEPTH_COMPONENT24, {0, 0, 0, 0, 24}}, {{GL_DEPTH_COMPONENT}, {GL_DEPTH_COMPONENT32}}},
    {{Depth24Stencil8, GL_DEPTH24_STENCIL8_EXT, {0, 0, 0, 0, 24, 8}},
     {{GL_STENCIL_INDEX}, {GL_DEPTH_STENCIL_EXT}, {GL_STENCIL_INDEX1_EXT, GL_STENCIL_INDEX16_EXT}}},
    {{Luminance16F, GL_LUMINANCE16F_ARB}, {{GL_LUMINANCE}, {GL_LUMINANCE4, GL_LUMINANCE16}}},
    {{Luminance32F, GL_LUMINANCE32F_ARB}},
    {{Intensity16F, GL_INTENSITY16F_ARB}, {{GL_INTENSITY, GL_INTENSITY16}}},
    {{Intensity32F, GL_INTENSITY32F_ARB}},
    {{Alpha16F, GL_ALPHA16F_ARB, {0, 0, 0, 16}}, {{GL_ALPHA}, {GL_ALPHA4, GL_ALPHA16}}},
    {{Alpha32F, GL_ALPHA32F_ARB, {0, 0, 0, 32}}},
    {{Luminance16FAlpha16F, GL_LUMINANCE_ALPHA16F_ARB, {0, 0, 0, 16}},
     {{GL_LUMINANCE_ALPHA}, {GL_LUMINANCE4_ALPHA4, GL_LUMINANCE16_ALPHA16}}},
    {{Luminance32FAlpha32F, GL_LUMINANCE_ALPHA32F_ARB, {0, 0, 0, 32}}},
    {{Rgbx16F, GL_RGB16F_ARB, {16, 16, 16}}},
    {{Rgbx32F, GL_RGB32F_ARB, {32, 32, 32}}},
    {{Rgba16F, GL_RGBA16F_ARB, {16, 16, 16, 16}}},
    {{Rgba32F, GL_RGBA32F_ARB, {32, 32, 32, 32}}},
    // GL has no names for two channels: these report the four-channel formats, which the rows above have claimed. The
    // sizes are those of what is stored, red and green.
    {{Rg16F, GL_RGBA16F_ARB, {16, 16}}, {{GL_RG_FLOAT16_VEK}}},
    {{Rg32F, GL_RGBA32F_ARB, {32, 32}}, {{GL_RG_FLOAT32_VEK}}},
    {{R11FG11FB10F, GL_R11F_G11F_B10F_EXT, {11, 11, 10}}},
    {{Rgb9E5, 0, {9, 9, 9}}, {{GL_RGB9_E5_EXT}}},
};

/// Below this size in either direction a target is not worth its fast-clear tiling.
constexpr uint32_t kSmallestFastClearSize = 32;

// The smaller side decides the tiling: 256 by 16 gets plain tiling, 32 by 32 already the
// fast-clear one. With more than one GPU the usage class changes as well.
GpuSurfaceDesc DescribeTarget(const HwContext& hw, SurfaceFormat format, uint32_t width, uint32_t height,
                              uint32_t samples) {
  return {.format = format,
          .width = width,
          .height = height,
          .kind = IsDepthFormat(format) ? ResourceKind::DepthTarget : ResourceKind::ColorTarget,
          .usage = hw.gpuCount() > 1 ? UsageClass::AnyVideo : UsageClass::Anywhere,
          .tileMode = std::min(width, height) < kSmallestFastClearSize ? device::TileMode::Tiled
                                                                       : device::TileMode::TiledFastClear,
          .samples = samples};
}

// Works on its own copy of the target's description, so the changes below don't reach the target.
// Null when the storage cannot be had; the caller decides whether that matters.
device::GpuSurfaceRef CreateCompanion(HwContext& hw, GpuSurfaceDesc desc, ResourceKind kind,
                                      const device::GpuSurface& target) {
  desc.kind = kind;
  desc.usage = UsageClass::Video;
  desc.numberFormat = kind == ResourceKind::ColorTiles;
  // Depth companions are described with one sample even though the target has several; colour
  // companions keep the target's count.
  if (IsDepthFormat(desc.format)) desc.samples = 1;
  const auto companion = MakeRef<device::GpuSurface>();
  return companion->allocateStorage(hw, desc, &target) ? companion : nullptr;
}

/// Empty on failure. Depth can do without its companions; colour cannot, on a chip that keeps samples as fragments.
TargetSurfaces CreateTarget(HwContext& hw, const GpuSurfaceDesc& desc) {
  TargetSurfaces target{device::AllocGpuSurfaceEvicting(hw, desc)};
  // A failed target and a single-sampled one both leave here, without companions.
  if (!target || target.samples() < 2) return target;
  if (IsDepthFormat(desc.format)) {
    target.companionA = CreateCompanion(hw, desc, ResourceKind::DepthTiles, *target.surface);
    target.companionB = CreateCompanion(hw, desc, ResourceKind::HierarchicalDepth, *target.surface);
    return target;
  }
  const bool needsFragments = hw.caps().surface.fragmentSurfaces;
  if (needsFragments) target.companionB = CreateCompanion(hw, desc, ResourceKind::Fragments, *target.surface);
  target.companionA = CreateCompanion(hw, desc, ResourceKind::ColorTiles, *target.surface);
  // Dropping `target` here also releases the surfaces that did succeed, so the caller sees plain
  // failure and can try another sample count.
  return !needsFragments || (target.companionA && target.companionB) ? target : TargetSurfaces{};
}

}  // namespace

const RenderbufferFormat* FindRenderbufferFormat(GLenum internalFormat) {
  // Without this, 0 would match the unused range of the very first row, and also the row that
  // reports 0.
  if (internalFormat == 0) return nullptr;
  for (const FormatRow& row : kFormats) {
    if (internalFormat == row.format.reported) return &row.format;
    for (const EnumRange& range : row.accepted) {
      if (internalFormat >= range.first && internalFormat <= range.last) return &row.format;
    }
  }
  return nullptr;
}

bool RenderbufferObject::allocate(HwContext& hw, const RenderbufferFormat& format, uint32_t width, uint32_t height,
                                  uint32_t samples) {
  // The old storage goes before the new is requested, so it is lost even if the request fails.
  surfaces_ = {};
  const bool wanted = width > 0 && height > 0;
  // A single-sampled request is held at 1 and never turns into a multisampled one. A request for 3
  // with a maximum of 8 tries 3, then 4 and so on, passing over unsupported counts and those whose
  // allocation fails.
  const uint32_t mostSamples = samples > 1 ? hw.caps().state.maxSamples : 1;
  for (; wanted && !surfaces_ && samples <= mostSamples; ++samples) {
    if (!device::IsSampleCountSupported(hw.device(), samples)) continue;
    surfaces_ = CreateTarget(hw, DescribeTarget(hw, format.surface, width, height, samples));
  }
  // The previous format stays in place on failure. A zero width or height is no failure: it skips
  // the loop, records the new format and leaves the object without surfaces.
  if (wanted && !surfaces_) return false;
  format_ = &format;
  return true;
}

}  // namespace vek::gl
