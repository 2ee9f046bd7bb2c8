/*
 * Copies the textures that a vertex program samples into processor memory and answers the
 * interpreter's image requests from those copies. `lend` runs before the draw: for each masked
 * unit with a texture, `lendUnit` walks the reachable levels and faces, converts their texels to
 * packed bytes or four floats, and records the address of the unit's `LentUnit` as its texture
 * handle. `Acquire` later turns that handle back into the unit and picks an image by level and
 * face. The copies live in `units_`, so the object must stay in place, and must not lend again,
 * while a draw still uses them.
 */
#include "jit/draw/texture_loans.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

#include "base/half.h"
#include "device/program/processor_texels.h"
#include "device/resource/resource_ops.h"
#include "device/state/render_state.h"
#include "device/state/sampler_state.h"
#include "jit/run.h"
#include "shader/binary/processed_vertex.h"

namespace vek::jit {

using device::HwContext;
using device::HwResource;
using device::ProcessorTexelFormat;
using device::ResourceKind;
using device::TexelChannels;
using device::TexelEncoding;
using hw::HwMinFilter;
using hw::HwWrap;

namespace {

using Format = JitTextureImage::Format;

static_assert(kVertexTextureUnits == shader::kProcessorTextureUnits);

// The component is cut out of a little-endian 64-bit window that starts at its first byte. With
// position 11 and 5 bits in a 2-byte element, `first` is 1, the shift is 3 and the mask 31, so raw
// 31 gives 1.0 as Unorm.
float ComponentValue(const std::byte* element, uint32_t elementBytes, SurfaceComponent component,
                     TexelEncoding encoding) {
  const uint32_t first = component.position / 8u;
  uint64_t window = 0;
  // The copy stops at the element's end, as the last element of the rows has nothing after it; the
  // rest of the window stays zero.
  std::memcpy(&window, element + first, std::min<uint32_t>(8, elementBytes - first));
  // The shift is done in 64 bits because a 32-bit component would overflow a 32-bit one.
  const uint64_t mask = (uint64_t{1} << component.bits) - 1;
  const auto bits = static_cast<uint32_t>(window >> (component.position % 8u) & mask);
  switch (encoding) {
    case TexelEncoding::Unorm: return static_cast<float>(bits) / static_cast<float>(mask);
    case TexelEncoding::Half: return HalfToFloat(static_cast<uint16_t>(bits));
    case TexelEncoding::Float: return std::bit_cast<float>(bits);
  }
  return 0;
}

// Components that the format lacks start as 0, then the channel layout spreads the stored ones
// over RGBA. Single-channel layouts, alpha included, find their value in `v[0]`, not in the slot
// that it ends up in.
std::array<float, 4> TexelValue(const std::byte* element, const SurfaceFormatInfo& info,
                                const ProcessorTexelFormat& conversion) {
  std::array<float, 4> v{};
  for (unsigned c = 0; c < 4; ++c)
    if (info.components[c].bits)
      v[c] = ComponentValue(element, info.bytesPerElement(), info.components[c], conversion.encoding);
  switch (conversion.channels) {
    case TexelChannels::Rgba: return v;
    case TexelChannels::Rgb: return {v[0], v[1], v[2], 1};
    case TexelChannels::Rg: return {v[0], v[1], 0, 1};
    case TexelChannels::Luminance: return {v[0], v[0], v[0], 1};
    case TexelChannels::Intensity: return {v[0], v[0], v[0], v[0]};
    case TexelChannels::Alpha: return {0, 0, 0, v[0]};
    case TexelChannels::LuminanceAlpha: return {v[0], v[0], v[0], v[1]};
  }
  return v;
}

/// Each value rounded to the nearest step of 1/255, as A8R8G8B8.
uint32_t PackArgb8(const std::array<float, 4>& value) {
  // Clamping comes first, so values outside 0 to 1 cannot spill into a neighbouring byte. For
  // example {1, 0.5, 0, 1} packs to 0xFFFF8000, as 127.5 rounds up to 128.
  const auto byte = [](float x) { return static_cast<uint32_t>(std::lround(std::clamp(x, 0.0f, 1.0f) * 255.0f)); };
  return byte(value[3]) << 24 | byte(value[0]) << 16 | byte(value[1]) << 8 | byte(value[2]);
}

/// Packed bytes lose nothing when every component of the format is an 8-bit fraction.
Format LentFormatOf(const SurfaceFormatInfo& info, const ProcessorTexelFormat& conversion) {
  if (conversion.encoding != TexelEncoding::Unorm) return Format::Float4;
  // Absent components have 0 bits and do not count. A 5-bit one forces floats: 1/31 is about 8.23
  // steps of 1/255 and would be rounded.
  for (const SurfaceComponent& component : info.components)
    if (component.bits != 0 && component.bits != 8) return Format::Float4;
  return Format::Argb8;
}

uint32_t TexelBytes(Format format) { return format == Format::Argb8 ? 4 : 16; }

// Several modes share one lookup mode: both edge clamps become `Clamp`, and the three mirrored
// clamps become `MirrorOnce`, whatever they do with the border.
JitWrap WrapOf(HwWrap wrap) {
  switch (wrap) {
    case HwWrap::Repeat: return JitWrap::Repeat;
    case HwWrap::MirroredRepeat: return JitWrap::Mirror;
    case HwWrap::ClampToEdge:
    case HwWrap::Clamp: return JitWrap::Clamp;
    case HwWrap::MirrorClampToEdge:
    case HwWrap::MirrorClamp:
    case HwWrap::MirrorClampToBorder: return JitWrap::MirrorOnce;
    case HwWrap::ClampToBorder: return JitWrap::Border;
  }
  return JitWrap::Clamp;
}

/// 1 to 4 as the lookups number them; 0 for what they cannot sample.
uint32_t DimensionOf(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::Texture1D: return 1;
    case ResourceKind::Texture2D: return 2;
    case ResourceKind::Texture3D: return 3;
    case ResourceKind::TextureCube: return 4;
    default: return 0;
  }
}

bool IsMipmapped(HwMinFilter filter) { return filter != HwMinFilter::Linear && filter != HwMinFilter::Nearest; }

/// One slice or face of a level, as packed rows of the level's elements.
bool ReadSlice(HwContext& hardware, HwResource& level, uint32_t slice, uint32_t width, uint32_t height,
               std::byte* rows) {
  const Ref<HwResource> view = device::CreateHwSurfaceView(hardware, level, device::ViewMode::Slice, slice);
  if (!view) return false;
  // The mapping has to stay alive until `copyMapped` has finished, so both happen within this
  // scope.
  const device::ResourceMapping mapping(hardware, *view, device::MapMode::Read);
  return mapping && view->copyMapped(hardware, hw::PixelDirection::Read,
                                     {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)}, rows);
}

