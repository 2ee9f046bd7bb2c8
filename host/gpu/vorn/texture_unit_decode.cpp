/*
 * Turns the registers of the texture units that a draw samples into textures and sampler states,
 * then answers the draw's texture requests from them. `decode` has to run first: it clears and
 * fills `units_` one unit at a time, and a setting that cannot be modelled is recorded as a fault
 * and ends it with false. For each unit, `decodeUnit` settles format, kind and level range before
 * it calls `mapLevels`, which lays the levels out from those results and maps their memory.
 * `sample` only reads `units_`, and turns a cube map's direction into a face and a position on it
 * before the shared sampler sees the request.
 */
#include "gpu/vorn/texture_unit_decode.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <optional>
#include <variant>

#include "base/bits.h"
#include "hw/chip/vorn/formats.h"
#include "hw/chip/vorn/texture_words.h"
#include "hw/chip/vorn/tiling.h"

namespace vek::gpu::vorn {
namespace {

using vek::vorn::TexelFormat;
using yolt::DataFormat;
namespace filter = reg::texture_filter;
namespace size = reg::texture_size;
namespace format = reg::texture_format;
namespace pitch = reg::texture_pitch;
namespace offset = reg::texture_offset;

/// Family 14 has a choice of micro-tile sizes; the others have 32-byte micro tiles.
constexpr ChipFamily kFamilyWithTileChoice = 14;
// Taken from `Texture::levels`, so that the places laid out in `mapLevels` and the texture's own
// levels share one index, the level number.
constexpr size_t kLevels = std::tuple_size_v<decltype(Texture::levels)>;

/// What the texture unit reads for each of its format codes. The pipeline names components like the unit names
/// channels, from the lowest bits up; only the colour block formats put blue in channel 0.
struct TexelRow {
  TexelFormat texel;
  DataFormat data;
};
// A format code without a row here is refused by `decodeUnit`, so a new row is what lets a format
// through, provided that its codec knows the element's size.
constexpr TexelRow kTexels[] = {
    {TexelFormat::X8, DataFormat::X8},
    {TexelFormat::X16, DataFormat::X16},
    {TexelFormat::X4Y4, DataFormat::X4Y4},
    {TexelFormat::X8Y8, DataFormat::X8Y8},
    {TexelFormat::X16Y16, DataFormat::X16Y16},
    {TexelFormat::X2Y3Z3, DataFormat::X2Y3Z3},
    {TexelFormat::X5Y6Z5, DataFormat::X5Y6Z5},
    {TexelFormat::X11Y11Z10, DataFormat::X11Y11Z10},
    {TexelFormat::X4Y4Z4W4, DataFormat::X4Y4Z4W4},
    {TexelFormat::X5Y5Z5W1, DataFormat::X5Y5Z5W1},
    {TexelFormat::X8Y8Z8W8, DataFormat::X8Y8Z8W8},
    {TexelFormat::X10Y10Z10W2, DataFormat::X10Y10Z10W2},
    {TexelFormat::X16Y16Z16W16, DataFormat::X16Y16Z16W16},
    {TexelFormat::Dxt1, DataFormat::Dxt1},
    {TexelFormat::Dxt3, DataFormat::Dxt3},
    {TexelFormat::Dxt5, DataFormat::Dxt5},
    {TexelFormat::X8Y24, DataFormat::X8Y24},
    {TexelFormat::X32Y32Z32W32, DataFormat::X32Y32Z32W32},
    {TexelFormat::X16Float, DataFormat::X16Float},
    {TexelFormat::X16Y16Float, DataFormat::X16Y16Float},
    {TexelFormat::X16Y16Z16W16Float, DataFormat::X16Y16Z16W16Float},
    {TexelFormat::OneChannelBlocks, DataFormat::OneChannelBlocks},
    {TexelFormat::TwoChannelBlocks, DataFormat::TwoChannelBlocks},
    {TexelFormat::X32Float, DataFormat::X32Float},
    {TexelFormat::X32Y32Float, DataFormat::X32Y32Float},
    {TexelFormat::X32Y32Z32W32Float, DataFormat::X32Y32Z32W32Float},
};

// Null for a code that the table does not list. The pointer leads into the constant table, so it
// stays valid.
const TexelRow* TexelRowOf(uint32_t code) {
  for (const TexelRow& row : kTexels)
    if (static_cast<uint32_t>(row.texel) == code) return &row;
  return nullptr;
}

bool IsColorBlocks(DataFormat data) {
  return data == DataFormat::Dxt1 || data == DataFormat::Dxt3 || data == DataFormat::Dxt5;
}

/// The pipeline's component that holds channel `channel` of the unit.
uint8_t ComponentOf(DataFormat data, uint32_t channel) {
  // Channels 0 and 2 change places and 1 and 3 stay. The swap is its own inverse, so it serves
  // both for selects and for putting a decoded border in order. `channel` indexes the table and
  // must be below 4.
  constexpr uint8_t kBlueFirst[4] = {2, 1, 0, 3};
  return IsColorBlocks(data) ? kBlueFirst[channel] : static_cast<uint8_t>(channel);
}

/// The border register holds one element of a format of at most 32 bits; wider formats and the block formats have
/// their channels in 8 bits each, in the order of the format's channels.
Float4 DecodeBorder(uint32_t word, DataFormat data, const ElementCodec& codec) {
  const yolt::ElementFormat& element = codec.element();
  // Zeroed and larger than the register's word, so that the codec finds zeros, not stray memory,
  // past the bytes that the register gives.
  std::array<std::byte, sizeof(ElementBits)> bytes{};
  std::memcpy(bytes.data(), &word, sizeof(word));
  // An element that fits the register is decoded just as a texel of the texture would be, with the
  // same codec.
  if (element.kind == yolt::ElementKind::Plain && element.bitsPerElement <= 32) return codec.decode(bytes.data());
  const uint32_t channels = data == DataFormat::OneChannelBlocks   ? 1
                            : data == DataFormat::TwoChannelBlocks ? 2
                            : IsColorBlocks(data)                  ? 4
                                                                   : element.componentCount;
  // Indexed by the channel count less one. Three channels share the four-byte format, and the
  // clamp below keeps the index in 0 to 3 whatever count the element reports.
  constexpr DataFormat kBytes[] = {DataFormat::X8, DataFormat::X8Y8, DataFormat::X8Y8Z8W8, DataFormat::X8Y8Z8W8};
  // Float formats take their border bytes as signed, like the signed formats, so such a border
  // lies in -1 to 1.
  const Numeric numeric = codec.numeric() == Numeric::Snorm || element.isFloat ? Numeric::Snorm : Numeric::Unorm;
  const Float4 raw = ElementCodec(kBytes[std::clamp(channels, 1u, 4u) - 1], numeric).decode(bytes.data());
  Float4 border = raw;
  // For a colour block format the first byte lands in component 2 and the third in component 0;
  // for the others this copies each component onto itself.
  for (uint32_t c = 0; c < 4; ++c) border[ComponentOf(data, c)] = raw[c];
  return border;
}

/// Which axis of the direction gives a cube face's s, t and major coordinate, and with which sign. The faces are
/// slices in the order +x, -x, +y, -y, +z, -z.
struct FaceAxes {
  uint8_t s, t, major;
  float sSign, tSign, majorSign;
};
// The row number is the face that `FaceOf` returns, and axes 0, 1, 2 are x, y, z. The first row,
// for +x, reads: s from -z, t from -y, major from +x. `majorSign` makes the major coordinate
// positive on the face that was picked.
constexpr FaceAxes kFaces[6] = {
    {2, 1, 0, -1, -1, 1}, {2, 1, 0, 1, -1, -1}, {0, 2, 1, 1, 1, 1},
    {0, 2, 1, 1, -1, -1}, {0, 1, 2, 1, -1, 1},  {0, 1, 2, -1, -1, -1},
};

// Ties go to x before y and y before z, so (1, 1, 0) is on face 0, as is the zero direction.
// Comparisons with NaN fail and fall through to a later return, so the result can index `kFaces`
// for any input.
unsigned FaceOf(float x, float y, float z) {
  const float ax = std::abs(x), ay = std::abs(y), az = std::abs(z);
  if (ax >= ay && ax >= az) return x >= 0 ? 0 : 1;
  if (ay >= az) return y >= 0 ? 2 : 3;
  return z >= 0 ? 4 : 5;
}

/// A cube map's request with the direction turned into s and t on the face, in 0 to 1, and the face; given gradients
/// are turned with it.
struct FaceRequest {
  // `request` points into these vectors, so the object must stay where it was built, and alive,
  // until the sampler has returned; a copy's request would still point into the first object.
  LaneVector coordinates;
  LaneVector gradientX, gradientY;
  TextureRequest request;

