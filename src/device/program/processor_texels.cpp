/*
 * Decides whether a texture lookup can be done on the processor with the result the GPU would
 * give. A fixed table maps the readable surface formats to their encoding and channels, and
 * absence from it is what marks a format as unreadable. `ProcessorSamples` combines that lookup
 * with the texture's kind, its level count and the sampler's parameters, and one failed condition
 * is enough to refuse. Nothing here reads texels or changes state, so the answer holds just for
 * the sampler's state at the time of the call.
 */
#include "device/program/processor_texels.h"

#include <algorithm>
#include <iterator>

#include "device/state/sampler_state.h"

namespace vek::device {
namespace {

/// The formats whose texels the processor reads. The others, compressed, depth, signed, integer and shared-exponent
/// formats among them, and those whose component places the format table does not give as they lie in memory
/// (Bgrx16, Bgrx16F, Bgr10A2), keep their draws on the GPU.
constexpr ProcessorTexelFormat kFormats[] = {
    {SurfaceFormat::Luminance8, TexelEncoding::Unorm, TexelChannels::Luminance},
    {SurfaceFormat::Luminance16, TexelEncoding::Unorm, TexelChannels::Luminance},
    {SurfaceFormat::Luminance16F, TexelEncoding::Half, TexelChannels::Luminance},
    {SurfaceFormat::Luminance32F, TexelEncoding::Float, TexelChannels::Luminance},
    {SurfaceFormat::Intensity8, TexelEncoding::Unorm, TexelChannels::Intensity},
    {SurfaceFormat::Intensity16, TexelEncoding::Unorm, TexelChannels::Intensity},
    {SurfaceFormat::Intensity16F, TexelEncoding::Half, TexelChannels::Intensity},
    {SurfaceFormat::Intensity32F, TexelEncoding::Float, TexelChannels::Intensity},
    {SurfaceFormat::Alpha8, TexelEncoding::Unorm, TexelChannels::Alpha},
    {SurfaceFormat::Alpha16, TexelEncoding::Unorm, TexelChannels::Alpha},
    {SurfaceFormat::Alpha16F, TexelEncoding::Half, TexelChannels::Alpha},
    {SurfaceFormat::Alpha32F, TexelEncoding::Float, TexelChannels::Alpha},
    {SurfaceFormat::Luminance8Alpha8, TexelEncoding::Unorm, TexelChannels::LuminanceAlpha},
    {SurfaceFormat::Luminance16Alpha16, TexelEncoding::Unorm, TexelChannels::LuminanceAlpha},
    {SurfaceFormat::Luminance16FAlpha16F, TexelEncoding::Half, TexelChannels::LuminanceAlpha},
    {SurfaceFormat::Luminance32FAlpha32F, TexelEncoding::Float, TexelChannels::LuminanceAlpha},
    {SurfaceFormat::B2G3R3, TexelEncoding::Unorm, TexelChannels::Rgb},
    {SurfaceFormat::B5G6R5, TexelEncoding::Unorm, TexelChannels::Rgb},
    {SurfaceFormat::Bgrx4, TexelEncoding::Unorm, TexelChannels::Rgb},
    {SurfaceFormat::Bgr5X1, TexelEncoding::Unorm, TexelChannels::Rgb},
    {SurfaceFormat::Bgrx8, TexelEncoding::Unorm, TexelChannels::Rgb},
    {SurfaceFormat::Bgr10X2, TexelEncoding::Unorm, TexelChannels::Rgb},
    {SurfaceFormat::Bgrx32F, TexelEncoding::Float, TexelChannels::Rgb},
    {SurfaceFormat::Rgbx4, TexelEncoding::Unorm, TexelChannels::Rgb},
    {SurfaceFormat::Rgb5X1, TexelEncoding::Unorm, TexelChannels::Rgb},
    {SurfaceFormat::Rgbx8, TexelEncoding::Unorm, TexelChannels::Rgb},
    {SurfaceFormat::Rgb10X2, TexelEncoding::Unorm, TexelChannels::Rgb},
    {SurfaceFormat::Rgbx16, TexelEncoding::Unorm, TexelChannels::Rgb},
    {SurfaceFormat::Rgbx16F, TexelEncoding::Half, TexelChannels::Rgb},
    {SurfaceFormat::Rgbx32F, TexelEncoding::Float, TexelChannels::Rgb},
    {SurfaceFormat::Bgra4, TexelEncoding::Unorm, TexelChannels::Rgba},
    {SurfaceFormat::Bgr5A1, TexelEncoding::Unorm, TexelChannels::Rgba},
    {SurfaceFormat::Bgra8, TexelEncoding::Unorm, TexelChannels::Rgba},
    {SurfaceFormat::Bgra16, TexelEncoding::Unorm, TexelChannels::Rgba},
    {SurfaceFormat::Bgra16F, TexelEncoding::Half, TexelChannels::Rgba},
    {SurfaceFormat::Bgra32F, TexelEncoding::Float, TexelChannels::Rgba},
    {SurfaceFormat::Rgba4, TexelEncoding::Unorm, TexelChannels::Rgba},
    {SurfaceFormat::Rgb5A1, TexelEncoding::Unorm, TexelChannels::Rgba},
    {SurfaceFormat::Rgba8, TexelEncoding::Unorm, TexelChannels::Rgba},
    {SurfaceFormat::Rgb10A2, TexelEncoding::Unorm, TexelChannels::Rgba},
    {SurfaceFormat::Rgba16, TexelEncoding::Unorm, TexelChannels::Rgba},
    {SurfaceFormat::Rgba16F, TexelEncoding::Half, TexelChannels::Rgba},
    {SurfaceFormat::Rgba32F, TexelEncoding::Float, TexelChannels::Rgba},
    {SurfaceFormat::Rg16, TexelEncoding::Unorm, TexelChannels::Rg},
    {SurfaceFormat::Rg16F, TexelEncoding::Half, TexelChannels::Rg},
    {SurfaceFormat::Rg32F, TexelEncoding::Float, TexelChannels::Rg},
    {SurfaceFormat::Rg8, TexelEncoding::Unorm, TexelChannels::Rg},
    {SurfaceFormat::Abgr4, TexelEncoding::Unorm, TexelChannels::Rgba},
    {SurfaceFormat::A1Bgr5, TexelEncoding::Unorm, TexelChannels::Rgba},
    {SurfaceFormat::Abgr8, TexelEncoding::Unorm, TexelChannels::Rgba},
    {SurfaceFormat::A2Bgr10, TexelEncoding::Unorm, TexelChannels::Rgba},
    {SurfaceFormat::Abgr16, TexelEncoding::Unorm, TexelChannels::Rgba},
    {SurfaceFormat::Abgr16F, TexelEncoding::Half, TexelChannels::Rgba},
    {SurfaceFormat::Abgr32F, TexelEncoding::Float, TexelChannels::Rgba},
};

/// The processor's lookups read the one texel nearest the coordinate in one level; a filter that weighs several texels,
/// or two levels, is the GPU's to apply.
bool ReadsOneTexel(const hw::SamplerParameterBlock& parameters) {
  // Both filters are tested, because whether a lookup magnifies or minifies is not known from the
  // sampler alone. A linear magnification filter therefore refuses the sampler even when its
  // minification filter is `Nearest`.
  return parameters.magFilter == hw::HwMagFilter::Nearest &&
         (parameters.minFilter == hw::HwMinFilter::Nearest ||
          parameters.minFilter == hw::HwMinFilter::NearestMipNearest);
}

}  // namespace

// Supporting another format takes a row in the table, and the row's encoding and channels must
// match how its texels lie in memory, since they are handed out unchecked.
std::optional<ProcessorTexelFormat> ProcessorTexelFormatOf(SurfaceFormat format) {
  // A linear search by the `format` member alone, so the rows may stand in any order; if a format
  // were listed twice, the first row would win.
  const auto found = std::ranges::find(kFormats, format, &ProcessorTexelFormat::format);
  // The row is copied into the result, so callers hold no reference to the table. `Bgra8`, for
  // instance, gives `Unorm` with `Rgba`, while `Bgrx16` has no row and gives nothing.
  return found == std::end(kFormats) ? std::nullopt : std::optional(*found);
}

// True means that the lookup may stay on the processor. The answer covers one sampler, so a
// program that reads several needs each of them asked about.
bool ProcessorSamples(const HwSamplerState& sampler) {
  const HwResource* texture = sampler.texture();
  // This has to come before the texture is dereferenced below. The parameters are not looked at in
  // this case, so an empty sampler passes even with linear filters or depth comparison set.
  if (!texture) return true;
  const ResourceKind kind = texture->kind();
  // The accepted kinds are listed one by one, so a kind added to the enumeration later is refused
  // until it is named here.
  const bool shaped = kind == ResourceKind::Texture1D || kind == ResourceKind::Texture2D ||
                      kind == ResourceKind::Texture3D || kind == ResourceKind::TextureCube;
  const hw::SamplerParameterBlock& parameters = sampler.parameters();
  // A texture without levels has no texel to read. With sRGB decoding or depth comparison the GPU
  // returns something other than the stored value, so either one refuses. A 2D `Rgba8` texture
  // with one level and `Nearest` for both filters passes, and the same texture with `srgb` set
  // does not.
  return shaped && ProcessorTexelFormatOf(texture->format()) && texture->description().levelCount > 0 &&
         !parameters.srgb && !parameters.depthCompare && ReadsOneTexel(parameters);
}

}  // namespace vek::device
