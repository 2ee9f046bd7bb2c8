#include "gpu/pipeline/sampler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "gpu/pipeline/block_decoder.h"

namespace vek::gpu {
namespace {

using yolt::Wrap;

constexpr int kBorder = -1;
constexpr float kFarthestTexel = 1 << 24;
/// Texel positions are rounded to this fraction, so that a coordinate which means a texel's centre or edge hits it.
constexpr float kSubtexels = 256;

/// The two texels around a position along one axis, and the weight of the second.
struct Taps {
  int first, second;
  float weight;
};

int Modulo(int value, int size) {
  if ((size & (size - 1)) == 0) return value & (size - 1);
  const int rest = value % size;
  return rest < 0 ? rest + size : rest;
}

[[gnu::always_inline]] inline int WrapTexel(Wrap wrap, int texel, int size) {
  switch (wrap) {
    case Wrap::Repeat: return Modulo(texel, size);
    case Wrap::Mirror: {
      const int folded = Modulo(texel, 2 * size);
      return folded < size ? folded : 2 * size - 1 - folded;
    }
    case Wrap::ClampToEdge:
    case Wrap::MirrorOnceToEdge: return std::clamp(texel, 0, size - 1);
    case Wrap::MirrorOnceToHalfBorder:
    case Wrap::MirrorOnceToBorder: return texel < size ? std::max(texel, 0) : kBorder;
    default: return texel >= 0 && texel < size ? texel : kBorder;
  }
}

[[gnu::always_inline]] inline Taps TapsAt(Wrap wrap, float position, int size, bool linear) {
  const bool halfBorder = wrap == Wrap::ClampToHalfBorder || wrap == Wrap::MirrorOnceToHalfBorder;
  if (wrap != Wrap::Mirror && ToUnderlying(wrap) % 2 == 1) position = std::abs(position);
  position =
      halfBorder ? Clamp(position, 0, static_cast<float>(size)) : Clamp(position, -kFarthestTexel, kFarthestTexel);
  position += (linear ? -0.5f : 0.0f) + 0.5f / kSubtexels;
  const int texel = FloorToInt(position);
  if (!linear) {
    const int nearest = WrapTexel(wrap, halfBorder ? std::min(texel, size - 1) : texel, size);
    return {nearest, nearest, 0};
  }
  const auto subtexel = static_cast<int>((position - static_cast<float>(texel)) * kSubtexels);
  return {WrapTexel(wrap, texel, size), WrapTexel(wrap, texel + 1, size), static_cast<float>(subtexel) / kSubtexels};
}

/// The taps of the four lanes of a quad along one axis, as `TapsAt` gives them lane by lane, for the wraps of the
/// flat road.
struct QuadTaps {
  Int4 first, second;
  Float4 weight;
};

template <Wrap kWrap>
Int4 WrapQuad(Int4 texel, int size, bool powerOfTwo) {
  const auto modulo = [&](Int4 value, int by) {
    if (powerOfTwo) return value & (by - 1);
    for (int i = 0; i < 4; ++i) value[i] = Modulo(value[i], by);
    return value;
  };
  if constexpr (kWrap == Wrap::Repeat) return modulo(texel, size);
  if constexpr (kWrap == Wrap::Mirror) {
    const Int4 folded = modulo(texel, 2 * size);
    return folded < size ? folded : 2 * size - 1 - folded;
  }
  const Int4 above = texel > 0 ? texel : Int4{};
  return above < size - 1 ? above : Int4{} + (size - 1);
}

template <Wrap kWrap, bool kLinear>
QuadTaps QuadTapsAt(Float4 position, int size, bool powerOfTwo) {
  static_assert(kWrap == Wrap::Repeat || kWrap == Wrap::Mirror || kWrap == Wrap::ClampToEdge);
  position = Clamp(position, -kFarthestTexel, kFarthestTexel);
  position += (kLinear ? -0.5f : 0.0f) + 0.5f / kSubtexels;
  const Int4 truncated = __builtin_convertvector(position, Int4);
  // A comparison that holds gives -1.
  const Int4 texel = truncated + (__builtin_convertvector(truncated, Float4) > position);
  if constexpr (!kLinear) {
    const Int4 nearest = WrapQuad<kWrap>(texel, size, powerOfTwo);
    return {nearest, nearest, Float4{}};
  }
  const Int4 subtexel = __builtin_convertvector((position - __builtin_convertvector(texel, Float4)) * kSubtexels, Int4);
  return {WrapQuad<kWrap>(texel, size, powerOfTwo), WrapQuad<kWrap>(texel + 1, size, powerOfTwo),
          __builtin_convertvector(subtexel, Float4) / kSubtexels};
}

class Sampling {
 public:
  Sampling(const Texture& texture, const SamplerState& sampler, const TextureRequest& request)
      : texture_(texture),
        sampler_(sampler),
        request_(request),
        compares_(request.op == TextureOp::Compare || request.op == TextureOp::CompareLevelZero),
        compressed_(texture.codec.element().kind == yolt::ElementKind::Blocks),
        srgb_(texture.srgb || sampler.srgb),
        axes_(texture.shape == Texture::Shape::Volume ? 3 : 2) {}