/// Reads one face of a level (or all the slices of a volume's level) and converts its texels.
bool LendLevel(HwContext& hardware, HwResource& level, uint32_t face, bool volume,
               const ProcessorTexelFormat& conversion, LentImage& image) {
  const hw::SurfaceDescription& description = level.description();
  const SurfaceFormatInfo& info = GetSurfaceFormatInfo(description.format);
  image.width = std::max(description.width, 1u);
  image.height = std::max(description.height, 1u);
  image.depth = volume ? std::max(description.depth, 1u) : 1;
  image.format = LentFormatOf(info, conversion);
  const size_t elementBytes = info.bytesPerElement();
  // Widened to `size_t` before multiplying, so that large images do not wrap at 32 bits.
  const size_t sliceTexels = size_t{image.width} * image.height;
  std::vector<std::byte> rows(sliceTexels * elementBytes);
  image.texels.resize(sliceTexels * image.depth * TexelBytes(image.format));
  for (uint32_t z = 0; z < image.depth; ++z) {
    // `rows` holds one slice and is overwritten by the next. A volume reads slice `z`; other kinds
    // have depth 1 and read only `face`.
    if (!ReadSlice(hardware, level, volume ? z : face, image.width, image.height, rows.data())) return false;
    std::byte* out = image.texels.data() + z * sliceTexels * TexelBytes(image.format);
    for (size_t i = 0; i < sliceTexels; ++i) {
      const std::array<float, 4> value = TexelValue(rows.data() + i * elementBytes, info, conversion);
      if (image.format == Format::Argb8) {
        const uint32_t packed = PackArgb8(value);
        std::memcpy(out + i * 4, &packed, 4);
      } else {
        std::memcpy(out + i * 16, value.data(), 16);
      }
    }
  }
  return true;
}

}  // namespace

uint32_t LentUnit::levelAt(float lod) const {
  // Nearest-level sampling: the base level up to half a level above it, then the nearest.
  const float clamped = std::clamp(lod + bias, minLod, maxLod);
  uint32_t above = 0;
  // A tie goes to the larger level: 1.5 gives ceil(2.0) - 1 = 1, while 1.6 gives ceil(2.1) - 1 =
  // 2.
  if (mipmapped && clamped > 0.5f) above = static_cast<uint32_t>(std::ceil(clamped + 0.5f)) - 1;
  // `levels` must not be empty here, or `count - 1` would wrap; `Acquire` checks that first.
  const auto count = static_cast<uint32_t>(levels.size() / faces);
  return std::min(above, count - 1);
}

