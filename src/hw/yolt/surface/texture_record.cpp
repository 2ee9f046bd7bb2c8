/*
 * Packs surfaces and sampler parameters into the words of a texture record. One surface fills both
 * a texture and a buffer description, and the sampler packers then add filters, level limits and
 * border colour. The surface should come first, because the level range, the multisample case and
 * the rounding of the border colour depend on the level count, dimension and format it leaves in
 * the record. `PackSampler` replaces the sampler words as a whole, so anything added to them has
 * to come after it.
 */
#include "hw/yolt/surface/texture_record.h"

#include <algorithm>
#include <cmath>

#include "hw/yolt/yolt_groups.h"

namespace vek::yolt {

using hw::HwMagFilter;
using hw::HwMinFilter;
using hw::HwVector;
using hw::SamplerParameterBlock;
using hw::SurfaceDescription;
using hw::SurfaceLevelRecord;
using hw::SurfaceShape;

namespace {

constexpr float kMaxAnisotropy = 16;
// 1023/64, the largest value of ten bits with six of them for the fraction.
constexpr float kMaxLod = 15.984375f;
// The top step of the fields that scale a setting from 0 to 1, used for modulation as well as mip
// performance.
constexpr uint32_t kMaxPerformance = 7;

// Indexed by the number of the `HwMagFilter`, so the order must follow that enumeration.
constexpr Filter kMagFilters[] = {Filter::Point, Filter::Bilinear, Filter::Bicubic, Filter::Custom, Filter::Point};

struct MinFilterCodes {
  Filter footprint;
  MipFilter mip;
};
// Indexed by the number of the `HwMinFilter`; each entry splits it into the filter within a level
// and the one between levels.
constexpr MinFilterCodes kMinFilters[] = {
    {Filter::Bilinear, MipFilter::None}, {Filter::Point, MipFilter::None},     {Filter::Point, MipFilter::Point},
    {Filter::Point, MipFilter::Linear},  {Filter::Bilinear, MipFilter::Point}, {Filter::Bilinear, MipFilter::Linear},
    {Filter::Bicubic, MipFilter::None},  {Filter::Point, MipFilter::None},     {Filter::Point, MipFilter::Point},
    {Filter::Bicubic, MipFilter::Point}, {Filter::Custom, MipFilter::Point}};

/// By the whole part of the anisotropy.
constexpr uint8_t kAnisotropyRatios[] = {0, 0, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4};

/// A NaN gives `low`.
float Clamp(float value, float low, float high) { return value > low ? std::min(value, high) : low; }
// Goes through a signed integer because converting a negative float straight to unsigned is
// undefined. The fraction is cut off: 1.5 gives 96, and -0.5 gives 0xFFFFFFE0.
uint32_t Sixtyfourths(float value) { return static_cast<uint32_t>(static_cast<int32_t>(value * 64)); }
// For values of 0 and up, which its callers ensure by clamping or by their choice of constants.
uint32_t Rounded(float value) { return static_cast<uint32_t>(value + 0.5f); }

std::unique_ptr<hw::TextureResourceRecord> CreateTextureRecord() {
  auto record = std::make_unique<TextureRecord>();
  ResourceTypeField::set(record->texture, ResourceType::Texture);
  texture_words::Valid::set(record->texture, true);
  texture_words::Modulation::set(record->texture, kMaxPerformance);
  ResourceTypeField::set(record->buffer, ResourceType::Buffer);
  buffer_words::FullRange::set(record->buffer, true);
  buffer_words::RequestSize::set(record->buffer, 1);
  // Lets a level range that is set before any surface reach every level instead of being cut to
  // the first.
  record->levelCount = hw::kMaxSurfaceLevels;
  return record;
}

void ClearTextureRecord(TextureRecord& record) { record = {}; }

TextureDimension DimensionOf(const SurfaceDescription& surface) {
  using enum TextureDimension;
  // Multisampling overrides the shape: a flat surface becomes Multisample, and every other shape
  // becomes MultisampleArray.
  if (surface.samples > 1) return surface.shape == SurfaceShape::Flat ? Multisample : MultisampleArray;
  constexpr TextureDimension kByShape[] = {Flat, Volume, Cube, Array};
  return kByShape[ToUnderlying(surface.shape)];
}

void BuildTextureWords(const SurfaceDescription& surface, const FormatRecord& format, ResourceWords& words) {
  using namespace texture_words;
  const SurfaceFormatInfo& info = GetSurfaceFormatInfo(surface.format);
  const SurfaceLevelRecord& top = surface.levels[0];
  const SurfaceLevelRecord& next = surface.levels[1];
  const bool linear = IsLinear(static_cast<yolt::ArrayMode>(top.tiling.arrayMode));
  // Each slice has its swizzle, repeating after as many slices as the level has entries.
  const size_t face = surface.slice % top.swizzle.size();

  Dimension::set(words, DimensionOf(surface));
  texture_words::ArrayMode::set(words, top.tiling.arrayMode);
  DepthOrdered::set(words, format.depthOrdered && !linear);
  // The pitch counts blocks, so it is turned into texels first. 64 blocks of width 4 give 256
  // texels and a field of 31.
  PitchEighthsMinus1::set(words, top.pitch * info.blockWidth / 8 - 1);
  WidthMinus1::set(words, surface.width - 1);
  HeightMinus1::set(words, surface.height - 1);
  DepthMinus1::set(words, surface.shape == SurfaceShape::Volume ? surface.depth - 1 : 0);
  LastSlice::set(words, surface.shape == SurfaceShape::Array ? surface.depth - 1 : 0);
  Format::set(words, format.dataFormat);
  // The address is in units of 256 bytes, so the swizzle is shifted down by 8 to match before it
  // is merged in.
  Base::set(words, surface.memory.in256Bytes() | top.swizzle[face] >> 8);
  // The second level has an offset and swizzle of its own; this entry is read even when the
  // surface has one level.
  MipBase::set(words, surface.memory.advanced(next.offset).in256Bytes() | next.swizzle[face] >> 8);
  Signs::set(words, surface.isSigned ? 0x55 : 0);
  Number::set(words, static_cast<NumberFormat>(surface.numberFormat));
  FullRange::set(words, format.fullRange && !surface.isSigned);
  RequestSize::set(words, info.bitsPerElement == 8 && linear ? 1 : 2);
  if (DimensionOf(surface) == TextureDimension::Multisample) {
    BaseLevel::set(words, 0);
    // For a multisampled texture this field carries the logarithm of the sample count: 4 samples
    // give 2 and 8 give 3. `SetLevelRange` leaves such textures alone so as not to overwrite it.
    LastLevel::set(words, std::clamp(CeilLog2(surface.samples), 1u, 3u));
  }
}

// Describes the same memory as a buffer of elements, covering one slice of the top level.
void BuildBufferWords(const SurfaceDescription& surface, const FormatRecord& format, ResourceWords& words) {
  using namespace buffer_words;
  const SurfaceLevelRecord& top = surface.levels[0];
  AddressLow::set(words, hw::Low32(surface.memory.gpuAddress()) | top.swizzle[surface.slice % top.swizzle.size()]);
  AddressHigh::set(words, hw::High32(surface.memory.gpuAddress()));
  Size::set(words, top.sliceBytes);
  Stride::set(words, GetSurfaceFormatInfo(surface.format).bytesPerElement());
  Format::set(words, format.dataFormat);
  Number::set(words, static_cast<NumberFormat>(surface.numberFormat));
  Signed::set(words, surface.isSigned);
}

void BuildTextureFromSurface(LayerContext& context, const SurfaceDescription& surface, TextureRecord& record) {
  const FormatRecord format = context.device.format(surface.format);
  record.memory = surface.memory;
  record.levelCount = surface.levelCount;
  record.format = surface.format;
  // Kept in the record so that later steps need not look up the format again.
  record.selects = format.selects;
  record.borderSelects = format.borderSelects;
  record.coordCount = DimensionOf(surface) == TextureDimension::Volume ? 3 : 2;
  BuildTextureWords(surface, format, record.texture);
  BuildBufferWords(surface, format, record.buffer);
}

void SetLevelRange(const SamplerParameterBlock& block, TextureRecord& record) {
  if (record.dimension() == TextureDimension::Multisample) return;
  const uint32_t top = std::clamp(record.levelCount, 1u, hw::kMaxSurfaceLevels) - 1;
  // Holding the base at or below the top level also keeps the clamp below valid, since its lower
  // bound may not exceed its upper. With five levels, a base of 2 and a maximum of 1000 give 2 to
  // 4, and a base of 9 gives 4 to 4.
  const uint32_t base = std::min(block.baseLevel, top);
  texture_words::BaseLevel::set(record.texture, base);
  texture_words::LastLevel::set(record.texture, std::clamp(block.maxLevel, base, top));
}

void BuildTextureFromView(LayerContext& context, const SurfaceDescription& surface, const SamplerParameterBlock& view,
                          TextureRecord& record) {
  BuildTextureFromSurface(context, surface, record);
  texture_words::Srgb::set(record.texture, view.srgb);
  // Must follow the surface, which sets the level count and the dimension that it reads.
  SetLevelRange(view, record);
}

// The comparison is exact. A colour other than these three has to be supplied through registers.
BorderType BorderTypeOf(const HwVector& color) {
  if (color == HwVector{0, 0, 0, 0}) return BorderType::TransparentBlack;
  if (color == HwVector{0, 0, 0, 1}) return BorderType::OpaqueBlack;
  return color == HwVector{1, 1, 1, 1} ? BorderType::OpaqueWhite : BorderType::Registers;
}

uint32_t FilterCode(Filter filter, uint32_t ratio) {
  // The anisotropic codes lie at a fixed distance from the plain ones. A custom filter keeps its
  // plain code whatever the ratio.
  return ToUnderlying(filter) + (ratio != 0 && filter != Filter::Custom ? kAnisotropic : 0);
}

/// Trades mip filtering for sharper anisotropic filtering, where the settings ask for that.
void PackQualityFields(const SamplerParameterBlock& block, bool highQuality, SamplerWords& words) {
  using namespace sampler_words;
  // Ratio and mip filter are read back from the words, so both must be packed before this runs.
  const uint32_t ratio = AnisotropyRatio::get(words);
  float performance = block.mipPerformance * kMaxPerformance;
  float sharpening = 0;
  if (block.anisotropicMipAdjust != 0) {
    // Replaces the caller's setting. Linear mip filtering in high quality with ratio 4 starts at
    // 4, is scaled by 15/11 to about 5.45 and is stored as 5.
    performance = Mip::get(words) != MipFilter::Linear ? 0.0f : highQuality ? 4.0f : 3.0f;
    if (ratio != 0) {
      performance *= 1 + static_cast<float>(ratio) / 11;
      const bool plain =
          block.minFilter == HwMinFilter::Nearest && block.magFilter == HwMagFilter::Linear && block.lodBias == 0;
      if (!plain) sharpening = highQuality ? 1.0f : 0.75f;
    }
  }
  // The bias offsets the sharpening. At 0.75 it is -29 sixty-fourths, and the sharpening field
  // holds 24.
  AnisotropicBias::set(words, Sixtyfourths(-sharpening * 0.6060606f));
  MipPerformance::set(words, Rounded(Clamp(performance, 0, kMaxPerformance)));
  Sharpening::set(words, Rounded(32 * sharpening));
}

void PackSampler(const SamplerParameterBlock& block, bool highQuality, TextureRecord& record) {
  using namespace sampler_words;
  // The indices come from settings as well as from the GL.
  const Filter mag = kMagFilters[ToUnderlying(block.magFilter) % std::size(kMagFilters)];
  const MinFilterCodes min = kMinFilters[ToUnderlying(block.minFilter) % std::size(kMinFilters)];
  const float anisotropy =
      Clamp(std::min(kMaxAnisotropy - block.anisotropyReduction, block.maxAnisotropy), 1, kMaxAnisotropy);
  // The clamp keeps the index between 1 and 16, inside the table. The fraction is dropped, so 7.9
  // uses entry 7 and gets ratio 3.
  const uint32_t ratio = kAnisotropyRatios[static_cast<size_t>(anisotropy)];

  SamplerWords words{};
  uint32_t wraps = 0;
  // Three bits for each coordinate, the first one lowest.
  for (unsigned c = 0; c < 3; ++c) wraps = InsertBits(wraps, 3 * c, 3, ToUnderlying(block.wrap[c]));
  Wraps::set(words, wraps);
  MagFilter::set(words, FilterCode(mag, ratio));
  MinFilter::set(words, FilterCode(min.footprint, ratio));
  Mip::set(words, min.mip);
  AnisotropyRatio::set(words, ratio);
  Border::set(words, BorderTypeOf(block.borderColor));
  CompareFunction::set(words, block.depthCompare ? ToUnderlying(block.depthCompareFunc) : 0);
  if (record.dimension() != TextureDimension::Multisample) {
    // The tighter of the two limits wins: base level 1 with a minimum of 0.5 gives 1, stored as
    // 64.
    MinLod::set(words, Sixtyfourths(Clamp(std::max(static_cast<float>(block.baseLevel), block.minLod), 0, kMaxLod)));
    MaxLod::set(words, Sixtyfourths(Clamp(std::min(static_cast<float>(block.maxLevel), block.maxLod), 0, kMaxLod)));
  }
  Srgb::set(words, block.srgb);
  Gather::set(words, block.magFilter == HwMagFilter::Gather &&
                         (block.minFilter == HwMinFilter::Gather || block.minFilter == HwMinFilter::GatherMipNearest));
  // Comes after the filters, since it reads the mip filter and the ratio from these words.
  PackQualityFields(block, highQuality, words);

  record.sampler = words;
  record.borderColor = block.borderColor;
  record.pointSampled =
      block.magFilter == HwMagFilter::Nearest && min.footprint == Filter::Point && min.mip != MipFilter::Linear;
  // Modulation lives in the texture words, not the sampler's: 0.5 is scaled to 3.5 and rounded to
  // 4.
  texture_words::Modulation::set(record.texture, Rounded(Clamp(block.modulation, 0, 1) * kMaxPerformance));
}

void PackSamplerWords(LayerContext& context, const SamplerParameterBlock& block, TextureRecord& record) {
  SetLevelRange(block, record);
  PackSampler(block, context.overrideBlock().samplerQualityOverride(), record);
  // `PackSampler` has just stored the unrounded colour and chosen the border type from it.
  // Rounding leaves 0 and 1 as they are, so the fixed border types still hold.
  record.borderColor = QuantisedBorderColor(context, record, record.borderColor);
  record.baseOnlyRelocation = block.relocSelector != 0;
}

void PackSamplerWordsAlt(LayerContext& context, const SamplerParameterBlock& block, TextureRecord& record) {
  PackSampler(block, context.overrideBlock().samplerQualityOverride(), record);
  // Set last because `PackSampler` has replaced the sampler words. This variant leaves the level
  // range alone and keeps the border colour unrounded.
  sampler_words::LodBias::set(record.sampler, PackLodBias(block.lodBias));
}

}  // namespace

HwVector QuantisedBorderColor(const LayerContext& context, const TextureRecord& texture, HwVector color) {
  const ElementFormat element = BuildElementFormat(texture_words::Format::get(texture.texture));
  // Late chips, float formats and block formats take the colour as it is.
  if (context.traits.late || element.isFloat || element.kind == ElementKind::Blocks) return color;
  const SurfaceFormatInfo& info = GetSurfaceFormatInfo(texture.format);
  for (size_t c = 0; c < color.size(); ++c) {
    // A component the format lacks keeps its value, which also avoids dividing by 0 steps.
    if (info.components[c].bits == 0) continue;
    const double steps = LowMask(info.components[c].bits);
    // Rounds to the nearest value the component can hold. With 5 bits there are 31 steps, so 0.5
    // becomes 16/31, about 0.516.
    color[c] = static_cast<float>(std::trunc(color[c] * steps + 0.5) / steps);
  }
  return color;
}

// The range is that of a signed 12-bit number of sixty-fourths, -2048 to 2047. NaN is caught first
// because `Clamp` would turn it into -32.
uint32_t PackLodBias(float bias) { return std::isnan(bias) ? 0 : Sixtyfourths(Clamp(bias, -32, 31.984375f)); }

void InstallDescriptorEntries(hw::TextureEntries& entries) {
  entries.createTextureRecord = hw::Bind<CreateTextureRecord>;
  entries.clearTextureRecord = hw::Bind<ClearTextureRecord>;
  entries.buildTextureFromSurface = hw::Bind<BuildTextureFromSurface>;
  entries.buildTextureFromView = hw::Bind<BuildTextureFromView>;
  entries.packSamplerWords = hw::Bind<PackSamplerWords>;
  entries.packSamplerWordsAlt = hw::Bind<PackSamplerWordsAlt>;
}

}  // namespace vek::yolt