  Float4 run(unsigned lane) {
    switch (request_.op) {
      case TextureOp::Load: return select(load(lane));
      case TextureOp::ResourceInfo: return describe(request_.coordinates[0]->integer(lane));
      case TextureOp::SampleInfo: return std::bit_cast<Float4>(Int4{0, 0, 0, sampleCount()});
      case TextureOp::ComputeLod: return Float4{clampedLod(lane), lodOf(lane), 0, 0};
      default: break;
    }
    reference_ = texture_.codec.isNormalised() ? Clamp(coordinate(3, lane), 0, 1) : coordinate(3, lane);
    if (request_.op == TextureOp::Gather || sampler_.gathers) return gather(lane);
    return select(filter(lane));
  }

 private:
  float coordinate(int axis, unsigned lane) const { return (*request_.coordinates[axis])[lane]; }
  const TextureLevel& baseLevel() const { return texture_.levels[texture_.baseLevel]; }
  int sampleCount() const { return static_cast<int>(baseLevel().surface.sampleCount()); }
  float scaleOf(int axis, const TextureLevel& level) const {
    return request_.normalized[axis] ? static_cast<float>(level.size[axis]) : 1;
  }

  Float4 select(Float4 components) const {
    const float sources[8] = {components[0], components[1], components[2], components[3], 0, 1};
    const auto& from = texture_.selects;
    return Float4{sources[from[0]], sources[from[1]], sources[from[2]], sources[from[3]]};
  }

 public:
  /// Counted from the base level. A quad's lanes share it unless the request gives each a bias, a level or
  /// gradients of its own.
  float lodOf(unsigned lane) {
    const TextureOp op = request_.op;
    const float added =
        sampler_.lodBias + (op == TextureOp::SampleLevel || op == TextureOp::SampleBias ? coordinate(3, lane) : 0);
    if (op == TextureOp::SampleLevel || op == TextureOp::SampleLevelZero || op == TextureOp::CompareLevelZero)
      return added;
    const bool given = op == TextureOp::SampleGradients;
    const unsigned corner = lane & ~3u;
    if (given || corner != lodCorner_) {
      const bool acrossFaces = texture_.clampsToFace && !given;
      float lengths[2] = {};
      for (unsigned direction = 0; direction < 2; ++direction) {
        const unsigned neighbour = corner + 1 + direction;
        // Coordinates on different faces of a cube say nothing about distance.
        if (acrossFaces && coordinate(2, neighbour) != coordinate(2, corner)) continue;
        const LaneVector* gradient = direction == 0 ? request_.gradientX : request_.gradientY;
        for (int axis = 0; axis < axes_; ++axis) {
          const float step = given ? (*gradient)[axis][lane] : coordinate(axis, neighbour) - coordinate(axis, corner);
          const float texels = step * scaleOf(axis, baseLevel());
          lengths[direction] += texels * texels;
        }
      }
      quadLod_ = 0.5f * std::log2(std::max(lengths[0], lengths[1]));
      // Rounded like the weights, so that a one-to-one mapping is not taken for a minification.
      quadLod_ = std::round(Clamp(quadLod_, -64, 64) * kSubtexels) / kSubtexels;
      lodCorner_ = corner;
    }
    return quadLod_ + added;
  }

  float clampedLod(unsigned lane) {
    const auto base = static_cast<float>(texture_.baseLevel);
    return Clamp(lodOf(lane), sampler_.minLod - base, sampler_.maxLod - base);
  }