bool VertexTextureLoans::lend(HwContext& hardware, const device::HwRenderState& state, uint32_t unitMask,
                              JitContext& jit) {
  JitTextureUnitsRequest request{.context = &jit};
  for (unsigned unit = 0; unit < kVertexTextureUnits; ++unit) {
    // Cleared even for units outside the mask, so no texels of an earlier draw remain to be
    // sampled.
    units_[unit].levels.clear();
    if (!(unitMask >> unit & 1)) continue;
    device::HwSamplerState* sampler = state.textureUnit(device::HwStage::Vertex, unit);
    if (!sampler || !sampler->texture()) continue;
    const float unitBias = state.values().unitLodBias[device::SamplingStage(device::HwStage::Vertex)][unit];
    try {
      // One failing unit ends the whole loan before `JitSetTextureUnits`, so the JIT context never
      // receives a partly filled request. Running out of memory for the copies counts as such a
      // failure.
      if (!lendUnit(hardware, *sampler, unitBias, unit, request)) return false;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  JitSetTextureUnits(request);
  return true;
}

bool VertexTextureLoans::lendUnit(HwContext& hardware, device::HwSamplerState& sampler, float unitBias, uint32_t unit,
                                  JitTextureUnitsRequest& request) {
  HwResource& texture = *sampler.texture();
  const hw::SamplerParameterBlock& parameters = sampler.parameters();
  // This must precede the conversion lookup below, whose optional result is dereferenced without a
  // check of its own.
  if (!device::ProcessorSamples(sampler)) return false;
  const uint32_t dimension = DimensionOf(texture.kind());
  const ProcessorTexelFormat conversion = *device::ProcessorTexelFormatOf(texture.format());

  LentUnit& lent = units_[unit];
  const uint32_t levelCount = texture.description().levelCount;
  lent.faces = dimension == 4 ? 6 : 1;
  lent.baseLevel = std::min(parameters.baseLevel, levelCount - 1);
  lent.mipmapped = IsMipmapped(parameters.minFilter);
  // The texture's and the unit's bias stop together at the limit, as they do in the fragment stage.
  lent.bias = device::UnitLodBias(hardware.caps(), parameters.lodBias + unitBias);
  lent.minLod = parameters.minLod;
  // `std::clamp` in `levelAt` needs its lower bound not to exceed the upper one, so a maximum
  // below the minimum is raised to it.
  lent.maxLod = std::max(parameters.minLod, parameters.maxLod);
  // Without mipmaps only the base level is copied. If the maximum level lies below the base level,
  // the loop copies nothing and the unit stays empty.
  const uint32_t lastLevel = lent.mipmapped ? std::min(parameters.maxLevel, levelCount - 1) : lent.baseLevel;
  for (uint32_t level = lent.baseLevel; level <= lastLevel; ++level) {
    const Ref<HwResource> view = device::CreateHwSurfaceView(hardware, texture, device::ViewMode::Level, level);
    if (!view) return false;
    // Faces are the inner loop because `Acquire` computes its index from this order.
    for (uint32_t face = 0; face < lent.faces; ++face) {
      if (!LendLevel(hardware, *view, face, dimension == 3, conversion, lent.levels.emplace_back())) return false;
    }
  }

  JitSampler& record = request.samplers[unit];
  // The handle is the address of an element of the `units_` array, which does not move when its
  // `levels` grow.
  record.texture = reinterpret_cast<uintptr_t>(&lent);
  record.wrap = {WrapOf(parameters.wrap[0]), WrapOf(parameters.wrap[1]), WrapOf(parameters.wrap[2])};
  record.borderColor = PackArgb8(parameters.borderColor);
  request.dimensions[unit] = dimension;
  return true;
}

void VertexTextureLoans::Acquire(uintptr_t texture, uint32_t face, float level, JitTextureImage& image) {
  const auto& unit = *reinterpret_cast<const LentUnit*>(texture);
  // An empty unit or a face out of range leaves `image` as the caller passed it.
  if (unit.levels.empty() || face >= unit.faces) return;
  // Levels count from the lent base level, not the texture's first. In a cube map, level 2 and
  // face 3 give 2 * 6 + 3 = 15.
  const LentImage& lent = unit.levels[size_t{unit.levelAt(level)} * unit.faces + face];
  const uint32_t texelBytes = TexelBytes(lent.format);
  // The image borrows the texels without copying them; the pointer holds until the unit is next
  // cleared by `lend`.
  image = {.data = lent.texels.data(),
           .width = lent.width,
           .height = lent.height,
           .depth = lent.depth,
           .rowPitch = lent.width * texelBytes,
           .slicePitch = lent.width * lent.height * texelBytes,
           .texelBytes = texelBytes,
           .format = lent.format,
           .owner = &unit};
}

// Only the record is reset, since the unit keeps the texels for further lookups.
void VertexTextureLoans::Release(JitTextureImage& image) { image = {}; }

}  // namespace vek::jit
