#include "gpu/pipeline/back_end.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>

namespace vek::gpu {
namespace {

constexpr unsigned kDepthMantissaBits = 20;

uint8_t Apply(StencilOp op, uint8_t stored, uint8_t reference) {
  switch (op) {
    case StencilOp::Keep: return stored;
    case StencilOp::Zero: return 0;
    case StencilOp::Replace: return reference;
    case StencilOp::Increment: return stored == 0xFF ? stored : stored + 1;
    case StencilOp::Decrement: return stored == 0 ? stored : stored - 1;
    case StencilOp::Invert: return ~stored;
    case StencilOp::IncrementWrap: return stored + 1;
    default: return stored - 1;
  }
}

/// The four pixels of a quad a channel at a time, as the program's outputs hold them.
using QuadChannels = std::array<Float4, 4>;

// Blending takes one pixel's colour by its channels (`Float4`) and a quad's four colours a channel at a time
// (`QuadChannels`) alike; these do for the second, channel by channel, what the first does by itself.
using gpu::Clamp;
using gpu::Max;
using gpu::Min;
QuadChannels EachChannel(const QuadChannels& a, const QuadChannels& b, auto operation) {
  return {operation(a[0], b[0]), operation(a[1], b[1]), operation(a[2], b[2]), operation(a[3], b[3])};
}
Float4 Times(Float4 a, Float4 b) { return a * b; }
QuadChannels Times(const QuadChannels& a, const QuadChannels& b) { return EachChannel(a, b, std::multiplies()); }
Float4 Plus(Float4 a, Float4 b) { return a + b; }
QuadChannels Plus(const QuadChannels& a, const QuadChannels& b) { return EachChannel(a, b, std::plus()); }
Float4 Minus(Float4 a, Float4 b) { return a - b; }
QuadChannels Minus(const QuadChannels& a, const QuadChannels& b) { return EachChannel(a, b, std::minus()); }
QuadChannels Min(const QuadChannels& a, const QuadChannels& b) {
  return EachChannel(a, b, [](Float4 x, Float4 y) { return Min(x, y); });
}
QuadChannels Max(const QuadChannels& a, const QuadChannels& b) {
  return EachChannel(a, b, [](Float4 x, Float4 y) { return Max(x, y); });
}
/// As std::min: the first, unless the second is less.
Float4 Least(Float4 a, Float4 b) { return b < a ? b : a; }
QuadChannels Least(const QuadChannels& a, const QuadChannels& b) {
  return EachChannel(a, b, [](Float4 x, Float4 y) { return Least(x, y); });
}
template <class Color>
Color Filled(float value) {
  if constexpr (std::is_same_v<Color, Float4>)
    return Splat(value);
  else
    return {Splat(value), Splat(value), Splat(value), Splat(value)};
}
Float4 OneMinus(Float4 color) { return 1 - color; }
QuadChannels OneMinus(const QuadChannels& color) { return Minus(Filled<QuadChannels>(1), color); }
QuadChannels Clamp(const QuadChannels& color, float low, float high) {
  return {Clamp(color[0], low, high), Clamp(color[1], low, high), Clamp(color[2], low, high),
          Clamp(color[3], low, high)};
}
/// Channel `c` in every channel.
Float4 Spread(Float4 color, unsigned c) { return Splat(color[c]); }
QuadChannels Spread(const QuadChannels& color, unsigned c) { return {color[c], color[c], color[c], color[c]}; }
Float4 WithAlphaOne(Float4 color) {
  color[3] = 1;
  return color;
}
QuadChannels WithAlphaOne(QuadChannels color) {
  color[3] = Splat(1);
  return color;
}

template <class Color>
[[gnu::always_inline]] inline Color Weight(BlendFactor factor, const Color& source, const Color& destination,
                                           const Color& constant) {
  using enum BlendFactor;
  switch (factor) {
    case One: return Filled<Color>(1);
    case SrcColor: return source;
    case OneMinusSrcColor: return OneMinus(source);
    case SrcAlpha: return Spread(source, 3);
    case OneMinusSrcAlpha: return Spread(OneMinus(source), 3);
    case DstAlpha: return Spread(destination, 3);
    case OneMinusDstAlpha: return Spread(OneMinus(destination), 3);
    case DstColor: return destination;
    case OneMinusDstColor: return OneMinus(destination);
    case SrcAlphaSaturate: return WithAlphaOne(Least(Spread(source, 3), Spread(OneMinus(destination), 3)));
    case ConstantColor: return constant;
    case OneMinusConstantColor: return OneMinus(constant);
    case ConstantAlpha: return Spread(constant, 3);
    case OneMinusConstantAlpha: return Spread(OneMinus(constant), 3);
    default: return Filled<Color>(0);
  }
}

template <class Color>
[[gnu::always_inline]] inline Color Combine(const BlendFunction& function, const Color& source,
                                            const Color& destination, const Color& constant) {
  if (function.equation == BlendEquation::Min) return Min(source, destination);
  if (function.equation == BlendEquation::Max) return Max(source, destination);
  // A factor of zero also removes an infinity.
  const auto term = [&](BlendFactor factor, const Color& value) __attribute__((always_inline)) {
    return factor == BlendFactor::Zero ? Filled<Color>(0) : Times(value, Weight(factor, source, destination, constant));
  };
  const Color a = term(function.source, source);
  const Color b = term(function.destination, destination);
  const Color result = function.equation == BlendEquation::Add        ? Plus(a, b)
                       : function.equation == BlendEquation::Subtract ? Minus(a, b)
                                                                      : Minus(b, a);
  return function.clampsResult ? Clamp(result, 0, 1) : result;
}

/// The four-byte elements of a quad's pixels as a channel at a time, as `ElementCodec` decodes each.
QuadChannels DecodeQuad(Int4 elements) {
  QuadChannels channels;
  for (unsigned c = 0; c < 4; ++c) channels[c] = ByteFractions(elements >> 8 * c & 0xFF);
  return channels;
}

/// The four-byte elements of a quad's pixels, as `ElementCodec` encodes each.
Int4 EncodeQuad(const QuadChannels& channels) {
  Int4 elements{};
  for (unsigned c = 0; c < 4; ++c)
    elements |= __builtin_convertvector(Clamp(channels[c], 0, 1) * 255.0f + 0.5f, Int4) << 8 * c;
  return elements;
}

bool SameFunction(const BlendFunction& a, const BlendFunction& b) {
  return a.source == b.source && a.destination == b.destination && a.equation == b.equation &&
         a.clampsResult == b.clampsResult;
}

uint32_t ApplyLogicOp(uint8_t table, uint32_t source, uint32_t destination) {
  const auto where = [table](unsigned row, uint32_t bits) { return (table >> row & 1) != 0 ? bits : 0; };
  return where(0, ~source & ~destination) | where(1, ~source & destination) | where(2, source & ~destination) |
         where(3, source & destination);
}

ChannelOrder OrderOf(const ColorTarget& target) {
  if (target.codec.element().componentCount != 4) return ChannelOrder::Other;
  if (target.channels == std::array<uint8_t, 4>{0, 1, 2, 3}) return ChannelOrder::Same;
  if (target.channels == std::array<uint8_t, 4>{2, 1, 0, 3}) return ChannelOrder::RedBlueSwapped;
  return ChannelOrder::Other;
}

Float4 SwapRedAndBlue(Float4 color) { return Float4{color[2], color[1], color[0], color[3]}; }

/// Component c goes to channel `target.channels[c]`; the orders above are their own inverses.
Float4 LoadColor(const ColorTarget& target, ChannelOrder order, const std::byte* element) {
  const Float4 components = target.codec.decode(element);
  Float4 color{0, 0, 0, 1};
  if (order == ChannelOrder::Same)
    color = components;
  else if (order == ChannelOrder::RedBlueSwapped)
    color = SwapRedAndBlue(components);
  else
    for (unsigned c = 0; c < target.codec.element().componentCount; ++c) color[target.channels[c]] = components[c];
  return target.srgb ? SrgbToLinear(color) : color;
}

ElementBits EncodeColor(const ColorTarget& target, ChannelOrder order, Float4 color) {
  if (target.srgb) color = LinearToSrgb(Clamp(color, 0, 1));
  if (target.carriedSteps != 0) {
    const float steps = target.carriedSteps;
    color = __builtin_convertvector(__builtin_convertvector(Clamp(color, 0, 1) * steps + 0.5f, Int4), Float4) / steps;
  }
  if (order == ChannelOrder::Same) return target.codec.encode(color);
  if (order == ChannelOrder::RedBlueSwapped) return target.codec.encode(SwapRedAndBlue(color));
  const auto& from = target.channels;
  return target.codec.encode(Float4{color[from[0]], color[from[1]], color[from[2]], color[from[3]]});
}

/// How many pixels a quad's mask of four holds, without a call where the processor has no instruction that counts.
constexpr unsigned PixelsIn(unsigned quadMask) { return 0x4332322132212110 >> 4 * quadMask & 0xF; }
static_assert([] {
  for (unsigned mask = 0; mask < 16; ++mask)
    if (PixelsIn(mask) != static_cast<unsigned>(std::popcount(mask))) return false;
  return true;
}());

/// A depth element, its first byte lowest, of a size known when it is compiled. A three-byte element goes in two
/// pieces held in registers: copied through memory, the pieces would be read back as one word before they had
/// reached it.
template <uint32_t kBytes>
uint32_t LoadDepthBytes(const std::byte* from) {
  if constexpr (kBytes == 3)
    return uint32_t{LoadUnaligned<uint16_t>(from)} | uint32_t{std::to_integer<uint8_t>(from[2])} << 16;
  else if constexpr (kBytes == 2)
    return LoadUnaligned<uint16_t>(from);
  else if constexpr (kBytes == 1)
    return std::to_integer<uint8_t>(from[0]);
  else
    return LoadUnaligned<uint32_t>(from);
}

template <uint32_t kBytes>
void StoreDepthBytes(std::byte* to, uint32_t value) {
  if constexpr (kBytes == 4) {
    StoreUnaligned(to, value);
  } else if constexpr (kBytes == 1) {
    to[0] = static_cast<std::byte>(value);
  } else {
    StoreUnaligned(to, static_cast<uint16_t>(value));
    if constexpr (kBytes == 3) to[2] = static_cast<std::byte>(value >> 16);
  }
}

/// The same for the element sizes of depth, chosen when it runs.
uint32_t LoadDepthBytes(const std::byte* from, uint32_t bytes) {
  switch (bytes) {
    case 4: return LoadDepthBytes<4>(from);
    case 3: return LoadDepthBytes<3>(from);
    case 2: return LoadDepthBytes<2>(from);
    case 1: return LoadDepthBytes<1>(from);
    default: return 0;
  }
}

void StoreDepthBytes(std::byte* to, uint32_t value, uint32_t bytes) {
  switch (bytes) {
    case 4: return StoreDepthBytes<4>(to, value);
    case 3: return StoreDepthBytes<3>(to, value);
    case 2: return StoreDepthBytes<2>(to, value);
    case 1: return StoreDepthBytes<1>(to, value);
    default: break;
  }
}

void Store(std::byte* to, const ElementBits& bits, uint32_t bytes) {
  if (bytes == 4)
    StoreUnaligned(to, bits[0]);
  else
    std::memcpy(to, bits.data(), bytes);
}

uint8_t StencilReferenceOf(float fraction) { return static_cast<uint8_t>(Clamp(fraction, 0, 1) * UINT8_MAX + 0.5f); }

/// The addressing of a surface with terms, held apart from its tables: a loop that stores into elements keeps it
/// in registers, where it would load it again after every store.
struct TermAddresser {
  TermAddresser() = default;
  explicit TermAddresser(const SurfaceView& surface)
      : base(surface.base),
        xs(surface ? surface.tables->xs.data() : nullptr),
        ys(surface ? surface.tables->ys.data() : nullptr),
        rows(surface ? static_cast<uint32_t>(surface.tables->ys.size()) : 0),
        plane(surface ? surface.tables->slices[0] + surface.tables->samples[0] : AddressTerm{}),
        groupMask(surface ? surface.tables->groupMask : 0),
        channelShift(surface ? surface.tables->channelShift : 0),
        elementsWhole(surface && surface.tables->runs.elementsWhole),
        elementBytes(surface ? surface.tables->runs.elementBytes : 0) {}