 private:
  Float4 filter(unsigned lane) {
    const bool mipmapped = sampler_.mipFilter != yolt::MipFilter::None && texture_.lastLevel > texture_.baseLevel;
    if (!mipmapped && sampler_.magnifiesLinearly == sampler_.minifiesLinearly)
      return sampleLevel(baseLevel(), lane, sampler_.magnifiesLinearly);

    // The limits choose among the levels; a texture of one level can still be minified.
    const float unclamped = lodOf(lane);
    const bool minified = unclamped > 0 || sampler_.minLod > static_cast<float>(texture_.baseLevel);
    const bool linear = minified ? sampler_.minifiesLinearly : sampler_.magnifiesLinearly;
    if (!mipmapped) return sampleLevel(baseLevel(), lane, linear);

    const float lod = Clamp(clampedLod(lane), 0, static_cast<float>(texture_.lastLevel - texture_.baseLevel));
    const auto level = [&](int above) -> const TextureLevel& { return texture_.levels[texture_.baseLevel + above]; };
    if (sampler_.mipFilter == yolt::MipFilter::Point) return sampleLevel(level(-FloorToInt(0.5f - lod)), lane, linear);
    const int finer = FloorToInt(lod);
    const float weight = lod - static_cast<float>(finer);
    const Float4 first = sampleLevel(level(finer), lane, linear);
    return weight == 0 ? first : Mix(first, sampleLevel(level(finer + 1), lane, linear), weight);
  }

  Taps tapsOf(const TextureLevel& level, int axis, unsigned lane, bool linear) const {
    if (axis >= axes_) {
      const auto last = static_cast<float>(level.size[axis] - 1);
      const int layer = FloorToInt(Clamp(coordinate(axis, lane), 0, last) + 0.5f);
      return {layer, layer, 0};
    }
    const float position = coordinate(axis, lane) * scaleOf(axis, level) + 0.5f * request_.offsets[axis];
    return TapsAt(texture_.clampsToFace ? Wrap::ClampToEdge : sampler_.wraps[axis], position, level.size[axis], linear);
  }

  /// A texel of no weight is not read, so that its infinities and integer bits do no harm.
  Float4 sampleLevel(const TextureLevel& level, unsigned lane, bool linear) const {
    const Taps s = tapsOf(level, 0, lane, linear);
    const Taps t = tapsOf(level, 1, lane, linear);
    const Taps r = texture_.shape == Texture::Shape::Flat ? Taps{} : tapsOf(level, 2, lane, linear);
    const auto along = [](const Taps& taps, auto at) {
      return taps.weight == 0 ? at(taps.first) : Mix(at(taps.first), at(taps.second), taps.weight);
    };
    return along(r, [&](int z) {
      return along(t, [&](int y) { return along(s, [&](int x) { return texel(level, x, y, z); }); });
    });
  }

  Float4 gather(unsigned lane) const {
    const TextureLevel& level = baseLevel();
    const Taps s = tapsOf(level, 0, lane, true);
    const Taps t = tapsOf(level, 1, lane, true);
    const int z = tapsOf(level, 2, lane, false).first;
    const auto at = [&](int x, int y) { return texel(level, x, y, z)[texture_.depthComponent]; };
    return Float4{at(s.second, t.first), at(s.first, t.second), at(s.second, t.second), at(s.first, t.first)};
  }

  /// The fourth coordinate is the sample of a multisample texture, else the level.
  Float4 load(unsigned lane) const {
    const auto integer = [&](int axis) { return static_cast<uint32_t>(request_.coordinates[axis]->integer(lane)); };
    const bool multisample = sampleCount() > 1;
    if (integer(3) > (multisample ? sampleCount() - 1 : texture_.lastLevel - texture_.baseLevel)) return Float4{};
    const TextureLevel& level = texture_.levels[texture_.baseLevel + (multisample ? 0 : integer(3))];
    std::array<int, 3> at{};
    for (int axis = 0; axis < (texture_.shape == Texture::Shape::Flat ? 2 : 3); ++axis) {
      at[axis] = static_cast<int>(integer(axis) + static_cast<uint32_t>(request_.offsets[axis] / 2));
      if (at[axis] < 0 || at[axis] >= level.size[axis]) return Float4{};
    }
    return texel(level, at[0], at[1], at[2], multisample ? integer(3) : 0);
  }

  Float4 describe(int32_t level) const {
    const int count = static_cast<int>(texture_.lastLevel - texture_.baseLevel + 1);
    const auto& size = texture_.levels[texture_.baseLevel + std::clamp(level, 0, count - 1)].size;
    return std::bit_cast<Float4>(Int4{size[0], size[1], size[2], count});
  }

