#include "gl/pixel/read_conversion.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "base/text.h"
#include "gl/back_end_context.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/pieces.h"
#include "gl/pixel/pixel_modules.h"

namespace vek::gl {

using device::GpuSurfaceRef;

namespace {

constexpr unsigned kChannels = 4;

/// A 32-bit integer is written as two 16-bit halves, the lower first.
bool IsWide(PixelType type) { return type == PixelType::Int || type == PixelType::UnsignedInt; }

/// How a row of the client's components lies in the channels of a row of texels.
class Packing {
 public:
  /// `sourceBits` is the width of every component of the surface read, when the client's components are 32-bit
  /// integers or floats.
  explicit Packing(PixelFormat format, unsigned sourceBits = 0) : format_(format), sourceBits_(sourceBits) {}
  static Packing FromKey(uint32_t key) {
    return Packing({PixelLayout(key >> 8 & UINT8_MAX), PixelType(key & UINT8_MAX)}, key >> 16);
  }
  uint32_t key() const { return sourceBits_ << 16 | ToUnderlying(format_.layout) << 8 | ToUnderlying(format_.type); }

  SurfaceFormat surfaceFormat() const {
    if (format_.type == PixelType::Float) return SurfaceFormat::Rgba32F;
    return Describe(format_.type).elementBits == 8 ? SurfaceFormat::Rgba8 : SurfaceFormat::Rgba16;
  }
  bool isSigned() const { return Describe(format_.type).encoding == PixelEncoding::Signed; }
  bool isWide() const { return IsWide(format_.type); }
  unsigned channelsPerComponent() const { return isWide() ? 2 : 1; }
  unsigned sourceBits() const { return sourceBits_; }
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
  unsigned sourceBits_;
};

std::string FetchComponent(char channel, unsigned pixel, PixelComponent component) {
  if (component == PixelComponent::Luminance) return Format("DP3_SAT packed.%c, color%u, 1;\n", channel, pixel);
  return Format("MOV packed.%c, color%u.%c;\n", channel, pixel, "xyzw"[ToUnderlying(component)]);
}

/// The processor sees a component as the integer that the surface holds times the single-precision unit of its
/// width, whose last bit the texture unit may round otherwise; the integer is taken back first so that both see the
/// same c.
std::string TakeLevelsBack(const Packing& packing) {
  const double steps = static_cast<double>(LowMask(packing.sourceBits()));
  const double unit = static_cast<float>(1.0 / steps);
  return Format(
      "MOV_SAT chosen, chosen;\nMAD chosen, chosen, %.1f, 0.5;\nFLR chosen, chosen;\nMUL chosen, chosen, %.17g;\n",
      steps, unit);
}

/// Turns each component c of `chosen` into the halves of c * (2^32 - 1), or of c * (2^32 - 1) / 2 for a signed
/// integer, rounded as the processor's conversion rounds them. A single-precision product cannot hold 32 bits, so
/// the halves are worked out apart: c * 2^16 (or 2^15) splits exactly into the upper half and a fraction, which
/// times 2^16 is the lower half before c (or c / 2) is taken off; a lower half that falls below 0 borrows from the
/// upper. That is exact for every c of at least 2^-8.
std::string WriteWideHalves(const Packing& packing) {
  const bool isSigned = packing.isSigned();
  std::string text = TakeLevelsBack(packing);
  text += Format("MUL upper, chosen, %.1f;\nFRC lower, upper;\nFLR upper, upper;\n", isSigned ? 32768.0 : 65536.0);
  text += "MUL lower, lower, 65536.0;\nFRC carry, lower;\nFLR lower, lower;\n";
  // What rounding adds (one half) and the subtraction of c take from the lower half, or the half of c.
  text += isSigned ? "MAD carry, chosen, -0.5, carry;\n" : "ADD carry, carry, 0.5;\nSUB carry, carry, chosen;\n";
  text += "FLR carry, carry;\nADD lower, lower, carry;\n";
  text += "SUB carry, upper, 1.0;\nCMP upper, lower, carry, upper;\n";
  text += "ADD carry, lower, 65536.0;\nCMP lower, lower, carry, lower;\n";
  text += Format("MUL chosen.xz, lower, %.17g;\nMUL chosen.yw, upper, %.17g;\n", 1 / 65535.0, 1 / 65535.0);
  return text;
}

/// Coordinate 0 has the row in y, and coordinate 1 the number of the texel in x. Parameter 0 is the coordinate of the
/// row's first pixel, and the step to the next.
MetaSource WriteConversionProgram(uint32_t key) {
  const Packing packing = Packing::FromKey(key);
  const unsigned period = packing.period();
  const unsigned pixelsPerPeriod = period * kChannels / packing.channelsPerPixel();
  std::string text = R"(!!ARBfp1.0
PARAM row = program.local[0];
TEMP place, at, color0, color1, color2, color3, packed, chosen, upper, lower, carry;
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
  if (packing.isWide()) {
    text += WriteWideHalves(packing);
  } else if (packing.sourceBits() != 0) {
    text += TakeLevelsBack(packing);
  } else if (packing.isSigned()) {
    const double range = packing.positiveRange();
    text += Format("MOV_SAT chosen, chosen;\nMUL chosen, chosen, %.9f;\n", range);
  }
  return text + "MOV result.color, chosen;\nEND";
}

/// The width that every component of `stored` has, or 0 when they differ or are not plain unsigned fractions.
unsigned ComponentBits(PixelFormat stored) {
  const PixelTypeInfo info = Describe(stored.type);
  if (info.encoding != PixelEncoding::Unsigned) return 0;
  if (!info.packed()) return info.elementBits;
  const auto differs = [&](const PackedField& field) { return field.width != info.fields[0].width; };
  return std::any_of(info.fields.begin(), info.fields.begin() + info.fieldCount, differs) ? 0 : info.fields[0].width;
}

/// For 32-bit integers and floats, the width of the source's components; 0 for other types, and where the GPU's
/// result would not be the processor's to the bit. A luminance is a sum that single precision cannot hold as the
/// processor does, and a pixel unit with fewer mantissa bits than single precision can neither form the processor's
/// floats nor split the product into halves.
unsigned ExactSourceBits(const hw::HwLayerCaps& caps, PixelFormat stored, PixelFormat destination) {
  constexpr unsigned kMostExactBits = 8, kSingleMantissaBits = 23;
  if (!(IsWide(destination.type) || destination.type == PixelType::Float) ||
      caps.pixelMantissaBits < kSingleMantissaBits)
    return 0;
  const PixelLayoutInfo info = Describe(destination.layout);
  if (std::find(info.components.begin(), info.components.begin() + info.count, PixelComponent::Luminance) !=
      info.components.begin() + info.count)
    return 0;
  const unsigned bits = ComponentBits(stored);
  return bits <= kMostExactBits ? bits : 0;
}

bool GpuCanConvert(const hw::HwLayerCaps& caps, const PixelPathState& path, SurfaceFormat source,
                   const DestinationImage& destination) {
  const auto [layout, type] = destination.format;
  const std::optional<PixelFormat> stored = PixelFormatOfSurface(source);
  const PixelLayoutInfo info = Describe(layout);
  const auto isFetched = [](PixelComponent c) { return c <= PixelComponent::Alpha || c == PixelComponent::Luminance; };
  if (!stored || !IsColorLayout(stored->layout) || !IsColorLayout(layout) || type > PixelType::Float ||
      type == PixelType::Bitmap || destination.store.swapBytes ||
      !std::all_of(info.components.begin(), info.components.begin() + info.count, isFetched))
    return false;
  if ((IsWide(type) || type == PixelType::Float) && ExactSourceBits(caps, *stored, destination.format) == 0)
    return false;
  // A float buffer may hold what a float must be clamped from, or a luminance must not.
  if (type == PixelType::Float && (IsFloatType(stored->type) || path.readClamp != context::ColorClamp::FixedOnly))
    return false;
  return TransferOpsFor(path, PixelUse::ReadPixels, stored->layout, layout).none();
}

}  // namespace

GpuSurfaceRef WrapDestination(device::HwContext& hw, SurfaceFormat format, uint32_t texels,
                              const DestinationImage& destination, ImageExtent extent) {
  const ImageLayout layout = ComputeImageLayout(destination.store, destination.format, extent);
  if (!layout.end.valid()) return nullptr;
  const hw::SurfaceCaps& caps = hw.caps().surface;
  const uint32_t texelBytes = GetSurfaceFormatInfo(format).bytesPerElement();
  const uint64_t rowBytes = uint64_t{destination.format.bytesPerPixel()} * extent.width;
  std::byte* first = static_cast<std::byte*>(destination.pixels) + layout.start;
  if (rowBytes != uint64_t{texels} * texelBytes || layout.rowStride != rowBytes ||
      reinterpret_cast<uintptr_t>(first) % caps.baseAlignment != 0 || rowBytes % caps.pitchAlignmentBytes != 0 ||
      texels % caps.pitchAlignmentElements != 0)
    return nullptr;
  GpuSurfaceRef rows = device::CreateGpuSurface(hw, {.format = format,
                                                     .width = texels,
                                                     .height = static_cast<uint32_t>(extent.height),
                                                     .kind = device::ResourceKind::Texture2D,
                                                     .usage = device::UsageClass::Client,
                                                     .clientMemory = first});
  // The layout may want more than the rows: then the GPU would be given memory that is not the application's to give.
  const bool fits =
      rows && rows->resource->pitch() == texels && rows->resource->storageSize() <= rowBytes * extent.height;
  return fits ? rows : nullptr;
}

bool ReadByGpuConversion(const context::ContextLinks& context, const SurfaceRegion& source,
                         const DestinationImage& destination) {
  device::HwContext& hw = *context.hw;
  PixelModules& modules = *context.backEnd->pixels;
  if (!GpuCanConvert(hw.caps(), modules.path, source.format(), destination)) return false;

  const Packing packing(destination.format,
                        ExactSourceBits(hw.caps(), *PixelFormatOfSurface(source.format()), destination.format));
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
                                                                   .kind = device::ResourceKind::Texture2D});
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
  const device::ResourceMapping mapping(hw, *rows->resource, device::MapMode::Read);
  if (!mapping) return false;
  const size_t pitch = size_t{rows->resource->pitch()} * GetSurfaceFormatInfo(rows->format).bytesPerElement();
  for (int32_t y = 0; y < extent.height; ++y) {
    std::memcpy(static_cast<uint8_t*>(destination.pixels) + layout.rowOffset(y), mapping.data() + pitch * y,
                size_t{destination.format.bytesPerPixel()} * extent.width);
  }
  return true;
}

}  // namespace vek::gl