  /// As `SurfaceView::rowTerm`.
  AddressTerm rowTerm(uint32_t y) const { return y < rows ? ys[y] + plane : AddressTerm{}; }
  AddressTerm term(AddressTerm row, uint32_t x, uint32_t) const { return row + xs[x]; }
  std::byte* at(AddressTerm term) const { return base + AddressTables::Address(term, groupMask, channelShift); }
  /// Whether elements of `bytes` are never split between groups.
  bool keepsWhole(uint32_t bytes) const { return elementsWhole && bytes <= elementBytes; }
  /// Whether the element of `bytes` at `element` lies whole in its group. Where the layout's runs were found, its
  /// swizzles keep to their bits, and the place of the element within its group says so.
  bool keepsWhole(AddressTerm element, uint32_t bytes) const {
    if (elementBytes != 0 && groupMask != 0) return (element.offset & groupMask) + bytes - 1 <= groupMask;
    return at(element + AddressTerm{bytes - 1, 0}) == at(element) + bytes - 1;
  }

  std::byte* base = nullptr;
  const AddressTerm* xs = nullptr;
  const AddressTerm* ys = nullptr;
  uint32_t rows = 0;
  AddressTerm plane;
  uint32_t groupMask = 0, channelShift = 0;
  bool elementsWhole = false;
  uint32_t elementBytes = 0;
};

/// The same for a hashed surface, whose rows add nothing to their elements' terms.
struct HashedAddresser {
  HashedAddresser() = default;
  explicit HashedAddresser(const SurfaceView& surface)
      : base(surface.base), runs(surface ? RunOffsets(*surface.hashed) : RunOffsets()) {}