  Float4 texel(const TextureLevel& level, int x, int y, int z, uint32_t sample = 0) const {
    Float4 value = sampler_.border;
    if ((x | y | z) >= 0) {
      const SurfaceView& surface = level.surface;
      value = compressed_
                  ? DecodeBlockTexel(texture_.format, surface.at(surface.term(x / 4, y / 4, z)), y % 4 * 4 + x % 4)
                  : texture_.codec.decode(surface.at(surface.term(x, y, z), sample));
      if (srgb_) value = decodeSrgb(value);
    }
    return compares_ ? Splat(Passes(sampler_.compare, reference_, value[texture_.depthComponent])) : value;
  }

  /// Alpha is linear, in whichever component it lies.
  Float4 decodeSrgb(Float4 components) const {
    Float4 decoded = SrgbToLinear(components);
    decoded[3] = SrgbToLinear(Splat(components[3]))[0];
    const uint8_t alpha = texture_.selects[3];
    if (alpha < 4 && alpha != texture_.selects[0]) decoded[alpha] = components[alpha];
    return decoded;
  }

  const Texture& texture_;
  const SamplerState& sampler_;
  const TextureRequest& request_;
  const bool compares_;
  const bool compressed_;
  const bool srgb_;
  const int axes_;
  float reference_ = 0;
  unsigned lodCorner_ = ~0u;
  float quadLod_ = 0;
};

/// The texels of one tap of a quad's four lanes, or what they sample to: each vector holds one component of the four.
using QuadTexels = std::array<Float4, 4>;
using QuadElements = std::array<const std::byte*, 4>;
using Word4 = uint32_t __attribute__((vector_size(16)));

/// Where the lanes' texels lie, from the tables of a level whose elements all lie within 4 GB. A column's or a row's
/// terms are looked up once for the taps that share it, and the four addresses of a tap are made together.
class TableTaps {
 public:
  struct Terms {
    Word4 offsets, swizzles;
  };

  explicit TableTaps(const SurfaceView& surface)
      : base_(surface.base),
        xs_(surface.tables->xs.data()),
        ys_(surface.tables->ys.data()),
        plane_(surface.tables->slices[0] + surface.tables->samples[0]),
        groupMask_(surface.tables->groupMask),
        channelShift_(surface.tables->channelShift) {}

  static bool Serves(const SurfaceView& surface) { return surface.tables->reach <= UINT32_MAX; }

  Terms columns(Int4 x) const { return Gather(xs_, x); }
  Terms rows(Int4 y) const { return Gather(ys_, y); }

  QuadElements elements(const Terms& column, const Terms& row) const {
    const Word4 offsets = column.offsets + row.offsets + plane_.offset;
    const Word4 swizzles = column.swizzles ^ row.swizzles ^ plane_.swizzle;
    // No part of an address lies beyond the address, so none of these overflows.
    const Word4 addresses = (offsets & ~groupMask_) << channelShift_ | (offsets & groupMask_) | swizzles;
    QuadElements at;
    for (int i = 0; i < 4; ++i) at[i] = base_ + addresses[i];
    return at;
  }

 private:
  /// Each term is read whole, and the four are then parted into their offsets and their swizzles.
  static Terms Gather(const AddressTerm* terms, Int4 at) {
    static_assert(sizeof(AddressTerm) == 8 && offsetof(AddressTerm, swizzle) == 4);
    using Pair = uint64_t __attribute__((vector_size(16)));
    const auto term = [&](int i) { return LoadUnaligned<uint64_t>(&terms[at[i]]); };
    const auto first = std::bit_cast<Word4>(Pair{term(0), term(1)});
    const auto second = std::bit_cast<Word4>(Pair{term(2), term(3)});
    return {__builtin_shufflevector(first, second, 0, 2, 4, 6), __builtin_shufflevector(first, second, 1, 3, 5, 7)};
  }

  const std::byte* base_;
  const AddressTerm* xs_;
  const AddressTerm* ys_;
  AddressTerm plane_;
  uint32_t groupMask_, channelShift_;
};

/// Where the lanes' texels lie in a hashed level, from the runs of its rows, lane by lane.
class RunTaps {
 public:
  explicit RunTaps(const SurfaceView& surface) : base_(surface.base), runs_(*surface.hashed) {}

  Int4 columns(Int4 x) const { return x; }
  Int4 rows(Int4 y) const { return y; }

