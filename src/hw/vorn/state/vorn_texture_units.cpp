/*
 * Packs the register words of a texture unit into a record ahead of time and sends them at
 * emission. One builder derives words from a surface, another from the sampler parameters. They
 * share words 0, 2, 3 and 4 of the record, so each keeps or restores the bits the other owns, and
 * both finish the level range through PlaceLevels. The sampler builder reads the format the
 * surface builder left, so the surface has to come first. Emission treats the record as read-only
 * and merges unit number, swizzle and bias into local copies.
 */
#include <algorithm>
#include <bit>
#include <cmath>

#include "base/half.h"
#include "hw/chip/vorn/texture_words.h"
#include "hw/vorn/state/state_common.h"
#include "hw/vorn/vorn_groups.h"

namespace vek::vorn {

using hw::SurfaceShape;

namespace {

/// The eight register images of a unit, and what they are derived from.
struct TextureRegs final : hw::TextureResourceRecord {
  // Word i goes to register kTextureUnitRegisters[i]: 0 filter, 1 LOD, 2 size, 3 format, 4 pitch,
  // 5 offset, 6 zero, 7 border colour.
  std::array<uint32_t, 8> words{};
  // Filled by the wide image builder and sent by the wide emission; the other variant leaves it 0.
  uint32_t wideSizes = 0;
  /// The format's channel codes for channels 0-3, then the constants 0 and 1.
  std::array<uint8_t, 6> channelCodes{0, 1, 2, 3, 4, 5};
  // Kept because word 5 holds only the low address bits; emission hands this to the relocation of
  // that word.
  hw::SurfaceAddressRef memory;
  SurfaceFormat format = SurfaceFormat::Rgba8;
  // These four limits come from the sampler and are stored uncombined, so PlaceLevels can run
  // again when only the image changes. The defaults 0 to 16 restrict nothing until a sampler is
  // packed.
  uint32_t minimumLevel = 0;
  uint32_t maximumLevel = 16;
  uint32_t baseLevel = 0;
  uint32_t lastLevel = 16;
  uint32_t levelCount = 1;
};

// The image builder encodes the shape's number straight into the Kind field, so the two numberings
// must agree.
static_assert(ToUnderlying(SurfaceShape::Volume) == reg::texture_kind::kVolume &&
              ToUnderlying(SurfaceShape::Cube) == reg::texture_kind::kCube &&
              ToUnderlying(SurfaceShape::Array) == reg::texture_kind::kArray);

namespace filter_word = reg::texture_filter;
namespace size_word = reg::texture_size;
namespace format_word = reg::texture_format;
namespace pitch_word = reg::texture_pitch;

/// The level range of the sampler within the image's levels. A minimum LOD past the maximum level leaves the
/// sampler on that level, as it leaves GL's: the levels after it may hold anything.
void PlaceLevels(TextureRegs& t) {
  // An image without levels counts as having level 0 only; the subtraction would wrap otherwise.
  const uint32_t top = t.levelCount > 0 ? t.levelCount - 1 : 0;
  const uint32_t highest = std::max(t.minimumLevel, t.maximumLevel);
  // With 5 levels, a maximum level of 2 and a minimum LOD of 3, base is min(3, 2, 4) = 2, and the
  // last level below comes out as 2 as well.
  const uint32_t base = std::min({std::max(t.minimumLevel, t.baseLevel), highest, top});
  filter_word::BaseLevel::set(t.words[0], base);
  // The last level is raised to the base so that the range is never reversed: a maximum LOD of 1
  // with a base of 3 gives 3.
  size_word::LastLevel::set(t.words[2], std::min(top, std::max(std::min(t.maximumLevel, t.lastLevel), base)));
}

// Rebuilds words 2 to 5 and touches only the level and flat fields of word 0. The border flag in
// word 3 and the mip adjustment in word 4 belong to the sampler and are carried over, so a new
// surface does not require the sampler to be packed again.
template <bool Wide>
void BuildTextureImageWords(LayerContext& context, const hw::SurfaceDescription& image, TextureRegs& t) {
  const FormatRecord& record = context.device.format(image.format);
  const hw::SurfaceLevelRecord& level = image.levels[0];
  // The shift turns a pitch in blocks into texels: with a width shift of 2, 64 blocks are 256
  // texels. The comparison with the image width below needs that unit.
  const uint32_t pitch = level.pitch << record.block.widthShift;
  // Sizes are stored minus one, and a size of 0 is taken as 1 so that it cannot wrap. The low 11
  // bits go to word 2 and bit 11 to word 4: a width of 4096 is stored as 0x7FF with the high bit
  // set.
  const uint32_t width = std::max(image.width, 1u) - 1, height = std::max(image.height, 1u) - 1;
  const bool volume = image.shape == SurfaceShape::Volume;
  const auto texel = static_cast<uint32_t>(record.texelFormat);

  // Depth is a logarithm rounded down, 8 giving 3 and 6 giving 2. This assignment also clears the
  // last level, which PlaceLevels puts back.
  t.words[2] =
      size_word::WidthMinus1::encode(width & 0x7FF) | size_word::HeightMinus1::encode(height & 0x7FF) |
      size_word::DepthLog2::encode(volume ? static_cast<uint32_t>(std::bit_width(std::max(image.depth, 1u)) - 1) : 0) |
      size_word::PitchDiffers::encode(image.width != pitch);
  for (uint32_t c = 0; c < 4; ++c) t.channelCodes[c] = record.selects[c];
  // The colour unit writes no signed fixed-point values, so a surface kept signed for its range (the accumulation
  // buffer) is read back as it was written.
  const bool isSigned = image.isSigned && GetSurfaceFormatInfo(image.format).isFloat;
  // Everything below bit 27 and the Kind field are made anew. The old word must stay in t.words[3]
  // until the border flag and bit 17 have been picked out of it below.
  uint32_t format = t.words[3] & ~0x07FFFFFFu & ~format_word::Kind::kMask;
  format |= format_word::Texel::encode(texel) | format_word::Signs::encode(isSigned ? 0xF : 0) | 1u << 9 | 1u << 10 |
            1u << 15 | 1u << 19;
  format |=
      (t.words[3] & (format_word::BorderFlag::kMask | 1u << 17)) | format_word::Kind::encode(ToUnderlying(image.shape));
  t.words[3] = format;
  // Bit 5 of the texel code and bit 11 of the sizes live in this word, apart from their lower bits
  // in words 3 and 2.
  t.words[4] = pitch_word::PitchMinus1::encode(pitch - 1) | pitch_word::TexelHigh::encode(texel >> 5 & 1) |
               pitch_word::WidthHigh::encode(width >> 11 & 1) | pitch_word::HeightHigh::encode(height >> 11 & 1) |
               (t.words[4] & pitch_word::AnisotropicMipAdjust::kMask);
  // Bit 2 is the macro flag, bits 3-4 the micro mode.
  t.words[5] = (hw::Low32(image.memory.gpuAddress()) & reg::texture_offset::kAddressMask) |
               reg::texture_offset::Micro::encode(level.tiling.micro) |
               reg::texture_offset::Macro::encode(level.tiling.macro & 1);
  t.memory = image.memory;
  t.format = image.format;
  t.levelCount = image.levelCount;
  // Has to follow both the assignment of word 2, which dropped the last level, and the new level
  // count.
  PlaceLevels(t);
  // The sampler builder keeps these two flags when it rewrites word 0, since only the image knows
  // its shape.
  filter_word::Flat::set(t.words[0], !volume);
  filter_word::FlatHigh::set(t.words[0], false);

  if constexpr (Wide) {
    namespace wide = reg::texture_wide_sizes;
    // Read back from the packed words, so w and h hold only the low 11 bits of size minus one.
    uint32_t w = size_word::WidthMinus1::get(t.words[2]), h = size_word::HeightMinus1::get(t.words[2]);
    uint32_t d = size_word::DepthLog2::get(t.words[2]);
    // A size above 2048 is sent as its half, minus one: a width of 3000 leaves w = 951, and (951 +
    // 2047) >> 1 is 1499. The depth code records which axis was halved: starting from 0 it becomes
    // 13 for width, 14 for height and 15 for both.
    if (pitch_word::WidthHigh::get(t.words[4])) w = (w + 2047) >> 1, d = (d | 13) & 15;
    if (pitch_word::HeightHigh::get(t.words[4])) h = (h + 2047) >> 1, d |= 14;
    t.wideSizes = wide::Depth::encode(d) | wide::Height::encode(h) | wide::Width::encode(w);
  }
}

uint32_t AnisotropyCode(const hw::SamplerParameterBlock& s) {
  constexpr uint8_t kCodes[17] = {0, 0, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4};
  // The limit counts down from 16: a limit of 12 with a maximum of 16 gives a ratio of 4, which is
  // code 2. Fractions are dropped, so 7.9 is looked up as 7 and gives code 3. Ratios of 1 and
  // below give code 0, which turns anisotropy off.
  float r = std::min(16.0f - static_cast<float>(s.anisotropyLimit), s.maxAnisotropy);
  r = r > 1 ? std::clamp(r, 0.0f, 16.0f) : 1.0f;
  return kCodes[static_cast<uint32_t>(r)];
}

/// By minification filter: the minification code and the mip code; and the mip code of formats without filtering.
constexpr uint8_t kMinCodes[12] = {2, 1, 1, 1, 2, 2, 0, 1, 1, 1, 1, 0};
constexpr uint8_t kMipCodes[12] = {0, 0, 1, 2, 1, 2, 0, 0, 1, 1, 1, 0};
// Differs from the table above in entries 3 and 5, where mip code 2 becomes 1.
constexpr uint8_t kUnfilteredMipCodes[12] = {0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 1, 0};

uint32_t Unorm(float c, uint32_t bits) {
  // NaN is replaced first because clamping lets it through and its conversion to an integer is
  // undefined. Adding 0.5 rounds to nearest: 0.5 in 8 bits is 127.5 + 0.5 = 128.
  const float clamped = std::isnan(c) ? 0.0f : std::clamp(c, 0.0f, 1.0f);
  return static_cast<uint32_t>(clamped * static_cast<float>((1u << bits) - 1) + 0.5f);
}
uint32_t Snorm(float c, uint32_t bits) {
  const float clamped = std::isnan(c) ? 0.0f : std::clamp(c, -1.0f, 1.0f);
  const auto v = static_cast<int32_t>(clamped * static_cast<float>((1u << (bits - 1)) - 1) + 0.5f);
  // The mask removes the sign extension, which matters where the result is returned directly and
  // not passed through the Packer.
  return static_cast<uint32_t>(v) & ((1u << bits) - 1);
}

/// Fields from the most significant down.
struct Packer {
  // Each put moves the earlier fields up, so the first one ends highest. Fields of 31, 0 and 31 in
  // 5, 6 and 5 bits give 0xF81F.
  uint32_t word = 0;
  void put(uint32_t value, uint32_t bits) { word = word << bits | (value & ((bits == 32 ? 0 : 1u << bits) - 1)); }
};

/// The border colour in the texel layout of the format, by the format's number.
uint32_t PackBorderColor(SurfaceFormat format, const hw::HwVector& color) {
  const auto [r, g, b, a] = color;
  const auto u = [](float c, uint32_t n) { return Unorm(c, n); };
  const auto h = [](float c) { return uint32_t{FloatToHalfFlushed(c)}; };
  const auto f = [](float c) { return hw::FloatBits(c); };
  Packer p;
  const auto fields = [&](std::initializer_list<std::pair<uint32_t, uint32_t>> list) {
    for (const auto& [value, bits] : list) p.put(value, bits);
    return p.word;
  };
  // The cases are the numeric values of SurfaceFormat. Renumbering that enumeration changes the
  // layouts chosen here without any compile error.
  switch (static_cast<uint32_t>(format)) {
    case 0:
    case 4:
    case 51: return u(r, 8);
    case 1:
    case 5:
    case 53: return u(r, 16);
    case 2:
    case 6:
    case 54: return h(r);
    case 3:
    case 7: return f(r);
    case 8: return u(a, 8);
    case 9: return u(a, 16);
    case 10: return h(a);
    case 11: return f(a);
    case 12:
    case 47:
    case 52: return fields({{u(a, 8), 8}, {u(r, 8), 8}});
    case 13: return fields({{u(a, 16), 16}, {u(r, 16), 16}});
    case 14: return fields({{h(a), 16}, {h(r), 16}});
    case 15: return fields({{Snorm(a, 8), 8}, {Snorm(r, 8), 8}});
    case 16: return fields({{u(r, 3), 3}, {u(g, 3), 3}, {u(b, 2), 2}});
    case 17: return fields({{u(r, 5), 5}, {u(g, 6), 6}, {u(b, 5), 5}});
    // Layouts whose top bits carry no alpha fill them with the largest value of the field: 15
    // here, 1, 255 or 0x7F in others.
    case 18: return fields({{15, 4}, {u(r, 4), 4}, {u(g, 4), 4}, {u(b, 4), 4}});
    case 25: return fields({{15, 4}, {u(b, 4), 4}, {u(g, 4), 4}, {u(r, 4), 4}});
    case 19: return fields({{1, 1}, {u(r, 5), 5}, {u(g, 5), 5}, {u(b, 5), 5}});
    case 26: return fields({{1, 1}, {u(b, 5), 5}, {u(g, 5), 5}, {u(r, 5), 5}});
    case 20:
    case 22:
    case 48:
    case 74: return fields({{255, 8}, {u(r, 8), 8}, {u(g, 8), 8}, {u(b, 8), 8}});
    case 27:
    case 29: return fields({{255, 8}, {u(b, 8), 8}, {u(g, 8), 8}, {u(r, 8), 8}});
    case 21: return fields({{u(r, 10), 10}, {u(g, 10), 10}, {u(b, 10), 10}});
    case 28: return fields({{u(b, 10), 10}, {u(g, 10), 10}, {u(r, 10), 10}});
    case 23:
    case 24: return fields({{0x7F, 8}, {Snorm(r, 8), 8}, {Snorm(g, 8), 8}, {Snorm(b, 8), 8}});
    case 30:
    case 31: return fields({{0x7F, 8}, {Snorm(b, 8), 8}, {Snorm(g, 8), 8}, {Snorm(r, 8), 8}});
    case 32: return fields({{u(a, 4), 4}, {u(r, 4), 4}, {u(g, 4), 4}, {u(b, 4), 4}});
    case 39: return fields({{u(a, 4), 4}, {u(b, 4), 4}, {u(g, 4), 4}, {u(r, 4), 4}});
    case 67: return fields({{u(r, 4), 4}, {u(g, 4), 4}, {u(b, 4), 4}, {u(a, 4), 4}});
    // This layout sets its alpha bit from 1.0 up, while 40 and 68 round at 0.5: an alpha of 0.7
    // gives 0 here and 1 there.
    case 33: return fields({{a >= 1 ? 1u : 0u, 1}, {u(r, 5), 5}, {u(g, 5), 5}, {u(b, 5), 5}});
    case 40: return fields({{a + 0.5f >= 1 ? 1u : 0u, 1}, {u(b, 5), 5}, {u(g, 5), 5}, {u(r, 5), 5}});
    case 68: return fields({{u(r, 5), 5}, {u(g, 5), 5}, {u(b, 5), 5}, {a + 0.5f >= 1 ? 1u : 0u, 1}});
    case 34:
    case 36:
    case 49:
    case 50: return fields({{u(a, 8), 8}, {u(r, 8), 8}, {u(g, 8), 8}, {u(b, 8), 8}});
    case 41:
    case 43: return fields({{u(a, 8), 8}, {u(b, 8), 8}, {u(g, 8), 8}, {u(r, 8), 8}});
    case 69:
    case 71: return fields({{u(r, 8), 8}, {u(g, 8), 8}, {u(b, 8), 8}, {u(a, 8), 8}});
    case 35: return fields({{u(a, 2), 2}, {u(r, 10), 10}, {u(g, 10), 10}, {u(b, 10), 10}});
    case 42:
    case 75: return fields({{u(a, 2), 2}, {u(b, 10), 10}, {u(g, 10), 10}, {u(r, 10), 10}});
    case 70: return fields({{u(r, 10), 10}, {u(g, 10), 10}, {u(b, 10), 10}, {u(a, 2), 2}});
    case 37:
    case 38: return fields({{Snorm(a, 8), 8}, {Snorm(r, 8), 8}, {Snorm(g, 8), 8}, {Snorm(b, 8), 8}});
    case 44:
    case 46:
    case 63: return fields({{Snorm(a, 8), 8}, {Snorm(b, 8), 8}, {Snorm(g, 8), 8}, {Snorm(r, 8), 8}});
    case 72:
    case 73: return fields({{Snorm(r, 8), 8}, {Snorm(g, 8), 8}, {Snorm(b, 8), 8}, {Snorm(a, 8), 8}});
    case 55:
    case 57: return fields({{u(r, 16), 16}, {u(r, 16), 16}});
    // Not built with the Packer, because bits 10, 21 and 31 stay clear between and above the
    // fields.
    case 60: return u(b, 9) << 22 | u(g, 10) << 11 | u(r, 10);
    case 61: return Snorm(r, 16);
    case 62: return fields({{Snorm(g, 16), 16}, {Snorm(r, 16), 16}});
    case 64: return fields({{u(g, 16), 16}, {u(r, 16), 16}});
    case 65: return fields({{h(g), 16}, {h(r), 16}});
    case 66: return fields({{Snorm(g, 8), 8}, {Snorm(r, 8), 8}});
    default: return 0;
  }
}

// Rewrites words 0, 1, 6 and 7 and one flag each in words 3 and 4. The format decides filtering
// and border layout, so after an image of another format is placed in the record the sampler has
// to be packed again.
void BuildTextureSamplerWords(LayerContext& context, const hw::SamplerParameterBlock& s, TextureRegs& t) {
  const FormatRecord& record = context.device.format(t.format);
  // Minification values past 11 use the last entry of the filter tables, which keeps the lookups
  // in range.
  const uint32_t mag = ToUnderlying(s.magFilter), min = std::min<uint32_t>(ToUnderlying(s.minFilter), 11);
  const uint32_t anisotropy = AnisotropyCode(s);
  uint32_t filter =
      t.words[0] & (filter_word::BaseLevel::kMask | filter_word::Flat::kMask | filter_word::FlatHigh::kMask);
  filter |= filter_word::Anisotropy::encode(anisotropy);
  if (record.has(format_caps::kFilterable)) {
    // Anisotropic filtering replaces both filters, but not for a magnification filter of 0 or a
    // minification filter from 1 to 3. The mip code is looked up the same way either way.
    if (anisotropy != 0 && mag != 0 && (min < 1 || min > 3))
      filter |= filter_word::Magnify::encode(reg::filter_code::kAnisotropic) |
                filter_word::Minify::encode(reg::filter_code::kAnisotropic);
    else
      filter |= filter_word::Magnify::encode(mag + 1) | filter_word::Minify::encode(kMinCodes[min]);
    filter |= filter_word::Mip::encode(kMipCodes[min]);
  } else {
    filter |= filter_word::Magnify::encode(reg::filter_code::kPoint) |
              filter_word::Minify::encode(reg::filter_code::kPoint) |
              filter_word::Mip::encode(kUnfilteredMipCodes[min]);
  }
  // Restored on every call, since an earlier gather sampler may have left 6 in these entries.
  for (uint32_t c = 0; c < 4; ++c) t.channelCodes[c] = record.selects[c];
  // With 6 in the four channel entries, swizzle selectors 0 to 3 all yield code 6, while selectors
  // 4 and 5 still reach the constants.
  if (s.magFilter == hw::HwMagFilter::Gather && (min == 7 || min == 8)) std::fill_n(t.channelCodes.begin(), 4, 6);

  // Tested on the packed codes, so it also holds when the format, not the sampler, forced point
  // filtering.
  const bool bothPoint = filter_word::Magnify::get(filter) == reg::filter_code::kPoint &&
                         filter_word::Minify::get(filter) == reg::filter_code::kPoint;
  for (uint32_t axis = 0; axis < 3; ++axis) {
    uint32_t wrap = ToUnderlying(s.wrap[axis]) & 7;
    // Wrap codes 4 and 5 become 2 and 3 when neither filter blends texels.
    if (bothPoint && (wrap == 4 || wrap == 5)) wrap -= 2;
    filter |= wrap << (3 * axis);  // The three `Wrap` fields.
  }
  t.words[0] = filter;

  // The upper limit is 63/32, so the product with 32 below is at most 63 and fits its six bits.
  const float sharpening = std::isnan(s.sharpening) ? 0.0f : std::clamp(s.sharpening, 0.0f, 1.96875f);
  const bool flag = (s.anisotropicMipAdjust & 1) != 0;
  // The product of the two factors is rounded to a step from 0 to 3: 0.5 gives 1.5 + 0.5 = 2. The
  // bias is absent here because emission adds it for each unit.
  t.words[1] = (static_cast<uint32_t>(s.mipPerformance * s.modulation * 3 + 0.5f) & 3) << 15 |
               ((s.filterTuning & 7) | 24) << 17 | ((static_cast<uint32_t>(32 * sharpening) & 63) | 64) << 23 |
               1u << 31 | uint32_t{flag} << 30;

  // Mind the names: the record's minimumLevel and maximumLevel hold the sampler's level limits,
  // while its baseLevel and lastLevel hold the LOD limits.
  t.minimumLevel = s.baseLevel;
  t.maximumLevel = s.maxLevel;
  // Both limits are cut to the deepest level before they become integers: a float past the integer range has none.
  t.baseLevel = s.minLod > 0 ? static_cast<uint32_t>(std::min(s.minLod, 16.0f)) : 0;
  // Fractions are dropped, so 3.7 gives level 3. Negative limits and NaN fail the comparison and
  // give 0.
  t.lastLevel = s.maxLod > 0 ? static_cast<uint32_t>(std::min(s.maxLod, 16.0f)) : 0;
  // Word 0 was just rebuilt with the old base level in it; this replaces it and the last level in
  // word 2.
  PlaceLevels(t);

  t.words[7] = record.has(format_caps::kBorderColor) ? PackBorderColor(t.format, s.borderColor) : 0;
  t.words[6] = 0;
  pitch_word::AnisotropicMipAdjust::set(t.words[4], flag);
  format_word::BorderFlag::set(t.words[3], s.borderFlag);
}

/// Each unit takes its own bias; the selectors choose among the channel codes.
template <bool Wide>
void EmitTextureUnits(LayerContext& context, hw::TextureStage, uint32_t usedMask, uint32_t emitMask,
                      std::span<const hw::TextureBinding> units) {
  PacketWriter out(context);
  // Room for the largest case: nine registers of two dwords and one relocation per unit, plus the
  // writes outside the loop.
  out.reserve(18 * reg::kTextureUnits + 4, reg::kTextureUnits);
  if constexpr (!Wide) out.write(reg::kFloatPoint, 0);
  const std::vector<uint8_t>& slots = context.state.unitSlotMap;
  for (uint32_t u = 0; u < units.size() && u < reg::kTextureUnits; ++u) {
    const hw::TextureBinding& binding = units[u];
    // A skipped unit gets no register writes here, yet the enable word at the end still covers it
    // if usedMask names it.
    if ((emitMask >> u & 1) == 0 || binding.record == nullptr) continue;
    // Contexts on other threads may be emitting the same record: the unit's own words are made here.
    const auto& t = static_cast<const TextureRegs&>(*binding.record);
    // Selectors above 5 are read as 5, the constant 1.
    const auto code = [&](uint32_t selector) { return uint32_t{t.channelCodes[std::min(selector, 5u)]} & 7; };
    uint32_t format = t.words[3] & (Wide ? ~format_word::Selects::kMask : format_word::kRecordFields);
    format |= format_word::AlphaSelect::encode(code(binding.swizzle[3])) |
              format_word::RedSelect::encode(code(binding.swizzle[0])) |
              format_word::GreenSelect::encode(code(binding.swizzle[1])) |
              format_word::BlueSelect::encode(code(binding.swizzle[2]));
    if constexpr (!Wide) {
      // A unit outside the map, or any unit before a map has been set, takes slot 0.
      const uint32_t slot = binding.compactIndex < slots.size() ? slots[binding.compactIndex] : 0;
      format |= format_word::CacheSlot::encode(slot);
    }
    // The cast goes through a signed integer because converting a negative float straight to
    // unsigned is undefined.
    const float bias = std::isnan(binding.lodBias) ? 0.0f : std::clamp(binding.lodBias, -16.0f, 15.96875f);
    uint32_t lod = t.words[1];
    reg::texture_lod::Bias::set(lod, static_cast<uint32_t>(static_cast<int32_t>(reg::texture_lod::kBiasSteps * bias)));

    // The unit number is added here because the record does not know it, so one record can serve
    // several units.
    const uint32_t values[] = {(t.words[0] & ~filter_word::Unit::kMask) | filter_word::Unit::encode(u),
                               lod,
                               t.words[2],
                               format,
                               t.words[4],
                               t.words[5],
                               t.words[6],
                               t.words[7]};
    for (uint32_t i = 0; i < 8; ++i) {
      // The write returns where the value landed, and the relocation of the offset word needs that
      // place. The value given to it includes the tiling bits beside the address.
      uint32_t* place = out.write(reg::TextureRegister(reg::kTextureUnitRegisters[i], u), values[i]);
      if (reg::kTextureUnitRegisters[i] == reg::kTextureOffset)
        out.relocate(hw::Relocation(t.memory, RelocationKind::TextureBase, values[i], u), place);
    }
    if constexpr (Wide) out.write(reg::TextureRegister(reg::kTextureWideSizes, u), t.wideSizes);
  }
  Store(out, reg::kTextureEnables, usedMask & 0xFFFF);
}

void SetUnitSlotMap(LayerContext& context, std::span<const uint8_t> map) {
  // Copied, so the caller's map need not outlive the call.
  context.state.unitSlotMap.assign(map.begin(), map.end());
}

std::unique_ptr<hw::TextureResourceRecord> CreateTextureRecord() { return std::make_unique<TextureRegs>(); }

}  // namespace

void InstallTextureEntries(const Device& device, hw::TextureEntries& entries) {
  entries.createTextureRecord = hw::Bind<CreateTextureRecord>;
  entries.packSamplerWords = hw::Bind<BuildTextureSamplerWords>;
  // Builder and emitter must be of the same variant: only the wide builder fills the sizes the
  // wide emitter sends, and only the narrow emitter uses the slot map.
  if (device.traits.wide) {
    entries.buildTextureFromSurface = hw::Bind<BuildTextureImageWords<true>>;
    entries.emitUnitsByMask = hw::Bind<EmitTextureUnits<true>>;
  } else {
    entries.buildTextureFromSurface = hw::Bind<BuildTextureImageWords<false>>;
    entries.emitUnitsByMask = hw::Bind<EmitTextureUnits<false>>;
    entries.setUnitSlotMap = hw::Bind<SetUnitSlotMap>;
  }
}

}  // namespace vek::vorn
