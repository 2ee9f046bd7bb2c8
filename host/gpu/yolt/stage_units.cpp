/*
 * Serves the texture samples and vertex fetches of one program stage from the descriptors in the
 * register file. A sample looks up its texture in a map by unit number, which decodes the
 * descriptor and maps its mip levels on first use, then decodes the sampler and hands both to
 * SampleTexture. Entries are not compared with the registers again, so the descriptors must stay
 * as they are while the object is in use. Vertex fetches bypass the map and read the buffer out of
 * GPU memory lane by lane. A false result means a descriptor or an address that could not be used.
 */
#include "gpu/yolt/stage_units.h"

#include <cinttypes>

namespace vek::gpu {
namespace {

using yolt::DataFormat;
using yolt::NumberFormat;
using yolt::TextureDimension;
namespace texture_words = yolt::texture_words;

// What is neither integer nor normalized counts as scaled. The choice without a zero matters for
// signed normalized numbers alone.
Numeric NumericOf(NumberFormat number, bool isSigned, bool withoutZero) {
  if (number == NumberFormat::Integer) return isSigned ? Numeric::Sint : Numeric::Uint;
  if (number != NumberFormat::Normalized) return isSigned ? Numeric::Sscaled : Numeric::Uscaled;
  return !isSigned ? Numeric::Unorm : withoutZero ? Numeric::SnormWithoutZero : Numeric::Snorm;
}

// A register value of 96 becomes 1.5.
float FromSixtyfourths(int64_t value) { return static_cast<float>(value) / 64; }

}  // namespace

yolt::ResourceWords StageUnits::resource(unsigned number) const {
  return registers_.load<yolt::ResourceWords>(yolt::ResourceRegister(yolt::kStageResourceBase[stage_] + number));
}

bool StageUnits::sample(const TextureRequest& request, LaneVector& result) {
  const yolt::ResourceWords words = resource(request.resource);
  // A unit without a texture reads as opaque black.
  if (yolt::ResourceTypeField::get(words) != yolt::ResourceType::Texture ||
      texture_words::Format::get(words) == DataFormat::Invalid) {
    // The comparison serves as the value: 0 for the first three channels and 1 for alpha.
    for (int c = 0; c < 4; ++c) FillLanes(result[c], c == 3, request.laneCount);
    return true;
  }
  // The missing texture was dealt with above, so null here means that decoding failed.
  const Texture* texture = this->texture(request.resource);
  if (texture == nullptr) return false;
  SampleTexture(*texture, decodeSampler(request.sampler, words, *texture), request, result);
  return true;
}

const Texture* StageUnits::texture(unsigned resource) {
  const yolt::ResourceWords words = this->resource(resource);
  if (yolt::ResourceTypeField::get(words) != yolt::ResourceType::Texture ||
      texture_words::Format::get(words) == DataFormat::Invalid)
    return nullptr;
  // The entry is decoded in place. A std::map does not move its entries, so pointers handed out
  // earlier stay valid when other units are added.
  const auto [entry, isNew] = textures_.try_emplace(resource);
  if (isNew && !decodeTexture(words, entry->second)) {
    // Without this the next use would find the half-decoded entry and take it for a good one.
    textures_.erase(entry);
    return nullptr;
  }
  return &entry->second;
}

// Does not decode the texture itself: call texture() for the same resource first, or a default
// state comes back.
SamplerState StageUnits::sampler(unsigned number, unsigned resource) const {
  const auto entry = textures_.find(resource);
  return entry == textures_.end() ? SamplerState{} : decodeSampler(number, this->resource(resource), entry->second);
}

bool StageUnits::decodeTexture(const yolt::ResourceWords& words, Texture& texture) {
  using namespace texture_words;
  texture.format = Format::get(words);
  // The lowest two bits of the signs speak for the whole texture; the value 1 there means signed.
  texture.codec =
      ElementCodec(texture.format, NumericOf(Number::get(words), (Signs::get(words) & 3) == 1, FullRange::get(words)));
  const yolt::ElementFormat& element = texture.codec.element();
  if (element.bitsPerElement == 0 ||
      (element.kind != yolt::ElementKind::Plain && element.kind != yolt::ElementKind::Blocks)) {
    gpu_.faults().record("a texture has the format %u, which cannot be sampled", ToUnderlying(texture.format));
    return false;
  }
  const TextureDimension dimension = Dimension::get(words);
  texture.clampsToFace = dimension == TextureDimension::Cube;
  if (dimension == TextureDimension::Volume)
    texture.shape = Texture::Shape::Volume;
  else if (texture.clampsToFace || LastSlice::get(words) != 0)
    texture.shape = Texture::Shape::Layered;
  // Used as an index too: 1 for these two formats, whose depth is the second component, and 0 for
  // the rest.
  texture.depthComponent = texture.format == DataFormat::X8Y24 || texture.format == DataFormat::X8Y24Float;
  for (unsigned c = 0; c < 4; ++c)
    texture.selects[c] = static_cast<uint8_t>(ExtractBits(Selects::get(words), 3 * c, 3));
  texture.srgb = Srgb::get(words);
  // A multisample texture keeps its default levels, because mapLevels reads the same LastLevel
  // field as the logarithm of its sample count.
  if (dimension < TextureDimension::Multisample) {
    texture.baseLevel = BaseLevel::get(words);
    // A descriptor whose last level lies below its base level still gets one level: base 3 and
    // last 1 give 3 to 3.
    texture.lastLevel = std::max(LastLevel::get(words), texture.baseLevel);
  }
  // Comes last, since it relies on the codec, the shape and the level range set above.
  return mapLevels(words, texture);
}

bool StageUnits::mapLevels(const yolt::ResourceWords& words, Texture& texture) {
  using namespace texture_words;
  const yolt::TilingConfig tiling = surfaces_.tiling();
  const bool volume = texture.shape == Texture::Shape::Volume;
  // The descriptor stores sizes less one. A cube has six faces, and a texture that is neither cube
  // nor volume takes its slice count as depth.
  yolt::MipChain chain{
      .base = {},
      .element = texture.codec.element(),
      .width = WidthMinus1::get(words) + 1,
      .height = HeightMinus1::get(words) + 1,
      .depth = texture.clampsToFace ? 6 : (volume ? DepthMinus1::get(words) : LastSlice::get(words)) + 1,
      .shrinksInDepth = volume,
      .padsDepth = volume || (texture.clampsToFace && IsLateYoltFamily(gpu_.config().chipFamily))};
  const bool multisample = Dimension::get(words) == TextureDimension::Multisample;
  // The pitch is stored in eighths less one and then turned into elements: 15 means 128 texels, or
  // 32 elements across for blocks four texels wide. A multisample LastLevel of 2 means 4 samples.
  chain.base =
      yolt::LayoutForMode(tiling, {.bits = chain.element.bitsPerElement,
                                   .width = chain.element.elementsAcross(8 * (PitchEighthsMinus1::get(words) + 1)),
                                   .height = chain.element.elementsDown(chain.height),
                                   .depth = chain.depth,
                                   .samples = multisample ? 1u << (LastLevel::get(words) & 3) : 1,
                                   .mode = static_cast<yolt::ArrayMode>(texture_words::ArrayMode::get(words)),
                                   .depthOrder = DepthOrdered::get(words),
                                   .pitch = yolt::LayoutRequest::Pitch::Exact});

  // Base addresses are stored in units of 256 bytes, so 0x1234 stands for 0x123400.
  GpuAddress address = GpuAddress{Base::get(words)} << 8;
  // Starts at level 0 even when the base level is higher, because the address of a level depends
  // on the sizes of those before it.
  for (unsigned number = 0; number <= texture.lastLevel; ++number) {
    const yolt::SurfaceLayout layout = number == 0 ? chain.base : yolt::LayoutLevel(tiling, chain, number);
    if (number >= texture.baseLevel) {
      // A width of 20 is 2 at level 3, and stays 1 from level 5 on instead of falling to 0.
      const auto shrink = [number](uint32_t size) { return std::max(1u, size >> number); };
      // A volume gets shallower with its levels; faces and slices keep their number.
      const uint32_t depth = volume ? shrink(chain.depth) : chain.depth;
      TextureLevel& level = texture.levels[number];
      level.size = {static_cast<int>(shrink(chain.width)), static_cast<int>(shrink(chain.height)),
                    static_cast<int>(depth)};
      level.surface = surfaces_.map(
          layout, address,
          {chain.element.elementsAcross(level.size[0]), chain.element.elementsDown(level.size[1]), 0, depth},
          "a texture");
      if (!level.surface) return false;
      gpu_.noteRead(address, level.surface.bytes(), "a texture");
    }
    // Level 1 starts at an address of its own, and each later level follows the one before: level
    // 2 lies at the mip base plus the size of level 1.
    address = number == 0 ? GpuAddress{MipBase::get(words)} << 8 : address + layout.size;
  }
  return true;
}

// The border is given by shader channel but is needed by texture component, so it goes back
// through the texture's selects: with selects 2, 1, 0, 3 the border's red lands in component 2.
// The loop runs from channel 3 down so that the lowest channel writes last: with selects 0, 0, 0,
// 1 component 0 ends up with red.
SamplerState StageUnits::decodeSampler(unsigned number, const yolt::ResourceWords& resource,
                                       const Texture& texture) const {
  using namespace yolt::sampler_words;
  const auto words = registers_.load<yolt::SamplerWords>(yolt::SamplerRegister(stage_, number));
  // The remainder folds the anisotropic codes onto the plain ones, so they filter as point or
  // linear.
  const auto isLinear = [](uint32_t code) { return code % yolt::kAnisotropic != ToUnderlying(yolt::Filter::Point); };
  // The bias is a signed number of 12 bits: 0xFC0 extends to -64, which is a bias of -1.
  SamplerState sampler{.magnifiesLinearly = isLinear(MagFilter::get(words)),
                       .minifiesLinearly = isLinear(MinFilter::get(words)),
                       .mipFilter = Mip::get(words),
                       .minLod = FromSixtyfourths(MinLod::get(words)),
                       .maxLod = FromSixtyfourths(MaxLod::get(words)),
                       .lodBias = FromSixtyfourths(SignExtend(LodBias::get(words), 12)),
                       .compare = static_cast<Compare>(CompareFunction::get(words)),
                       .srgb = Srgb::get(words),
                       .gathers = Gather::get(words)};
  for (unsigned c = 0; c < 3; ++c) sampler.wraps[c] = static_cast<yolt::Wrap>(ExtractBits(Wraps::get(words), 3 * c, 3));

  constexpr Float4 kFixedBorders[] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1, 1}};
  const bool given = Border::get(words) == yolt::BorderType::Registers;
  // A border color takes four registers, so sampler 2 reads from 8 past its stage's start. The
  // fixed table has no entry for the Registers type and is indexed just for the others.
  Float4 color =
      given
          ? registers_.load<Float4>(yolt::reg::kBorderColors + stage_ * yolt::reg::kBorderColorStageStride + 4 * number)
          : kFixedBorders[ToUnderlying(Border::get(words))];
  if (texture.codec.isNormalised()) color = Clamp(color, texture.codec.numeric() == Numeric::Unorm ? 0 : -1, 1);

  // Each component takes the first channel that shows it. A depth takes red, and so does a lone component on the
  // earlier chips, whose driver moves its value there.
  for (int channel = 3; channel >= 0; --channel)
    if (texture.selects[channel] < 4) sampler.border[texture.selects[channel]] = color[channel];
  const bool lone = given && texture.codec.element().componentCount == 1 && !IsLateYoltFamily(gpu_.config().chipFamily);
  // Has to follow the loop, whose choice for this component it replaces.
  if (lone || texture.depthComponent != 0 || texture_words::DepthOrdered::get(resource))
    sampler.border[texture.depthComponent] = color[0];
  return sampler;
}