  QuadElements elements(Int4 x, Int4 y) {
    QuadElements at;
    for (int i = 0; i < 4; ++i) at[i] = base_ + runs_.at(static_cast<uint32_t>(x[i]), static_cast<uint32_t>(y[i]));
    return at;
  }

 private:
  const std::byte* base_;
  RunOffsets runs_;
};

/// Four unsigned normalised bytes, decoded four elements at once. Their values are finite and never negative, so a mix
/// of no weight already gives its first texel's bits.
struct FourByteTexels {
  static constexpr bool kMixOfNoWeightIsFirst = true;

  QuadTexels operator()(const QuadElements& at) const {
    return ElementCodec::DecodeFourBytesOfEach(Int4{LoadUnaligned<int32_t>(at[0]), LoadUnaligned<int32_t>(at[1]),
                                                    LoadUnaligned<int32_t>(at[2]), LoadUnaligned<int32_t>(at[3])});
  }
};

/// Unsigned normalised integers of 24 bits or fewer within four bytes, decoded four elements at once. Their values too
/// are finite and never negative.
struct PackedTexels {
  static constexpr bool kMixOfNoWeightIsFirst = true;

  QuadTexels operator()(const QuadElements& at) const {
    const auto word = [&](const std::byte* element) -> int32_t {
      const auto byte = [&](int i) { return static_cast<int32_t>(element[i]); };
      switch (fields.bytes) {
        case 1: return byte(0);
        case 2: return LoadUnaligned<uint16_t>(element);
        case 3: return LoadUnaligned<uint16_t>(element) | byte(2) << 16;
        default: return LoadUnaligned<int32_t>(element);
      }
    };
    return fields.decode(Int4{word(at[0]), word(at[1]), word(at[2]), word(at[3])});
  }

  PackedUnormFields fields;
};

/// Any other format, decoded lane by lane. A texel of no weight may hold infinities or integer bits, which a mix
/// would spread: such a lane keeps its first texel.
struct CodecTexels {
  static constexpr bool kMixOfNoWeightIsFirst = false;

  QuadTexels operator()(const QuadElements& at) const {
    QuadTexels lanes, components;
    for (int i = 0; i < 4; ++i) lanes[i] = codec.decode(at[i]);
    for (int c = 0; c < 4; ++c) components[c] = Float4{lanes[0][c], lanes[1][c], lanes[2][c], lanes[3][c]};
    return components;
  }

  const ElementCodec& codec;
};

/// `Mix` of each lane with a weight of its own; a lane of no weight keeps its first value.
template <bool kMixOfNoWeightIsFirst>
[[gnu::always_inline]] inline Float4 MixLanes(Float4 first, Float4 second, Float4 weight) {
  const Float4 mixed = first + (second - first) * weight;
  if constexpr (kMixOfNoWeightIsFirst)
    return mixed;
  else
    return weight == Float4{} ? first : mixed;
}

using AxisTaps = QuadTaps (*)(Float4 position, int size, bool powerOfTwo);

template <bool kLinear>
AxisTaps AxisTapsFor(Wrap wrap) {
  switch (wrap) {
    case Wrap::Repeat: return &QuadTapsAt<Wrap::Repeat, kLinear>;
    case Wrap::Mirror: return &QuadTapsAt<Wrap::Mirror, kLinear>;
    case Wrap::ClampToEdge: return &QuadTapsAt<Wrap::ClampToEdge, kLinear>;
    default: return nullptr;
  }
}

/// One axis of a level, as the lanes of a quad meet it.
struct QuadAxis {
  QuadAxis(const TextureRequest& request, const SamplerState& sampler, const TextureLevel& level, int axis, bool linear)
      : coordinates(request.coordinates[axis]),
        taps(linear ? AxisTapsFor<true>(sampler.wraps[axis]) : AxisTapsFor<false>(sampler.wraps[axis])),
        size(level.size[axis]),
        scale(request.normalized[axis] ? static_cast<float>(size) : 1),
        offset(0.5f * request.offsets[axis]) {
    const int period = sampler.wraps[axis] == Wrap::Mirror ? 2 * size : size;
    powerOfTwo = (period & (period - 1)) == 0;
  }

  QuadTaps at(unsigned first) const {
    return taps(LoadUnaligned<Float4>(&coordinates->lane[first]) * scale + offset, size, powerOfTwo);
  }

