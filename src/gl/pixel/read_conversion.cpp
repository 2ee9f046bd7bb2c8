#include "gl/pixel/read_conversion.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "base/text.h"
#include "context/back_end_context.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/pieces.h"
#include "gl/pixel/pixel_modules.h"

namespace vek {
namespace {

constexpr unsigned kChannels = 4;

/// How a row of the client's components lies in the channels of a row of texels.
class Packing {
 public:
  explicit Packing(PixelFormat format) : format_(format) {}
  static Packing FromKey(uint32_t key) { return Packing({PixelLayout(key >> 8), PixelType(key & UINT8_MAX)}); }
  uint32_t key() const { return ToUnderlying(format_.layout) << 8 | ToUnderlying(format_.type); }

  SurfaceFormat surfaceFormat() const {
    if (format_.type == PixelType::Float) return SurfaceFormat::Rgba32F;
    return Describe(format_.type).elementBits == 8 ? SurfaceFormat::Rgba8 : SurfaceFormat::Rgba16;
  }
  bool isSigned() const { return Describe(format_.type).encoding == PixelEncoding::Signed; }
  /// A 32-bit integer is its 16-bit value twice over.
  unsigned channelsPerComponent() const {
    return format_.type == PixelType::Int || format_.type == PixelType::UnsignedInt ? 2 : 1;
  }
  unsigned channelsPerPixel() const { return Describe(format_.layout).count * channelsPerComponent(); }
  PixelComponent componentIn(unsigned channel) const {
    return Describe(format_.layout).components[channel % channelsPerPixel() / channelsPerComponent()];
  }
  /// After this many texels, one starts with a pixel again.
  unsigned period() const { return channelsPerPixel() / std::gcd(channelsPerPixel(), kChannels); }
  /// The share of an unsigned channel's range that the positive values have.
  float positiveRange() const { return surfaceFormat() == SurfaceFormat::Rgba8 ? 127.0f / 255 : 32767.0f / 65535; }

 private:
  PixelFormat format_;
};

std::string FetchComponent(char channel, unsigned pixel, PixelComponent component) {
  if (component == PixelComponent::Luminance) return Format("DP3_SAT packed.%c, color%u, 1;\n", channel, pixel);
  return Format("MOV packed.%c, color%u.%c;\n", channel, pixel, "xyzw"[ToUnderlying(component)]);
}

/// Coordinate 0 has the row in y, and coordinate 1 the number of the texel in x. Parameter 0 is the coordinate of the
/// row's first pixel, and the step to the next.
MetaSource WriteConversionProgram(uint32_t key) {
  const Packing packing = Packing::FromKey(key);
  const unsigned period = packing.period();
  const unsigned pixelsPerPeriod = period * kChannels / packing.channelsPerPixel();
  std::string text = R"(!!ARBfp1.0
PARAM row = program.local[0];
TEMP place, at, color0, color1, color2, color3, packed, chosen;
MOV at, fragment.texcoord[0];
)";
  // Into x goes the first pixel of the period, and into y the texel's place in it.
  text += Format("MUL place.x, fragment.texcoord[1].x, %.9f;\nFLR place.x, place.x;\n", 1.0 / period);
  text += Format("MAD place.y, place.x, -%u, fragment.texcoord[1].x;\nMUL place.x, place.x, %u;\n", period,
                 pixelsPerPeriod);
  for (unsigned pixel = 0; pixel < pixelsPerPeriod; ++pixel) {
    text += Format("ADD at.x, place.x, %u;\nMAD at.x, at.x, row.y, row.x;\n", pixel);
    text += Format("TEX color%u, at, texture[0], 2D;\n", pixel);
  }
  for (unsigned texel = 0; texel < period; ++texel) {
    for (unsigned c = 0; c < kChannels; ++c) {
      const unsigned channel = texel * kChannels + c;
      text += FetchComponent("xyzw"[c], channel / packing.channelsPerPixel(), packing.componentIn(channel));
    }
    text += texel == 0 ? "MOV chosen, packed;\n"
                       : Format("SUB at.z, place.y, %u;\nCMP chosen, at.z, chosen, packed;\n", texel);
  }
  if (packing.isSigned()) {
    // Of the two halves of a 32-bit integer, only the upper has the sign.
    const double upper = packing.positiveRange(), lower = packing.channelsPerComponent() == 2 ? 1 : upper;
    text +=
        Format("MOV_SAT chosen, chosen;\nMUL chosen, chosen, {%.9f, %.9f, %.9f, %.9f};\n", lower, upper, lower, upper);
  }
  return text + "MOV result.color, chosen;\nEND";
}

bool GpuCanConvert(const PixelPathState& path, SurfaceFormat source, const DestinationImage& destination) {
  const auto [layout, type] = destination.format;
  const std::optional<PixelFormat> stored = PixelFormatOfSurface(source);
  const PixelLayoutInfo info = Describe(layout);
  const auto isFetched = [](PixelComponent c) { return c <= PixelComponent::Alpha || c == PixelComponent::Luminance; };
  if (!stored || !IsColorLayout(stored->layout) || !IsColorLayout(layout) || type > PixelType::Float ||
      type == PixelType::Bitmap || destination.store.swapBytes ||
      !std::all_of(info.components.begin(), info.components.begin() + info.count, isFetched))
    return false;
  // A float buffer may hold what a float must be clamped from, or a luminance must not.
  if (type == PixelType::Float && (IsFloatType(stored->type) || path.readClamp != ColorClamp::FixedOnly)) return false;
  return TransferOpsFor(path, PixelUse::ReadPixels, stored->layout, layout).none();
}

}  // namespace