bool StageUnits::fetch(const yolt::VertexFetch& fetch, const LaneRow& indices, LaneMask lanes, LaneVector& result) {
  using namespace yolt::buffer_words;
  const yolt::ResourceWords words = resource(fetch.buffer);
  // Either the buffer's descriptor or the instruction gives the format, never a mix of the two.
  const ElementCodec codec =
      fetch.formatFromBuffer
          ? ElementCodec(Format::get(words), NumericOf(Number::get(words), Signed::get(words), FullRange::get(words)))
          : ElementCodec(static_cast<DataFormat>(fetch.dataFormat),
                         NumericOf(static_cast<NumberFormat>(fetch.number), fetch.isSigned, fetch.signedWithoutZero));
  const GpuAddress address = GpuAddress{AddressHigh::get(words)} << 32 | AddressLow::get(words);
  const std::span<const std::byte> memory = gpu_.memory().from(address);
  // A buffer of size 0 may have a stray address: its lanes then read as zero bytes without a
  // fault.
  if (codec.bytes() == 0 || (memory.empty() && Size::get(words) != 0)) {
    gpu_.faults().record("a fetch from buffer %u at 0x%" PRIx64 " has %s", fetch.buffer, address,
                         codec.bytes() == 0 ? "no format" : "a stray address");
    return false;
  }

  // Cut to the memory that is left, so that no lane reads beyond it even if the descriptor claims
  // more.
  const uint64_t size = std::min<uint64_t>(Size::get(words), memory.size());
  // The fetch type picks between neighbouring registers, the first being the base vertex. Other
  // types fetch without a bias.
  const uint32_t bias =
      fetch.type <= yolt::FetchType::PerInstance ? registers_[yolt::reg::kBaseVertex + ToUnderlying(fetch.type)] : 0;
  // A linked GPU notes the bytes that the lanes read.
  const bool watched = gpu_.link() != nullptr;
  // Starts as an empty range, so nothing is noted when no lane reads inside the buffer.
  uint64_t firstRead = size, endOfReads = 0;
  for (unsigned lane : SetBits(lanes)) {
    // The index and the bias add in 32 bits and may wrap, and the product is taken in 64. Index -1
    // with bias 10 gives 9, which with stride 16 and byte offset 4 is offset 148.
    const uint64_t offset =
        uint64_t{static_cast<uint32_t>(indices.integer(lane)) + bias} * Stride::get(words) + fetch.byteOffset;
    if (watched) {
      firstRead = std::min(firstRead, offset);
      endOfReads = std::max(endOfReads, std::min(size, offset + codec.bytes()));
    }
    Float4 value;
    if (offset + codec.bytes() <= size) {
      value = codec.decode(memory.data() + offset);
    } else {
      std::array<std::byte, sizeof(ElementBits)> padded{};
      // Bytes inside the buffer are kept and the rest read as zero: a 12-byte element at offset 92
      // of 100 has 8 real bytes and 4 zeros.
      if (offset < size) std::copy(memory.data() + offset, memory.data() + size, padded.begin());
      value = codec.decode(padded.data());
    }
    for (int c = 0; c < 4; ++c) result[c][lane] = value[c];
  }
  // One range from the lowest to the highest byte, with the gaps between the lanes included.
  if (firstRead < endOfReads)
    gpu_.noteRead(address + firstRead, memory.subspan(firstRead, endOfReads - firstRead), "a vertex fetch");
  return true;
}

}  // namespace vek::gpu