  // The request starts as a copy of the given one, which carries over whatever is not replaced at
  // the end of the constructor.
  explicit FaceRequest(const TextureRequest& direction) : request(direction) {
    // The level of detail compares a quad's lanes, so whole quads are turned.
    const unsigned lanes = std::min(AlignUp(direction.laneCount, 4u), kLaneCount);
    const auto at = [&](unsigned axis, unsigned lane) { return (*direction.coordinates[axis])[lane]; };
    for (unsigned lane = 0; lane < lanes; ++lane) {
      const unsigned face = FaceOf(at(0, lane), at(1, lane), at(2, lane));
      const FaceAxes& axes = kFaces[face];
      const float major = axes.majorSign * at(axes.major, lane);
      const float sc = axes.sSign * at(axes.s, lane), tc = axes.tSign * at(axes.t, lane);
      // Written as a negation so that NaN counts as flat too. A direction with no length then
      // reads the middle of its face instead of dividing by zero.
      const bool flat = !(major > 0);
      // The quotient lies in -1 to 1 and is moved to 0 to 1. The direction (2, 1, -1) is on face 0
      // with major 2, sc 1 and tc -1, which gives s = 0.5 * (0.5 + 1) = 0.75 and t = 0.5 * (-0.5 +
      // 1) = 0.25.
      coordinates[0][lane] = flat ? 0.5f : 0.5f * (sc / major + 1);
      coordinates[1][lane] = flat ? 0.5f : 0.5f * (tc / major + 1);
      coordinates[2][lane] = static_cast<float>(face);
      // `gradientX` answers for both gradients: a request that sets it must set `gradientY` as
      // well, as the loop below reads through both.
      if (direction.gradientX == nullptr || flat) continue;
      for (auto [given, turned] : {std::pair{direction.gradientX, &gradientX}, {direction.gradientY, &gradientY}}) {
        // The quotient rule applied to s and t, as the major coordinate changes from pixel to
        // pixel too. With the direction (2, 1, -1) and a step of -0.2 in z, ds is 0.2 and dMajor
        // 0, so s changes by 0.5 * (0.2 * 2) / 4 = 0.05.
        const float dMajor = axes.majorSign * (*given)[axes.major][lane];
        const float ds = axes.sSign * (*given)[axes.s][lane], dt = axes.tSign * (*given)[axes.t][lane];
        (*turned)[0][lane] = 0.5f * (ds * major - sc * dMajor) / (major * major);
        (*turned)[1][lane] = 0.5f * (dt * major - tc * dMajor) / (major * major);
      }
    }
    // The face number takes the third coordinate's place as the slice to read; the fourth
    // coordinate goes through untouched.
    request.coordinates = {&coordinates[0], &coordinates[1], &coordinates[2], direction.coordinates[3]};
    if (direction.gradientX != nullptr) {
      request.gradientX = &gradientX;
      request.gradientY = &gradientY;
    }
  }
};

}  // namespace

// The tile size is read once, here, so a later write to the register does not reach this object.
// Chips of other families do not have the register read at all.
TextureUnits::TextureUnits(Gpu& gpu, SurfaceMapper& surfaces)
    : gpu_(gpu),
      surfaces_(surfaces),
      wideTiles_(gpu.config().chipFamily == kFamilyWithTileChoice &&
                 (gpu.readRegister(reg::kTileConfigIndex) >> 31) != 0) {}

bool TextureUnits::decode(const RegisterFile& registers, uint32_t units) {
  // Checked before any unit is touched, so a mask with bits past the last unit leaves the earlier
  // decode as it was.
  if ((units >> reg::kTextureUnits) != 0) {
    gpu_.faults().record("a pixel program samples the texture units 0x%X, of which the chip has 16", units);
    return false;
  }
  const uint32_t enabled = registers[reg::kTextureEnables];
  for (const unsigned unit : SetBits(units)) {
    // Cleared first, so nothing of an earlier draw survives in a unit that is disabled or refused.
    // Units outside the mask keep what they had.
    units_[unit] = {};
    if ((enabled >> unit & 1) != 0 && !decodeUnit(registers, unit, units_[unit])) return false;
  }
  return true;
}

bool TextureUnits::decodeUnit(const RegisterFile& registers, unsigned unit, Unit& into) {
  const auto word = [&](uint32_t first) { return registers[reg::TextureRegister(first, unit)]; };
  const uint32_t filterWord = word(reg::kTextureFilter), formatWord = word(reg::kTextureFormat);
  const uint32_t pitchWord = word(reg::kTexturePitch);
  // Returns false so that a caller can record the fault and leave in one statement.
  const auto refuse = [&](const char* what, uint32_t value) {
    gpu_.faults().record("texture unit %u has %s %u, which the model cannot sample", unit, what, value);
    return false;
  };

  // The code is split over two registers: the format word has the low five bits and the pitch word
  // those above. A low part of 3 with a high part of 1 is code 35.
  const uint32_t texelCode = format::Texel::get(formatWord) | uint32_t{pitch::TexelHigh::get(pitchWord)} << 5;
  const TexelRow* row = TexelRowOf(texelCode);
  if (row == nullptr) return refuse("the format code", texelCode);
  Texture& texture = into.texture;
  texture.format = row->data;
  const bool isSigned = format::Signs::get(formatWord) != 0;
  texture.codec = ElementCodec(row->data, isSigned ? Numeric::Snorm : Numeric::Unorm);
  // A listed format may still have no element size in the codec, and `mapLevels` computes its
  // layout from that size.
  if (texture.codec.element().bitsPerElement == 0) return refuse("the format code", texelCode);
  texture.depthComponent = row->data == DataFormat::X8Y24 ? 1 : 0;

  const uint32_t kind = format::Kind::get(formatWord);
  if (kind == reg::texture_kind::kArray) return refuse("the texture kind", kind);
  // This flag also marks the texture as a cube map from here on: `mapLevels` takes six slices by
  // it, and `sample` turns directions into faces.
  texture.clampsToFace = kind == reg::texture_kind::kCube;
  texture.shape = kind == reg::texture_kind::kVolume ? Texture::Shape::Volume
                  : texture.clampsToFace             ? Texture::Shape::Layered
                                                     : Texture::Shape::Flat;

  // Gathering is all four selects or none.
  const uint32_t selects[4] = {format::RedSelect::get(formatWord), format::GreenSelect::get(formatWord),
                               format::BlueSelect::get(formatWord), format::AlphaSelect::get(formatWord)};
  const auto gathered = std::ranges::count(selects, reg::channel_code::kGather);
  if (gathered != 0 && gathered != 4) return refuse("the channel selects", format::Selects::get(formatWord));
  // The tests run in the order of the codes: channels lie below `kZero`, the constants run up to
  // `kOne` and keep the unit's code, and what is left is refused. A gathering unit gets its
  // components in plain order, without the blue swap.
  for (unsigned c = 0; c < 4; ++c) {
    if (gathered == 4) {
      texture.selects[c] = static_cast<uint8_t>(c);
    } else if (selects[c] < reg::channel_code::kZero) {
      texture.selects[c] = ComponentOf(row->data, selects[c]);
    } else if (selects[c] <= reg::channel_code::kOne) {
      texture.selects[c] = static_cast<uint8_t>(selects[c]);
    } else {
      return refuse("the channel selects", format::Selects::get(formatWord));
    }
  }

  texture.baseLevel = filter::BaseLevel::get(filterWord);
  // A last level below the base is raised to it, so the range is never empty: base 3 with last 1
  // samples level 3 alone.
  texture.lastLevel = std::max(size::LastLevel::get(word(reg::kTextureSize)), texture.baseLevel);
  // Needs the codec, the shape, the cube flag and the level range, so it cannot move above the
  // lines that set them.
  if (!mapLevels(registers, unit, texture)) return false;

  SamplerState& sampler = into.sampler;
  for (unsigned axis = 0; axis < 3; ++axis) sampler.wraps[axis] = yolt::Wrap{ExtractBits(filterWord, 3 * axis, 3)};
  // The model filters anisotropic and cubic footprints as linear ones.
  const auto linear = [&](uint32_t code) -> std::optional<bool> {
    // No value means a code that is not modelled, which is distinct from false, the point filter.
    if (code == reg::filter_code::kCustom) return std::nullopt;
    return code != reg::filter_code::kPoint;
  };
  const auto magnifies = linear(filter::Magnify::get(filterWord));
  const auto minifies = linear(filter::Minify::get(filterWord));
  // The fault shows both filter codes as one four-bit number, not just the one that was refused.
  if (!magnifies || !minifies) return refuse("the filter code", ExtractBits(filterWord, 9, 4));
  sampler.magnifiesLinearly = *magnifies;
  sampler.minifiesLinearly = *minifies;
  const uint32_t mip = filter::Mip::get(filterWord);
  if (mip > reg::mip_code::kLinear) return refuse("the mip filter code", mip);
  sampler.mipFilter = yolt::MipFilter{mip};
  // The unit clamps to whole levels only.
  sampler.minLod = static_cast<float>(texture.baseLevel);
  sampler.maxLod = static_cast<float>(texture.lastLevel);
  // The bias is a signed field of ten bits counted in fractions of a level; 0x3FF is -1, one step
  // towards the finer levels.
  sampler.lodBias = static_cast<float>(SignExtend(reg::texture_lod::Bias::get(word(reg::kTextureLod)), 10)) /
                    reg::texture_lod::kBiasSteps;
  sampler.gathers = gathered == 4;
  sampler.border = DecodeBorder(word(reg::kTextureBorderColor), row->data, texture.codec);
  // Set last, so a unit refused anywhere above stays unbound.
  into.bound = true;
  return true;
}

/// Where the levels lie follows from the size, the format and level 0's tiling as the layout entry placed them; only
/// the levels from the base to the last are mapped.
bool TextureUnits::mapLevels(const RegisterFile& registers, unsigned unit, Texture& texture) {
  const auto word = [&](uint32_t first) { return registers[reg::TextureRegister(first, unit)]; };
  const uint32_t sizeWord = word(reg::kTextureSize), pitchWord = word(reg::kTexturePitch);
  const uint32_t offsetWord = word(reg::kTextureOffset);
  // Sides are stored less one, with the low 11 bits in the size word and the rest in the pitch
  // word. Low bits of 0 and a high part of 1 give (0 | 1 << 11) + 1 = 2049.
  const uint32_t width = (size::WidthMinus1::get(sizeWord) | uint32_t{pitch::WidthHigh::get(pitchWord)} << 11) + 1;
  const uint32_t height = (size::HeightMinus1::get(sizeWord) | uint32_t{pitch::HeightHigh::get(pitchWord)} << 11) + 1;
  const bool volume = texture.shape == Texture::Shape::Volume;
  const uint32_t depth = volume ? 1u << size::DepthLog2::get(sizeWord) : texture.clampsToFace ? 6 : 1;
  const uint32_t micro = offset::Micro::get(offsetWord);
  // Must come before the cast to `MicroMode` below, which would accept a value that the layout has
  // no mode for.
  if (micro > ToUnderlying(vek::vorn::MicroMode::Square)) {
    gpu_.faults().record("texture unit %u has the micro-tile mode %u, which the model cannot sample", unit, micro);
    return false;
  }

  const yolt::ElementFormat& element = texture.codec.element();
  const bool blocks = element.kind == yolt::ElementKind::Blocks;
  // Block formats are laid out in blocks of 4 by 4 texels, rounded up: a width of 10 takes (10 +
  // 3) >> 2 = 3 blocks.
  const uint32_t blockShift = blocks ? 2 : 0, blockAdd = blocks ? 3 : 0;
  const vek::vorn::LevelChain chain{
      .elementBytes = element.bitsPerElement / 8,
      .blockWidthAdd = blockAdd,
      .blockWidthShift = blockShift,
      .blockHeightAdd = blockAdd,
      .blockHeightShift = blockShift,
      .wideTiles = wideTiles_,
      .tiling = {offset::Macro::get(offsetWord), static_cast<vek::vorn::MicroMode>(micro)},
      .width = width,
      .height = height,
      .slices = depth,
      .keepsSlices = texture.clampsToFace,
  };
  std::array<vek::vorn::LevelPlace, kLevels> places;
  vek::vorn::LayOutLevels(chain, std::span(places).first(texture.lastLevel + 1));
  // The unit's tiling is the base level's as it was laid out, maybe from a padded size (a target read as a texture)
  // that kept macro tiles where the texture's own size would not.
  places[0].tiling = chain.tiling;

  // A pitch that the chain does not give is that of a surface laid out for another use, whose levels below the first
  // are not where a texture's would be.
  const uint32_t givenPitch = (pitch::PitchMinus1::get(pitchWord) + 1) >> blockShift;
  if (givenPitch != places[0].pitch) {
    if (texture.lastLevel != 0) {
      gpu_.faults().record("texture unit %u has %u levels and a pitch of %u elements, where its width gives %u", unit,
                           texture.lastLevel + 1, givenPitch, places[0].pitch);
      return false;
    }
    // With level 0 alone there are no further levels to misplace, so the register's pitch can
    // simply stand.
    places[0].pitch = givenPitch;
  }

  // The same word carries the tiling fields read above, so they are masked off the address.
  const GpuAddress address = offsetWord & offset::kAddressMask;
  for (unsigned number = texture.baseLevel; number <= texture.lastLevel; ++number) {
    const vek::vorn::LevelPlace& place = places[number];
    // Each level halves the side, rounding down but never below 1: a width of 20 is 2 at level 3
    // and 1 from level 4 on.
    const auto shrink = [number](uint32_t side) { return std::max(1u, side >> number); };
    TextureLevel& level = texture.levels[number];
    // Only a volume gets shallower from level to level; a cube keeps its six faces in each.
    level.size = {static_cast<int>(shrink(width)), static_cast<int>(shrink(height)),
                  static_cast<int>(volume ? shrink(depth) : depth)};
    level.surface = surfaces_.map({.address = address + place.offset,
                                   .elementBytes = chain.elementBytes,
                                   .pitch = place.pitch,
                                   .width = place.width,
                                   .height = place.rows,
                                   .tilingWord = place.tiling.word(),
                                   .slices = place.slices,
                                   .sliceBytes = place.sliceBytes},
                                  "a texture level");
    // Levels mapped before this one stay in the texture, but the unit is never marked bound, so
    // they are not sampled.
    if (!level.surface) return false;
    // The read is noted once per level at decode, over the whole surface, and not for each sample
    // that the workers take.
    gpu_.noteRead(address + place.offset, level.surface.bytes(), "a texture level");
  }
  return true;
}

bool TextureUnits::sample(const TextureRequest& request, LaneVector& result) {
  // A unit number past the array is treated like an unbound unit and reads as opaque black instead
  // of failing.
  const Unit* unit = request.resource < units_.size() ? &units_[request.resource] : nullptr;
  if (unit == nullptr || !unit->bound) {
    for (unsigned c = 0; c < 4; ++c) FillLanes(result[c], c == 3 ? 1.0f : 0.0f, request.laneCount);
    return true;
  }
  if (!unit->texture.clampsToFace) {
    SampleTexture(unit->texture, unit->sampler, request, result);
    return true;
  }
  // Kept in a local because the sampler reads coordinates and gradients through pointers into it.
  const FaceRequest onFaces(request);
  SampleTexture(unit->texture, unit->sampler, onFaces.request, result);
  return true;
}

}  // namespace vek::gpu::vorn