GpuSurfaceRef WrapDestination(HwContext& hw, SurfaceFormat format, uint32_t texels, const DestinationImage& destination,
                              ImageExtent extent) {
  const ImageLayout layout = ComputeImageLayout(destination.store, destination.format, extent);
  if (!layout.end.valid()) return nullptr;
  const SurfaceCaps& caps = hw.caps().surface;
  const uint32_t texelBytes = GetSurfaceFormatInfo(format).bytesPerElement();
  const uint64_t rowBytes = uint64_t{destination.format.bytesPerPixel()} * extent.width;
  std::byte* first = static_cast<std::byte*>(destination.pixels) + layout.start;
  if (rowBytes != uint64_t{texels} * texelBytes || layout.rowStride != rowBytes ||
      reinterpret_cast<uintptr_t>(first) % caps.baseAlignment != 0 || rowBytes % caps.pitchAlignmentBytes != 0 ||
      texels % caps.pitchAlignmentElements != 0)
    return nullptr;
  GpuSurfaceRef rows = CreateGpuSurface(hw, {.format = format,
                                             .width = texels,
                                             .height = static_cast<uint32_t>(extent.height),
                                             .kind = ResourceKind::Texture2D,
                                             .usage = UsageClass::Client,
                                             .clientMemory = first});
  // The layout may want more than the rows: then the GPU would be given memory that is not the application's to give.
  const bool fits =
      rows && rows->resource->pitch() == texels && rows->resource->storageSize() <= rowBytes * extent.height;
  return fits ? rows : nullptr;
}

bool ReadByGpuConversion(const ContextLinks& context, const SurfaceRegion& source,
                         const DestinationImage& destination) {
  HwContext& hw = *context.hw;
  PixelModules& modules = *context.backEnd->pixels;
  if (!GpuCanConvert(modules.path, source.format(), destination)) return false;

  const Packing packing(destination.format);
  const ImageExtent extent = {static_cast<int32_t>(source.width), static_cast<int32_t>(source.height)};
  const uint32_t texels = DivideRoundingUp(extent.width * packing.channelsPerPixel(), kChannels);
  const MetaRect area = {0, 0, static_cast<float>(texels), source.height};
  const std::vector<SourcePiece> pieces = SplitSourcePieces(hw, *source.surface->resource, MetaRect::Of(source), area);
  if (pieces.size() != 1 || pieces[0].texture.texels.width != source.width || texels > hw.caps().surface.maxWidth)
    return false;
  const ImageLayout layout = ComputeImageLayout(destination.store, destination.format, extent);
  if (!layout.end.valid()) return false;
  const GpuSurfaceRef direct = WrapDestination(hw, packing.surfaceFormat(), texels, destination, extent);
  const GpuSurfaceRef rows = direct ? direct
                                    : modules.readStaging.get(hw, {.format = packing.surfaceFormat(),
                                                                   .width = texels,
                                                                   .height = static_cast<uint32_t>(extent.height),
                                                                   .kind = ResourceKind::Texture2D});
  if (!rows) return false;

  const MetaTexture& pixels = pieces[0].texture;
  const auto sourceWidth = static_cast<float>(pixels.resource->width());
  const Vec4 row = {(pixels.texels.x + 0.5f) / sourceWidth, 1 / sourceWidth};
  // Unit 1 is never sampled: it is only there for its coordinate, which counts the texels.
  const MetaTexture counter = {pixels.resource, {0, 0, area.width * sourceWidth, 0}};
  if (!Meta(context).draw(
          {.shading = {.textures = {pixels, counter}, .generated = {WriteConversionProgram, packing.key(), {&row, 1}}},
           .target = {.color = {rows->resource}},
           .area = pieces[0].area}))
    return false;

  if (direct) {
    // The application may look at its memory as soon as the command returns.
    hw.finish();
    return true;
  }
  const ResourceMapping mapping(hw, *rows->resource, MapMode::Read);
  if (!mapping) return false;
  const size_t pitch = size_t{rows->resource->pitch()} * GetSurfaceFormatInfo(rows->format).bytesPerElement();
  for (int32_t y = 0; y < extent.height; ++y) {
    std::memcpy(static_cast<uint8_t*>(destination.pixels) + layout.rowOffset(y), mapping.data() + pitch * y,
                size_t{destination.format.bytesPerPixel()} * extent.width);
  }
  return true;
}

}  // namespace vek