  const LaneRow* coordinates;
  AxisTaps taps;
  int size;
  bool powerOfTwo = false;
  float scale, offset;
};

/// A quad's four lanes sampled at one level with one filter, as `Sampling::sampleLevel` samples each: the taps, the
/// addresses, the texels and the mixes of the four are vectors. Lanes of the quad outside the request's lanes are
/// sampled too; their coordinates, whatever they hold, give taps inside the level.
template <bool kLinear, class Places, class Decoder>
[[gnu::always_inline]] inline QuadTexels SampleQuad(const QuadAxis& axisS, const QuadAxis& axisT, Places& places,
                                                    const Decoder& decode, unsigned first) {
  constexpr bool kExact = Decoder::kMixOfNoWeightIsFirst;
  const QuadTaps s = axisS.at(first), t = axisT.at(first);
  const auto column = places.columns(s.first);
  const auto row = places.rows(t.first);
  QuadTexels value = decode(places.elements(column, row));
  if constexpr (kLinear) {
    const auto nextColumn = places.columns(s.second);
    const auto nextRow = places.rows(t.second);
    const QuadTexels right = decode(places.elements(nextColumn, row));
    const QuadTexels below = decode(places.elements(column, nextRow));
    const QuadTexels across = decode(places.elements(nextColumn, nextRow));
    for (int c = 0; c < 4; ++c) {
      value[c] = MixLanes<kExact>(MixLanes<kExact>(value[c], right[c], s.weight),
                                  MixLanes<kExact>(below[c], across[c], s.weight), t.weight);
    }
  }
  return value;
}

/// Stores a quad's filtered components as the texture's selects place them.
class QuadSelects {
 public:
  explicit QuadSelects(const std::array<uint8_t, 4>& selects)
      : selects_(selects), inOrder_(selects[0] == 0 && selects[1] == 1 && selects[2] == 2 && selects[3] == 3) {}

  void store(const QuadTexels& value, unsigned first, LaneVector& result) const {
    if (inOrder_) {
      for (int c = 0; c < 4; ++c) StoreUnaligned(&result[c].lane[first], value[c]);
      return;
    }
    const Float4 sources[8] = {value[0], value[1], value[2], value[3], Splat(0), Splat(1)};
    for (int c = 0; c < 4; ++c) StoreUnaligned(&result[c].lane[first], sources[selects_[c]]);
  }

