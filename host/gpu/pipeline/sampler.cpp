#include "gpu/pipeline/sampler.h"

#include <algorithm>
#include <cmath>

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

  /// Counted from the base level.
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

/// Samples a flat texture of one filter at its base level, as `Sampling::sampleLevel` does, with the wrap of each axis
/// known when it is compiled and each texel's address taken straight from the tables where the surface has them, or
/// from the runs of its rows.
template <Wrap kWrapS, Wrap kWrapT, bool kLinear>
void SampleFlatLevel(const Texture& texture, const SamplerState& sampler, const TextureRequest& request,
                     LaneVector& result) {
  const TextureLevel& level = texture.levels[texture.baseLevel];
  const SurfaceView& surface = level.surface;
  const AddressTables* const tables = surface.tables.get();
  const AddressTerm plane = tables ? tables->slices[0] + tables->samples[0] : AddressTerm{};
  RunOffsets runs = tables ? RunOffsets() : RunOffsets(*surface.hashed);
  // Held apart from the tables, so that the stores into `result` do not make the loop load them again.
  const std::byte* const base = surface.base;
  const AddressTerm* const xs = tables ? tables->xs.data() : nullptr;
  const AddressTerm* const ys = tables ? tables->ys.data() : nullptr;
  const uint32_t groupMask = tables ? tables->groupMask : 0, channelShift = tables ? tables->channelShift : 0;
  const bool fourBytes = texture.codec.isFourBytes();
  const Float4 border = sampler.border;
  const auto texel = [&](int x, int y) __attribute__((always_inline)) {
    if ((x | y) < 0) return border;
    const std::byte* const element = base + (xs ? AddressTables::Address(xs[x] + ys[y] + plane, groupMask, channelShift)
                                                : runs.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
    return fourBytes ? ElementCodec::DecodeFourBytes(element) : texture.codec.decode(element);
  };
  const auto along = [](const Taps& taps, auto at) __attribute__((always_inline)) {
    return taps.weight == 0 ? at(taps.first) : Mix(at(taps.first), at(taps.second), taps.weight);
  };
  const auto scale = [&](int axis) { return request.normalized[axis] ? static_cast<float>(level.size[axis]) : 1; };
  const float scaleS = scale(0), scaleT = scale(1);
  const float offsetS = 0.5f * request.offsets[0], offsetT = 0.5f * request.offsets[1];
  const auto& from = texture.selects;
  const bool selectsInOrder = from[0] == 0 && from[1] == 1 && from[2] == 2 && from[3] == 3;
  const auto powerOfTwo = [](int size) { return (size & (size - 1)) == 0; };
  const bool powerOfTwoS = powerOfTwo(kWrapS == Wrap::Mirror ? 2 * level.size[0] : level.size[0]);
  const bool powerOfTwoT = powerOfTwo(kWrapT == Wrap::Mirror ? 2 * level.size[1] : level.size[1]);
  // The taps of a quad's lanes are found together.
  unsigned tapsOf = ~0u;
  QuadTaps quadS{}, quadT{};
  for (unsigned lane : SetBits(request.lanes)) {
    if (lane / 4 != tapsOf) {
      tapsOf = lane / 4;
      const auto along = [&](int axis, float scale, float offset) {
        return LoadUnaligned<Float4>(&request.coordinates[axis]->lane[lane & ~3u]) * scale + offset;
      };
      quadS = QuadTapsAt<kWrapS, kLinear>(along(0, scaleS, offsetS), level.size[0], powerOfTwoS);
      quadT = QuadTapsAt<kWrapT, kLinear>(along(1, scaleT, offsetT), level.size[1], powerOfTwoT);
    }
    const unsigned i = lane % 4;
    const Taps s{quadS.first[i], quadS.second[i], quadS.weight[i]};
    const Taps t{quadT.first[i], quadT.second[i], quadT.weight[i]};
    // All of it inline: called, the steps for each texel cost more than they do.
    const auto row = [&](int y) __attribute__((always_inline)) {
      return along(
          s, [&](int x) __attribute__((always_inline)) { return texel(x, y); });
    };
    const Float4 value = along(t, row);
    if (selectsInOrder) {
      for (int c = 0; c < 4; ++c) result[c][lane] = value[c];
      continue;
    }
    const float sources[8] = {value[0], value[1], value[2], value[3], 0, 1};
    for (int c = 0; c < 4; ++c) result[c][lane] = sources[from[c]];
  }
}

using FlatRoad = void (*)(const Texture&, const SamplerState&, const TextureRequest&, LaneVector&);

template <bool kLinear>
FlatRoad FlatRoadFor(Wrap s, Wrap t) {
  constexpr Wrap kWraps[] = {Wrap::Repeat, Wrap::Mirror, Wrap::ClampToEdge};
  const auto index = [&](Wrap wrap) { return std::ranges::find(kWraps, wrap) - std::begin(kWraps); };
  const auto row = [&]<Wrap kS>() -> FlatRoad {
    switch (index(t)) {
      case 0: return &SampleFlatLevel<kS, kWraps[0], kLinear>;
      case 1: return &SampleFlatLevel<kS, kWraps[1], kLinear>;
      case 2: return &SampleFlatLevel<kS, kWraps[2], kLinear>;
      default: return nullptr;
    }
  };
  switch (index(s)) {
    case 0: return row.template operator()<kWraps[0]>();
    case 1: return row.template operator()<kWraps[1]>();
    case 2: return row.template operator()<kWraps[2]>();
    default: return nullptr;
  }
}

/// Most requests sample one level of a flat, uncompressed texture with one filter, which needs no level of detail:
/// those take a road chosen here, once for all their lanes. Null for the others.
FlatRoad ChooseFlatRoad(const Texture& texture, const SamplerState& sampler, const TextureRequest& request) {
  const TextureOp op = request.op;
  const bool filters = op == TextureOp::Sample || op == TextureOp::SampleLevel || op == TextureOp::SampleBias ||
                       op == TextureOp::SampleLevelZero || op == TextureOp::SampleGradients;
  const bool mipmapped = sampler.mipFilter != yolt::MipFilter::None && texture.lastLevel > texture.baseLevel;
  if (!filters || sampler.gathers || mipmapped || sampler.magnifiesLinearly != sampler.minifiesLinearly ||
      texture.shape != Texture::Shape::Flat || texture.clampsToFace || texture.srgb || sampler.srgb ||
      texture.codec.element().kind == yolt::ElementKind::Blocks)
    return nullptr;
  return sampler.magnifiesLinearly ? FlatRoadFor<true>(sampler.wraps[0], sampler.wraps[1])
                                   : FlatRoadFor<false>(sampler.wraps[0], sampler.wraps[1]);
}

}  // namespace

void SampleTexture(const Texture& texture, const SamplerState& sampler, const TextureRequest& request,
                   LaneVector& result) {
  if (const FlatRoad road = ChooseFlatRoad(texture, sampler, request)) return road(texture, sampler, request, result);
  Sampling sampling(texture, sampler, request);
  for (unsigned lane : SetBits(request.lanes)) {
    const Float4 value = sampling.run(lane);
    for (int c = 0; c < 4; ++c) result[c][lane] = value[c];
  }
}

}  // namespace vek::gpu