  AddressTerm rowTerm(uint32_t) const { return {}; }
  AddressTerm term(AddressTerm, uint32_t x, uint32_t y) { return {runs.at(x, y), 0}; }
  std::byte* at(AddressTerm term) const { return base + term.offset; }
  bool keepsWhole(uint32_t) const { return true; }
  bool keepsWhole(AddressTerm, uint32_t) const { return true; }

  std::byte* base = nullptr;
  RunOffsets runs;
};

/// Whether the surfaces that a draw has are all hashed, or all made of terms.
bool AllInForm(const FragmentState& state, bool hashed) {
  const auto inForm = [hashed](const SurfaceView& surface) {
    return !surface || (surface.hashed != nullptr) == hashed;
  };
  return inForm(state.depthTarget.depth) && inForm(state.depthTarget.stencil) &&
         std::all_of(state.targets.begin(), state.targets.begin() + state.targetCount,
                     [&](const ColorTarget& target) { return inForm(target.surface); });
}

}  // namespace

LaneMask CoveredLanes(std::span<const FragmentQuad> quads) {
  LaneMask lanes = 0;
  for (unsigned i = 0; i < quads.size(); ++i) {
    // A bit at the foot of each byte that is not zero, and the four gathered into bits 24 to 27.
    uint32_t bits = quads[i].coverage;
    bits |= bits >> 4;
    bits |= bits >> 2;
    bits |= bits >> 1;
    lanes |= LaneMask{(bits & 0x01010101) * 0x01020408 >> 24} << 4 * i;
  }
  return lanes;
}

void MakeFragment(const FragmentQuad& quad, const PixelOutputs& outputs, unsigned lane, Fragment& fragment) {
  fragment.x = static_cast<uint32_t>(quad.x) + lane % 2;
  fragment.y = static_cast<uint32_t>(quad.y) + lane / 2 % 2;
  fragment.coverage = quad.coverage >> lane % 4 * 8 & 0xFF;
  fragment.front = quad.front;
  fragment.depth = outputs.depth ? (*outputs.depth)[lane] : quad.depths[lane % 4];
  fragment.depthPerX = outputs.depth ? 0 : quad.depthPerX;
  fragment.depthPerY = outputs.depth ? 0 : quad.depthPerY;
  if (outputs.stencil) fragment.stencilReference = StencilReferenceOf((*outputs.stencil)[lane]);
  fragment.outputMask = 0;
  for (unsigned i = 0; i < kMaxTargets; ++i) {
    const LaneVector* color = outputs.colors[i];
    if (color == nullptr) continue;
    fragment.colors[i] = LaneOf(*color, lane);
    fragment.outputMask |= 1u << i;
  }
}

BackEnd::BackEnd(const DrawState& state, uint64_t& passedSamples)
    : raster_(state.raster),
      state_(state.fragment),
      passedSamples_(passedSamples),
      alphaBlendsAlike_(SameFunction(state_.colorBlend, state_.alphaBlend)),
      depthSteps_(LowMask(8 * state_.depthTarget.depthBytes)),
      testsByRows_(state_.operation == PixelOperation::Shade && raster_.samples == 1 && !raster_.multisample) {
  for (unsigned i = 0; i < state_.targetCount; ++i) {
    const ColorTarget& target = state_.targets[i];
    uint32_t components = 0;
    for (unsigned c = 0; c < 4; ++c) components |= (target.writeMask >> target.channels[c] & 1) << c;
    const ElementBits mask = target.codec.maskOf(components);
    Merge& merge = merges_[i];
    merge = {mask, mask == target.codec.maskOf(0xF) && (!state_.logicOp || target.codec.element().isFloat),
             OrderOf(target), std::nullopt, state_.blendColor};
    if (target.codec.isNormalised()) {
      merge.low = target.codec.numeric() == Numeric::Unorm ? 0.0f : -1.0f;
      merge.constant = Clamp(merge.constant, *merge.low, 1);
    }
  }
  plainRoad_ = choosePlainRoad();
}

BackEnd::PlainRoad BackEnd::choosePlainRoad() const {
  const DepthTarget& depth = state_.depthTarget;
  if (!testsByRows_ || state_.stencilTest || depth.stencil || state_.alphaFunction != Compare::Always ||
      state_.alphaToCoverage)
    return nullptr;
  const ChannelOrder order = state_.targetCount != 0 ? merges_[0].order : ChannelOrder::Same;
  for (unsigned i = 0; i < state_.targetCount; ++i) {
    const ColorTarget& target = state_.targets[i];
    if (!target.codec.isFourBytes() || target.srgb || !merges_[i].overwrites || merges_[i].order != order)
      return nullptr;
  }
  const uint32_t depthBytes = depth.depth ? depth.depthBytes : 0;
  if (AllInForm(state_, false)) return plainRoadFor<TermAddresser>(depthBytes, order);
  if (AllInForm(state_, true)) return plainRoadFor<HashedAddresser>(depthBytes, order);
  return nullptr;
}

template <class Addressing>
BackEnd::PlainRoad BackEnd::plainRoadFor(uint32_t depthBytes, ChannelOrder order) {
  const auto road = [depthBytes]<ChannelOrder kOrder>() -> PlainRoad {
    switch (depthBytes) {
      case 0: return &BackEnd::drawPlain<0, kOrder, Addressing>;
      case 2: return &BackEnd::drawPlain<2, kOrder, Addressing>;
      case 3: return &BackEnd::drawPlain<3, kOrder, Addressing>;
      case 4: return &BackEnd::drawPlain<4, kOrder, Addressing>;
      default: return nullptr;
    }
  };
  if (order == ChannelOrder::Same) return road.template operator()<ChannelOrder::Same>();
  if (order == ChannelOrder::RedBlueSwapped) return road.template operator()<ChannelOrder::RedBlueSwapped>();
  return nullptr;
}

void BackEnd::process(const Fragment& fragment) {
  if (state_.operation == PixelOperation::CopyDepthStencil) return copyDepthStencil(fragment);
  if (state_.operation == PixelOperation::CopySample) return copySample(fragment);
  const uint32_t quadPixel = (fragment.x & 1) + 2 * (fragment.y & 1);
  uint32_t coverage = fragment.coverage & applyAlpha(fragment);
  if (raster_.multisample) coverage &= raster_.sampleMasks >> 8 * quadPixel;
  if (state_.depthTarget.depth || state_.stencilTest) coverage = testDepthStencil(fragment, coverage);
  if (coverage == 0) return;
  passedSamples_ += coverage == 1 ? 1 : std::popcount(coverage);

  if (state_.operation == PixelOperation::Resolve) return resolve(fragment);
  for (unsigned i = 0; i < state_.targetCount; ++i) {
    const uint32_t output = state_.targets[i].output;
    if (fragment.outputMask >> output & 1) writeColor(i, fragment.x, fragment.y, coverage, fragment.colors[output]);
  }
}

uint64_t BackEnd::process(std::span<const FragmentQuad> quads, const PixelOutputs& outputs) {
  const LaneMask lanes = CoveredLanes(quads) & ~outputs.killed;
  if (!testsByRows_) {
    Fragment fragment;
    for (unsigned lane : SetBits(lanes)) {
      MakeFragment(quads[lane / 4], outputs, lane, fragment);
      process(fragment);
    }
    return std::popcount(lanes);
  }
  if (plainRoad_ != nullptr) {
    (this->*plainRoad_)(quads, outputs, lanes);
    return std::popcount(lanes);
  }
  const bool tests = state_.depthTarget.depth || state_.stencilTest;
  QuadRows rows;
  for (unsigned lane : SetBits(lanes)) {
    if (applyAlpha(outputs.colors[0], lane) == 0) continue;
    const FragmentQuad& quad = quads[lane / 4];
    const Row& row = rowOfLane(rows, quad, lane);
    const uint32_t x = static_cast<uint32_t>(quad.x) + lane % 2;
    if (tests) {
      const StencilFace& face = quad.front ? state_.stencilFront : state_.stencilBack;
      const uint8_t reference = outputs.stencil ? StencilReferenceOf((*outputs.stencil)[lane]) : face.reference;
      const float depth = outputs.depth ? (*outputs.depth)[lane] : quad.depths[lane % 4];
      if (!testPixel(row, x, face, reference, depth)) continue;
    }
    writePixel(row, x, [&](uint32_t output) -> std::optional<Float4> {
      if (const LaneVector* color = outputs.colors[output]) return LaneOf(*color, lane);
      return std::nullopt;
    });
  }
  return std::popcount(lanes);
}

/// The samples that the alpha test and alpha-to-coverage leave.
uint32_t BackEnd::applyAlpha(const Fragment& fragment) const {
  if ((fragment.outputMask & 1) == 0 || (state_.alphaFunction == Compare::Always && !state_.alphaToCoverage))
    return ~0u;
  return applyAlpha(fragment.colors[0][3]);
}

uint32_t BackEnd::applyAlpha(const LaneVector* color0, unsigned lane) const {
  if (color0 == nullptr || (state_.alphaFunction == Compare::Always && !state_.alphaToCoverage)) return ~0u;
  return applyAlpha((*color0)[3][lane]);
}

uint32_t BackEnd::applyAlpha(float written) const {
  const bool unclamped = state_.targetCount != 0 && !state_.targets[0].codec.isNormalised();
  const float alpha = Clamp(written, 0, 1);
  float compared = unclamped ? written : alpha;
  if (const auto steps = static_cast<float>(state_.alphaReferenceSteps); steps != 0 && !unclamped)
    compared = std::nearbyint(alpha * steps) / steps;
  if (!Passes(state_.alphaFunction, compared, state_.alphaReference)) return 0;
  if (!state_.alphaToCoverage || !raster_.multisample) return ~0u;
  return LowMask(static_cast<unsigned>(alpha * static_cast<float>(raster_.samples) + 0.5f));
}

uint32_t BackEnd::testDepthStencil(const Fragment& fragment, uint32_t coverage) {
  const DepthTarget& target = state_.depthTarget;
  if (coverage == 1 && target.depth && !target.stencil && !state_.stencilTest && !raster_.multisample) {
    const AddressTerm element = target.depth.term(fragment.x, fragment.y, 0) + target.depth.sampleTerm(0);
    if (std::byte* const first = target.depth.at(element); depthIsWhole(first, element))
      return testDepthOfOneSample(fragment, first);
  }
  const StencilFace& face = fragment.front ? state_.stencilFront : state_.stencilBack;
  const uint8_t reference = fragment.stencilReference.value_or(face.reference);
  const AddressTerm depthPixel = target.depth ? target.depth.term(fragment.x, fragment.y, 0) : AddressTerm{};
  const AddressTerm stencilPixel = target.stencil ? target.stencil.term(fragment.x, fragment.y, 0) : AddressTerm{};
  for (unsigned sample : SetBits(coverage)) {
    std::byte* const stencil = target.stencil ? target.stencil.at(stencilPixel, sample) : nullptr;
    SampleDepth depth;
    if (target.depth) {
      float value = fragment.depth;
      if (raster_.multisample) {
        const auto [dx, dy] = raster_.sampleOffsets[sample];
        value +=
            (fragment.depthPerX * static_cast<float>(dx) + fragment.depthPerY * static_cast<float>(dy)) / kSubpixels;
      }
      depth = findDepth(depthPixel + target.depth.sampleTerm(sample), value);
    }
    if (!testSample(face, reference, stencil, depth)) coverage &= ~(1u << sample);
  }
  return coverage;
}

BackEnd::SampleDepth BackEnd::findDepth(AddressTerm element, float depth) const {
  std::byte* const first = state_.depthTarget.depth.at(element);
  return {encodeDepth(depth), element, first, depthIsWhole(first, element)};
}

/// The stencil test, then the depth test where the stencil passes, and the writes that they make. Without a stencil
/// surface `stencil` is null.
bool BackEnd::testSample(const StencilFace& face, uint8_t reference, std::byte* stencil, const SampleDepth& depth) {
  const auto stored = stencil != nullptr ? static_cast<uint8_t>(*stencil) : uint8_t{1};
  const bool stencilPasses =
      !state_.stencilTest || Passes(face.function, reference & face.testMask, stored & face.testMask);
  const bool depthPasses = !stencilPasses || depth.first == nullptr || testDepth(depth);
  if (stencil != nullptr) {
    const uint8_t result = Apply(!stencilPasses ? face.fail
                                 : depthPasses  ? face.pass
                                                : face.depthFail,
                                 stored, reference);
    *stencil = static_cast<std::byte>((stored & ~face.writeMask) | (result & face.writeMask));
  }
  return stencilPasses && depthPasses;
}

/// The depth test of one sample, and its write.
[[gnu::always_inline]] inline bool BackEnd::testDepth(const SampleDepth& depth) const {
  const uint32_t bytes = state_.depthTarget.depthBytes;
  const uint32_t present = depth.whole ? LoadDepthBytes(depth.first, bytes) : loadDepth(depth.term);
  if (!Passes(state_.depthFunction, depth.incoming, present)) return false;
  if (!state_.depthWrite) return true;
  if (depth.whole)
    StoreDepthBytes(depth.first, depth.incoming, bytes);
  else
    storeDepth(depth.term, depth.incoming);
  return true;
}

BackEnd::Row BackEnd::rowAt(uint32_t y) const {
  const DepthTarget& target = state_.depthTarget;
  const auto rowOf = [y](const SurfaceView& surface) { return surface ? surface.rowTerm(y) : AddressTerm{}; };
  Row row{y, rowOf(target.depth), rowOf(target.stencil), {}};
  for (unsigned i = 0; i < state_.targetCount; ++i) row.colors[i] = rowOf(state_.targets[i].surface);
  return row;
}

/// The row of `lane` of `quad`, found afresh only when the quad lies in another quad row than the last one.
[[gnu::always_inline]] inline const BackEnd::Row& BackEnd::rowOfLane(QuadRows& rows, const FragmentQuad& quad,
                                                                     unsigned lane) const {
  if (quad.y != rows.y) {
    rows.y = quad.y;
    rows.rows = {rowAt(static_cast<uint32_t>(quad.y)), rowAt(static_cast<uint32_t>(quad.y) + 1)};
  }
  return rows.rows[lane / 2 % 2];
}

/// The tests of a one-sample pixel at `x` of `row`.
bool BackEnd::testPixel(const Row& row, uint32_t x, const StencilFace& face, uint8_t reference, float depth) {
  const DepthTarget& target = state_.depthTarget;
  std::byte* const stencil =
      target.stencil ? target.stencil.at(target.stencil.termInRow(row.stencil, x, row.y)) : nullptr;
  return testSample(face, reference, stencil,
                    target.depth ? findDepth(target.depth.termInRow(row.depth, x, row.y), depth) : SampleDepth{});
}

/// Counts a pixel that passed its tests and writes its colours: `colorOf(output)` gives what the program wrote to
/// an output, if anything.
template <class ColorOf>
void BackEnd::writePixel(const Row& row, uint32_t x, ColorOf colorOf) {
  ++passedSamples_;
  for (unsigned i = 0; i < state_.targetCount; ++i) {
    const SurfaceView& surface = state_.targets[i].surface;
    if (const std::optional<Float4> color = colorOf(state_.targets[i].output))
      writeElement(i, surface.at(surface.termInRow(row.colors[i], x, row.y)), *color);
  }
}

/// What `blend` gives each of a quad's pixels, a channel at a time.
[[gnu::always_inline]] inline QuadChannels BackEnd::blendQuad(unsigned index, QuadChannels source,
                                                              const QuadChannels& destination) const {
  const Merge& merge = merges_[index];
  const Float4 constant = merge.constant;
  if (merge.low)
    for (Float4& channel : source) channel = Clamp(channel, *merge.low, 1);
  const QuadChannels constants = {Splat(constant[0]), Splat(constant[1]), Splat(constant[2]), Splat(constant[3])};
  QuadChannels result = Combine(state_.colorBlend, source, destination, constants);
  // Alpha is blended apart only where its function differs.
  if (!alphaBlendsAlike_) result[3] = Combine(state_.alphaBlend, source, destination, constants)[3];
  return result;
}

/// Without a stencil or an alpha test the tests are the depth's; blending aside, a colour only changes its order and
/// is stored. So `writePixel`, `testPixel` and `writeElement` come down to this, a quad at a time: the depth of each
/// of its pixels, then each target's colours for the pixels that passed, blended by channels for the four at once.
template <uint32_t kDepthBytes, ChannelOrder kOrder, class Addressing>
void BackEnd::drawPlain(std::span<const FragmentQuad> quads, const PixelOutputs& outputs, LaneMask lanes) {
  // The orders in use are their own inverses.
  const auto ordered = [](QuadChannels channels) {
    if constexpr (kOrder == ChannelOrder::RedBlueSwapped) std::swap(channels[0], channels[2]);
    return channels;
  };
  Addressing depths(state_.depthTarget.depth);
  const bool depthsWhole = depths.keepsWhole(kDepthBytes);
  const Compare depthFunction = state_.depthFunction;
  const bool depthWrite = state_.depthWrite;
  const unsigned targetCount = state_.targetCount;
  // Only the targets in use are made: clearing all of them would cost as much as drawing a quad.
  union Colors {
    Colors() {}
    Addressing target[kMaxTargets];
  } made;
  Addressing* const colors = made.target;
  for (unsigned i = 0; i < targetCount; ++i) new (&colors[i]) Addressing(state_.targets[i].surface);
  static_assert(std::is_trivially_destructible_v<Addressing>);
  // Integer depths of up to three bytes are found for a quad at once.
  const bool quadDepths = kDepthBytes != 0 && kDepthBytes <= 3 && !state_.depthTarget.isFloat;
  // Found at the first quad.
  std::array<AddressTerm, 2> depthRows;
  union ColorRows {
    ColorRows() {}
    std::array<AddressTerm, 2> target[kMaxTargets];
  } colorRows;
  // The elements of a batch lie in a few blocks, most of which the caches do not hold: asking for them all first
  // lets their loads overlap.
  for (unsigned first = 0; first < 4 * quads.size(); first += 4) {
    if ((lanes >> first & 0xF) == 0) continue;
    const auto x = static_cast<uint32_t>(quads[first / 4].x), y = static_cast<uint32_t>(quads[first / 4].y);
    if constexpr (kDepthBytes != 0) __builtin_prefetch(depths.at(depths.term(depths.rowTerm(y), x, y)), 1);
    if (targetCount != 0) __builtin_prefetch(colors[0].at(colors[0].term(colors[0].rowTerm(y), x, y)), 1);
  }
  int rowsOf = -1;
  uint64_t passed = 0;
  for (unsigned first = 0; first < 4 * quads.size(); first += 4) {
    unsigned pixels = lanes >> first & 0xF;
    if (pixels == 0) continue;
    const FragmentQuad& quad = quads[first / 4];
    const auto x = static_cast<uint32_t>(quad.x), y = static_cast<uint32_t>(quad.y);
    if (quad.y != rowsOf) {
      rowsOf = quad.y;
      if constexpr (kDepthBytes != 0) depthRows = {depths.rowTerm(y), depths.rowTerm(y + 1)};
      for (unsigned i = 0; i < targetCount; ++i) colorRows.target[i] = {colors[i].rowTerm(y), colors[i].rowTerm(y + 1)};
    }
    if constexpr (kDepthBytes != 0) {
      const Float4 depthsOut = outputs.depth != nullptr ? LoadUnaligned<Float4>(&outputs.depth->lane[first])
                                                        : std::bit_cast<Float4>(quad.depths);
      const Int4 encodedDepths = quadDepths ? encodeIntegerDepths(depthsOut) : Int4{};
      for (unsigned pixel = 0; pixel < 4; ++pixel) {
        if ((pixels >> pixel & 1) == 0) continue;
        const AddressTerm element = depths.term(depthRows[pixel / 2], x + pixel % 2, y + pixel / 2);
        std::byte* const at = depths.at(element);
        const uint32_t incoming =
            quadDepths ? static_cast<uint32_t>(encodedDepths[pixel]) : encodeDepth(depthsOut[pixel]);
        // Three-byte elements can straddle two groups.
        const bool whole = depthsWhole || depths.keepsWhole(element, kDepthBytes);
        const uint32_t present = whole ? LoadDepthBytes<kDepthBytes>(at) : loadDepth(element);
        if (!Passes(depthFunction, incoming, present)) {
          pixels &= ~(1u << pixel);
          continue;
        }
        if (!depthWrite) continue;
        if (whole)
          StoreDepthBytes<kDepthBytes>(at, incoming);
        else
          storeDepth(element, incoming);
      }
    }
    passed += PixelsIn(pixels);
    if (pixels == 0) continue;
    for (unsigned i = 0; i < targetCount; ++i) {
      const ColorTarget& target = state_.targets[i];
      const LaneVector* const color = outputs.colors[target.output];
      if (color == nullptr) continue;
      std::array<std::byte*, 4> elements{};
      for (unsigned pixel = 0; pixel < 4; ++pixel)
        if ((pixels >> pixel & 1) != 0)
          elements[pixel] = colors[i].at(colors[i].term(colorRows.target[i][pixel / 2], x + pixel % 2, y + pixel / 2));
      // Gathered in registers: four stores of a word read back as one vector would wait for each other.
      const auto storedAt = [&](unsigned pixel) {
        return elements[pixel] != nullptr ? LoadUnaligned<int32_t>(elements[pixel]) : 0;
      };
      const Int4 stored = target.blends ? Int4{storedAt(0), storedAt(1), storedAt(2), storedAt(3)} : Int4{};
      QuadChannels values;
      for (unsigned c = 0; c < 4; ++c) values[c] = LoadUnaligned<Float4>(&(*color)[c].lane[first]);
      if (target.blends) values = blendQuad(i, values, ordered(DecodeQuad(stored)));
      const Int4 encoded = EncodeQuad(ordered(values));
      for (unsigned pixel = 0; pixel < 4; ++pixel)
        if ((pixels >> pixel & 1) != 0) StoreUnaligned(elements[pixel], encoded[pixel]);
    }
  }
  passedSamples_ += passed;
}

/// The test of most draws, with one sample and no stencil, on an element whose bytes follow each other: it is found
/// once, and read and written whole.
uint32_t BackEnd::testDepthOfOneSample(const Fragment& fragment, std::byte* element) const {
  const uint32_t bytes = state_.depthTarget.depthBytes;
  const uint32_t stored = LoadDepthBytes(element, bytes);
  const uint32_t incoming = encodeDepth(fragment.depth);
  if (!Passes(state_.depthFunction, incoming, stored)) return 0;
  if (state_.depthWrite) StoreDepthBytes(element, incoming, bytes);
  return 1;
}

/// In every format, a larger depth has the larger bits.
uint32_t BackEnd::encodeDepth(float depth) const {
  const DepthTarget& target = state_.depthTarget;
  depth = Clamp(depth, 0, 1);
  if (!target.isFloat) return static_cast<uint32_t>(double{depth} * depthSteps_ + 0.5);
  return target.depthBytes == 4 ? std::bit_cast<uint32_t>(depth) : EncodeUnsignedFloat(depth, 4, kDepthMantissaBits);
}

/// As `encodeDepth` gives each of four integer depths whose steps fit an int.
Int4 BackEnd::encodeIntegerDepths(Float4 depths) const {
  const Double4 steps = __builtin_convertvector(Clamp(depths, 0, 1), Double4) * depthSteps_ + 0.5;
  return __builtin_convertvector(steps, Int4);
}

/// Whether the bytes of a depth element follow each other; three-byte elements can straddle two groups.
bool BackEnd::depthIsWhole(const std::byte* first, AddressTerm element) const {
  const DepthTarget& target = state_.depthTarget;
  return target.depthBytes != 0 &&
         target.depth.at(element + AddressTerm{target.depthBytes - 1, 0}) == first + target.depthBytes - 1;
}

uint32_t BackEnd::loadDepth(AddressTerm element) const {
  const DepthTarget& target = state_.depthTarget;
  const std::byte* const first = target.depth.at(element);
  if (depthIsWhole(first, element)) return LoadDepthBytes(first, target.depthBytes);
  uint32_t value = 0;
  for (uint32_t i = 0; i < target.depthBytes; ++i)
    value |= static_cast<uint32_t>(*target.depth.at(element + AddressTerm{i, 0})) << 8 * i;
  return value;
}

void BackEnd::storeDepth(AddressTerm element, uint32_t value) const {
  const DepthTarget& target = state_.depthTarget;
  std::byte* const first = target.depth.at(element);
  if (depthIsWhole(first, element)) return StoreDepthBytes(first, value, target.depthBytes);
  for (uint32_t i = 0; i < target.depthBytes; ++i)
    *target.depth.at(element + AddressTerm{i, 0}) = static_cast<std::byte>(value >> 8 * i);
}

void BackEnd::writeColor(unsigned index, uint32_t x, uint32_t y, uint32_t coverage, Float4 color) const {
  const ColorTarget& target = state_.targets[index];
  const AddressTerm pixel = target.surface.term(x, y, 0);
  for (unsigned sample : SetBits(coverage)) writeElement(index, target.surface.at(pixel, sample), color);
}

/// Blends with what the element holds, applies the logic operation and the write mask, and stores.
void BackEnd::writeElement(unsigned index, std::byte* element, Float4 color) const {
  const ColorTarget& target = state_.targets[index];
  const Merge& merge = merges_[index];
  const uint32_t bytes = target.codec.bytes();
  ElementBits bits = EncodeColor(target, merge.order,
                                 target.blends ? blend(index, color, LoadColor(target, merge.order, element)) : color);
  if (!merge.overwrites) {
    ElementBits stored{};
    std::memcpy(stored.data(), element, bytes);
    for (size_t w = 0; w < bits.size(); ++w) {
      if (state_.logicOp && !target.codec.element().isFloat)
        bits[w] = ApplyLogicOp(*state_.logicOp, bits[w], stored[w]);
      bits[w] = (bits[w] & merge.mask[w]) | (stored[w] & ~merge.mask[w]);
    }
  }
  Store(element, bits, bytes);
}

Float4 BackEnd::blend(unsigned index, Float4 source, Float4 destination) const {
  const Merge& merge = merges_[index];
  const Float4 constant = merge.constant;
  if (merge.low) source = Clamp(source, *merge.low, 1);
  Float4 result = Combine(state_.colorBlend, source, destination, constant);
  // Alpha is blended apart only where its function differs.
  if (!alphaBlendsAlike_) result[3] = Combine(state_.alphaBlend, source, destination, constant)[3];
  return result;
}

void BackEnd::resolve(const Fragment& fragment) const {
  const ColorTarget& source = state_.targets[0];
  const AddressTerm pixel = source.surface.term(fragment.x, fragment.y, 0);
  Float4 sum{};
  for (uint32_t sample = 0; sample < raster_.samples; ++sample)
    sum += LoadColor(source, merges_[0].order, source.surface.at(pixel, sample));
  writeColor(1, fragment.x, fragment.y, 1, sum / static_cast<float>(raster_.samples));
}

/// Byte by byte, since an element of a tiled surface may straddle two groups.
void BackEnd::copySample(const Fragment& fragment) const {
  const SurfaceView& source = state_.targets[0].surface;
  const SurfaceView& destination = state_.targets[1].surface;
  const AddressTerm from = source.term(fragment.x, fragment.y, 0), to = destination.term(fragment.x, fragment.y, 0);
  for (uint32_t byte = 0; byte < state_.copiedBytes; ++byte) *destination.at(to, 0, byte) = *source.at(from, 0, byte);
}

void BackEnd::copyDepthStencil(const Fragment& fragment) const {
  const DepthTarget& source = state_.depthTarget;
  const uint32_t samples = state_.targets[0].surface.sampleCount();
  for (uint32_t sample = 0; sample < samples; ++sample) {
    const uint32_t bits = loadDepth(source.depth.term(fragment.x, fragment.y, 0) + source.depth.sampleTerm(sample));
    Float4 color{0, 0, 0, 1};
    if (!source.isFloat)
      color[0] = UnormFraction(bits, 8 * source.depthBytes);
    else
      color[0] = source.depthBytes == 4 ? std::bit_cast<float>(bits) : DecodeUnsignedFloat(bits, kDepthMantissaBits);
    if (source.stencil)
      color[1] = static_cast<float>(*source.stencil.at(source.stencil.term(fragment.x, fragment.y, 0), sample)) / 255;
    writeColor(0, fragment.x, fragment.y, 1u << sample, color);
  }
}

void BackEnd::fill(const PixelRect& rect, Fragment fragment) {
  if (overwritesEverything(fragment)) return overwrite(rect, fragment);
  if (testsByRows_) return fillByRows(rect, fragment);
  for (int y = rect.y0; y < rect.y1; ++y) {
    for (int x = rect.x0; x < rect.x1; ++x) {
      fragment.x = static_cast<uint32_t>(x);
      fragment.y = static_cast<uint32_t>(y);
      process(fragment);
    }
  }
}

/// The pixels of `rect` in the order of `fill`'s loop, their terms found once for each row.
void BackEnd::fillByRows(const PixelRect& rect, const Fragment& fragment) {
  if (applyAlpha(fragment) == 0) return;
  const bool tests = state_.depthTarget.depth || state_.stencilTest;
  const StencilFace& face = fragment.front ? state_.stencilFront : state_.stencilBack;
  const uint8_t reference = fragment.stencilReference.value_or(face.reference);
  const auto colorOf = [&fragment](uint32_t output) -> std::optional<Float4> {
    if ((fragment.outputMask >> output & 1) == 0) return std::nullopt;
    return fragment.colors[output];
  };
  for (int y = rect.y0; y < rect.y1; ++y) {
    const Row row = rowAt(static_cast<uint32_t>(y));
    for (auto x = static_cast<uint32_t>(rect.x0); x < static_cast<uint32_t>(rect.x1); ++x)
      if (!tests || testPixel(row, x, face, reference, fragment.depth)) writePixel(row, x, colorOf);
  }
}

/// Whether the write mask keeps every bit of target `index` as it is, whatever blending and logic make.
bool BackEnd::writesNothing(unsigned index) const { return merges_[index].mask == ElementBits{}; }

/// Whether nothing that is stored has a say in what is written, as in a clear.
bool BackEnd::overwritesEverything(const Fragment& fragment) const {
  const StencilFace& face = fragment.front ? state_.stencilFront : state_.stencilBack;
  const bool stencilIsPlain = face.function == Compare::Always &&
                              (face.writeMask == 0 || (face.writeMask == 0xFF && face.pass == StencilOp::Replace));
  for (unsigned i = 0; i < state_.targetCount; ++i)
    if (!writesNothing(i) && (state_.targets[i].blends || !merges_[i].overwrites)) return false;
  return state_.operation == PixelOperation::Shade && applyAlpha(fragment) == ~0u &&
         (!raster_.multisample || raster_.sampleMasks == ~0u) && (!state_.stencilTest || stencilIsPlain) &&
         (!state_.depthTarget.depth || state_.depthFunction == Compare::Always);
}

void BackEnd::overwrite(const PixelRect& rect, const Fragment& fragment) {
  passedSamples_ += uint64_t{raster_.samples} * (rect.x1 - rect.x0) * (rect.y1 - rect.y0);
  Overwrite overwrite;
  prepareOverwrite(fragment, overwrite);
  FillElements(overwrite.all(), rect);
}

void BackEnd::overwriteInBands(WorkerPool& workers, const PixelRect& rect, const Fragment& fragment) {
  if (rect.empty()) return;
  passedSamples_ += uint64_t{raster_.samples} * (rect.x1 - rect.x0) * (rect.y1 - rect.y0);
  Overwrite overwrite;
  prepareOverwrite(fragment, overwrite);
  FillElementsInBands(workers, overwrite.all(), rect);
}

/// The surfaces are filled together, so that planes that share memory are written as one.
void BackEnd::prepareOverwrite(const Fragment& fragment, Overwrite& into) const {
  const DepthTarget& depth = state_.depthTarget;
  into.depth = encodeDepth(fragment.depth);
  if (depth.depth && state_.depthWrite)
    into.fills[into.count++] = {&depth.depth, std::as_bytes(std::span(&into.depth, 1)).first(depth.depthBytes)};
  const StencilFace& face = fragment.front ? state_.stencilFront : state_.stencilBack;
  into.stencil = std::byte{face.reference};
  if (depth.stencil && face.writeMask != 0) into.fills[into.count++] = {&depth.stencil, std::span(&into.stencil, 1)};
  for (unsigned i = 0; i < state_.targetCount; ++i) {
    const ColorTarget& target = state_.targets[i];
    if ((fragment.outputMask >> target.output & 1) == 0 || writesNothing(i)) continue;
    into.colors[i] = EncodeColor(target, merges_[i].order, fragment.colors[target.output]);
    into.fills[into.count++] = {&target.surface, std::as_bytes(std::span(into.colors[i])).first(target.codec.bytes())};
  }
}

}  // namespace vek::gpu