 private:
  std::array<uint8_t, 4> selects_;
  bool inOrder_;
};

constexpr LaneMask kFirstOfQuad = 0x1111111111111111;

/// Samples one level with one filter for every quad. What the quads share is taken by value, so that the stores into
/// the result, which may lie anywhere, do not make the loop load it again.
template <bool kLinear, class Places, class Decoder>
void SampleFlatQuads(const QuadAxis axisS, const QuadAxis axisT, LaneMask lanes, Places places, Decoder decode,
                     const QuadSelects selects, LaneVector& result) {
  for (unsigned first : SetBits(WholeQuads(lanes) & kFirstOfQuad))
    selects.store(SampleQuad<kLinear>(axisS, axisT, places, decode, first), first, result);
}

/// Samples a texture whose levels or filters are chosen by the level of detail, as `Sampling::filter` does, for
/// requests whose quads each have one level of detail: each quad chooses for its four lanes.
template <class Decoder>
void SampleMippedQuads(const Texture& texture, const SamplerState& sampler, const TextureRequest& request,
                       Decoder decode, const QuadSelects selects, LaneVector& result) {
  Sampling sampling(texture, sampler, request);
  const bool mipmapped = sampler.mipFilter != yolt::MipFilter::None && texture.lastLevel > texture.baseLevel;
  const float base = static_cast<float>(texture.baseLevel);
  const float coarsest = static_cast<float>(texture.lastLevel - texture.baseLevel);
  for (unsigned first : SetBits(WholeQuads(request.lanes) & kFirstOfQuad)) {
    const auto sampleLevel = [&](int above, bool linear) {
      const TextureLevel& level = texture.levels[texture.baseLevel + above];
      const QuadAxis s(request, sampler, level, 0, linear), t(request, sampler, level, 1, linear);
      const auto inLevel = [&](auto places) {
        return linear ? SampleQuad<true>(s, t, places, decode, first) : SampleQuad<false>(s, t, places, decode, first);
      };
      return level.surface.tables ? inLevel(TableTaps(level.surface)) : inLevel(RunTaps(level.surface));
    };
    // The limits choose among the levels; a texture of one level can still be minified.
    const bool minified = sampling.lodOf(first) > 0 || sampler.minLod > base;
    const bool linear = minified ? sampler.minifiesLinearly : sampler.magnifiesLinearly;
    QuadTexels value;
    if (!mipmapped) {
      value = sampleLevel(0, linear);
    } else {
      const float lod = Clamp(sampling.clampedLod(first), 0, coarsest);
      if (sampler.mipFilter == yolt::MipFilter::Point) {
        value = sampleLevel(-FloorToInt(0.5f - lod), linear);
      } else {
        const int finer = FloorToInt(lod);
        const float weight = lod - static_cast<float>(finer);
        value = sampleLevel(finer, linear);
        if (weight != 0) {
          const QuadTexels coarser = sampleLevel(finer + 1, linear);
          for (int c = 0; c < 4; ++c) value[c] = Mix(value[c], coarser[c], weight);
        }
      }
    }
    selects.store(value, first, result);
  }
}

/// Most requests sample a flat, uncompressed texture with quads whose lanes share a level of detail, or which need
/// none: those take a road chosen here, once for all their lanes, by the levels, the filter, the wraps, the layout and
/// the format. False for the others.
bool SampleQuads(const Texture& texture, const SamplerState& sampler, const TextureRequest& request,
                 LaneVector& result) {
  const TextureOp op = request.op;
  const bool filters = op == TextureOp::Sample || op == TextureOp::SampleLevel || op == TextureOp::SampleBias ||
                       op == TextureOp::SampleLevelZero || op == TextureOp::SampleGradients;
  const bool mipmapped = sampler.mipFilter != yolt::MipFilter::None && texture.lastLevel > texture.baseLevel;
  const bool oneLevel = !mipmapped && sampler.magnifiesLinearly == sampler.minifiesLinearly;
  const bool quadsShareLod = op == TextureOp::Sample || op == TextureOp::SampleLevelZero;
  const auto flatWrap = [](Wrap wrap) { return AxisTapsFor<false>(wrap) != nullptr; };
  if (!filters || !(oneLevel || quadsShareLod) || sampler.gathers || texture.shape != Texture::Shape::Flat ||
      texture.clampsToFace || texture.srgb || sampler.srgb ||
      texture.codec.element().kind == yolt::ElementKind::Blocks || !flatWrap(sampler.wraps[0]) ||
      !flatWrap(sampler.wraps[1]))
    return false;
  const unsigned last = mipmapped ? texture.lastLevel : texture.baseLevel;
  for (unsigned level = texture.baseLevel; level <= last; ++level) {
    const SurfaceView& surface = texture.levels[level].surface;
    if (surface.tables && !TableTaps::Serves(surface)) return false;
  }

  const QuadSelects selects(texture.selects);
  const auto sampleWith = [&](auto decode) {
    if (!oneLevel) return SampleMippedQuads(texture, sampler, request, decode, selects, result);
    const TextureLevel& level = texture.levels[texture.baseLevel];
    const auto inLevel = [&]<bool kLinear>(auto places) {
      const QuadAxis s(request, sampler, level, 0, kLinear), t(request, sampler, level, 1, kLinear);
      SampleFlatQuads<kLinear>(s, t, request.lanes, places, decode, selects, result);
    };
    const auto withFilter = [&](auto places) {
      if (sampler.magnifiesLinearly)
        inLevel.template operator()<true>(places);
      else
        inLevel.template operator()<false>(places);
    };
    if (level.surface.tables)
      withFilter(TableTaps(level.surface));
    else
      withFilter(RunTaps(level.surface));
  };
  if (texture.codec.isFourBytes())
    sampleWith(FourByteTexels{});
  else if (const PackedUnormFields fields = texture.codec.packedUnormFields(); fields.bytes != 0)
    sampleWith(PackedTexels{fields});
  else
    sampleWith(CodecTexels{texture.codec});
  return true;
}
}  // namespace

void SampleTexture(const Texture& texture, const SamplerState& sampler, const TextureRequest& request,
                   LaneVector& result) {
  if (SampleQuads(texture, sampler, request, result)) return;
  Sampling sampling(texture, sampler, request);
  for (unsigned lane : SetBits(request.lanes)) {
    const Float4 value = sampling.run(lane);
    for (int c = 0; c < 4; ++c) result[c][lane] = value[c];
  }
}

}  // namespace vek::gpu
