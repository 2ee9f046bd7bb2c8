#pragma once

#include <array>
#include <cstdint>

#include "base/bits.h"
#include "hw/chip/data_format.h"

/// The words that describe a texture, a buffer and a sampler to a Yolt GPU.
namespace vek::yolt {

using ResourceWords = std::array<uint32_t, 7>;
using SamplerWords = std::array<uint32_t, 3>;

inline constexpr uint32_t kFirstResourceRegister = 0xE000;
inline constexpr uint32_t kFirstSamplerRegister = 0xF000;
/// The first resource slot of the pixel, vertex and geometry stages.
inline constexpr uint32_t kStageResourceBase[] = {0, 160, 336};
inline constexpr uint32_t kSamplersPerStage = 18;
inline constexpr uint32_t kConstantBufferSlot = 128;  ///< Within a stage.
inline constexpr uint32_t kVertexStreamSlot = 320;

constexpr uint32_t ResourceRegister(uint32_t slot) { return kFirstResourceRegister + 7 * slot; }
constexpr uint32_t SamplerRegister(uint32_t stage, uint32_t sampler) {
  return kFirstSamplerRegister + 3 * (stage * kSamplersPerStage + sampler);
}

/// A field of one of a descriptor's words.
template <size_t Word, unsigned First, unsigned Width, class T = uint32_t>
struct DescriptorField {
  static constexpr size_t kWord = Word;
  template <size_t N>
  static constexpr T get(const std::array<uint32_t, N>& words) {
    return BitField<First, Width, T>::get(words[Word]);
  }
  template <size_t N>
  static constexpr void set(std::array<uint32_t, N>& words, T value) {
    BitField<First, Width, T>::set(words[Word], value);
  }
};

enum class ResourceType : uint32_t { None, Texture = 2, Buffer = 3 };
using ResourceTypeField = DescriptorField<6, 30, 2, ResourceType>;

enum class TextureDimension : uint32_t { Line, Flat, Volume, Cube, LineArray, Array, Multisample, MultisampleArray };

namespace texture_words {
using Dimension = DescriptorField<0, 0, 3, TextureDimension>;
using ArrayMode = DescriptorField<0, 3, 4>;
using DepthOrdered = DescriptorField<0, 7, 1, bool>;
using PitchEighthsMinus1 = DescriptorField<0, 8, 11>;  ///< In texels.
using WidthMinus1 = DescriptorField<0, 19, 13>;
using HeightMinus1 = DescriptorField<1, 0, 13>;
using DepthMinus1 = DescriptorField<1, 13, 13>;
using Format = DescriptorField<1, 26, 6, DataFormat>;
using Base = DescriptorField<2, 0, 32>;  ///< In 256 bytes, with the swizzle in its low bits; likewise the next.
using MipBase = DescriptorField<3, 0, 32>;
using Signs = DescriptorField<4, 0, 8>;  ///< Two bits for each component; 1 is signed.
using Number = DescriptorField<4, 8, 2, NumberFormat>;
using FullRange = DescriptorField<4, 10, 1, bool>;
using Srgb = DescriptorField<4, 11, 1, bool>;
using RequestSize = DescriptorField<4, 14, 2>;
using Selects = DescriptorField<4, 16, 12>;  ///< Three bits for each channel.
using BaseLevel = DescriptorField<4, 28, 4>;
using LastLevel = DescriptorField<5, 0, 4>;  ///< Log2 of the sample count for a multisample texture.
using LastSlice = DescriptorField<5, 17, 13>;
using Valid = DescriptorField<6, 4, 1, bool>;
using Modulation = DescriptorField<6, 5, 3>;
}  // namespace texture_words

namespace buffer_words {
using AddressLow = DescriptorField<0, 0, 32>;
using Size = DescriptorField<1, 0, 32>;  ///< In bytes.
using AddressHigh = DescriptorField<2, 0, 8>;
using Stride = DescriptorField<2, 8, 11>;
using Format = DescriptorField<2, 20, 6, DataFormat>;
using Number = DescriptorField<2, 26, 2, NumberFormat>;
using Signed = DescriptorField<2, 28, 1, bool>;
using FullRange = DescriptorField<2, 29, 1, bool>;
using RequestSize = DescriptorField<3, 0, 2>;
}  // namespace buffer_words

enum class Wrap : uint32_t {
  Repeat,
  Mirror,
  ClampToEdge,
  MirrorOnceToEdge,
  ClampToHalfBorder,
  MirrorOnceToHalfBorder,
  ClampToBorder,
  MirrorOnceToBorder,
};
/// `kAnisotropic` may be added to the first three.
enum class Filter : uint32_t { Point, Bilinear, Bicubic, Custom };
inline constexpr uint32_t kAnisotropic = 4;
enum class MipFilter : uint32_t { None, Point, Linear };
enum class BorderType : uint32_t { TransparentBlack, OpaqueBlack, OpaqueWhite, Registers };

namespace sampler_words {
using Wraps = DescriptorField<0, 0, 9>;  ///< Three bits for each coordinate.
using MagFilter = DescriptorField<0, 9, 3>;
using MinFilter = DescriptorField<0, 12, 3>;
using Mip = DescriptorField<0, 17, 2, MipFilter>;
using AnisotropyRatio = DescriptorField<0, 19, 3>;
using Border = DescriptorField<0, 22, 2, BorderType>;
using CompareFunction = DescriptorField<0, 26, 3>;
using MinLod = DescriptorField<1, 0, 10>;  ///< The LOD fields count sixty-fourths.
using MaxLod = DescriptorField<1, 10, 10>;
using LodBias = DescriptorField<1, 20, 12>;
using AnisotropicBias = DescriptorField<2, 0, 12>;
using Srgb = DescriptorField<2, 13, 1, bool>;
using MipPerformance = DescriptorField<2, 15, 3>;
using Sharpening = DescriptorField<2, 20, 6>;
using Gather = DescriptorField<2, 26, 1, bool>;
}  // namespace sampler_words

}  // namespace vek::yolt
