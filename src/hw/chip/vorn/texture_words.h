#pragma once

#include <cstdint>

#include "hw/chip/vorn/vorn_registers.h"

/// The words of the Vorn texture units: what the layer writes for each bound texture and its sampler, and what the
/// model samples by. Every unit has one register of each kind, 4 bytes after the previous unit's.
namespace vek::vorn::reg {

inline constexpr uint32_t kTextureEnables = kSetupControl4104;  ///< A bit for each unit that samples.
inline constexpr uint32_t kTextureFilter = 0x4400;
inline constexpr uint32_t kTextureLod = 0x4440;
inline constexpr uint32_t kTextureSize = 0x4480;
inline constexpr uint32_t kTextureBorderColor = 0x45C0;  ///< In the texel layout of the unit's format.
inline constexpr uint32_t kTextureUnused4580 = 0x4580;
/// Families 9-12: the sizes of textures over 2048 texels, halved.
inline constexpr uint32_t kTextureWideSizes = 0x4640;
/// The eight registers of a unit, in the order in which the layer writes them.
inline constexpr uint32_t kTextureUnitRegisters[] = {kTextureFilter,     kTextureLod,        kTextureSize,
                                                     kTextureFormat,     kTexturePitch,      kTextureOffset,
                                                     kTextureUnused4580, kTextureBorderColor};
constexpr uint32_t TextureRegister(uint32_t first, uint32_t unit) { return first + 4 * unit; }

/// `kTextureFilter`.
namespace texture_filter {
/// A `Wrap` code for s, t and r: repeat, mirrored repeat, clamp to the edge, mirror once to the edge, clamp,
/// mirror once and clamp, clamp to the border, mirror once to the border.
template <unsigned Axis>
using Wrap = BitField<3 * Axis, 3>;
using Magnify = BitField<9, 2>;  ///< A `filter_code`.
using Minify = BitField<11, 2>;  ///< A `filter_code`.
using Mip = BitField<13, 2>;     ///< A `mip_code`.
/// Set, and the next bit clear, for every shape but a volume.
using Flat = Flag<15>;
using FlatHigh = Flag<16>;
using BaseLevel = BitField<17, 4>;
using Anisotropy = BitField<21, 3>;
using Unit = BitField<28, 4>;  ///< Filled in when the unit is written.
}  // namespace texture_filter

namespace filter_code {
/// A custom magnification or a cubic minification.
inline constexpr uint32_t kCustom = 0;
inline constexpr uint32_t kPoint = 1;
inline constexpr uint32_t kLinear = 2;
/// Both fields hold it when the sampler filters anisotropically; a cubic magnification has it too.
inline constexpr uint32_t kAnisotropic = 3;
}  // namespace filter_code
namespace mip_code {
inline constexpr uint32_t kNone = 0;
inline constexpr uint32_t kPoint = 1;
inline constexpr uint32_t kLinear = 2;
}  // namespace mip_code

/// `kTextureLod`.
namespace texture_lod {
using Bias = BitField<3, 10>;  ///< Signed, in 32nds of a level.
inline constexpr float kBiasSteps = 32;
using MipPerformance = BitField<15, 2>;
using FilterTuning = BitField<17, 5>;
using Sharpening = BitField<23, 7>;
using AnisotropicMipAdjust = Flag<30>;
}  // namespace texture_lod

/// `kTextureSize`.
namespace texture_size {
using WidthMinus1 = BitField<0, 11>;  ///< Bit 11 is in the pitch register.
using HeightMinus1 = BitField<11, 11>;
using DepthLog2 = BitField<22, 4>;  ///< Of a volume; a volume's depth is a power of two.
using LastLevel = BitField<26, 4>;
using PitchDiffers = Flag<31>;  ///< The width is not the pitch.
}  // namespace texture_size

/// `kTextureFormat`.
namespace texture_format {
using Texel = BitField<0, 5>;  ///< The low five bits of a `TexelFormat`.
using Signs = BitField<5, 4>;  ///< One for each channel; the layer sets all or none.
/// The channel code of alpha, then of red, green and blue: a `channel_code`.
using AlphaSelect = BitField<9, 3>;
using RedSelect = BitField<12, 3>;
using GreenSelect = BitField<15, 3>;
using BlueSelect = BitField<18, 3>;
using Selects = BitField<9, 12>;
using BorderFlag = Flag<21>;
using Kind = BitField<25, 2>;       ///< A `texture_kind`.
using CacheSlot = BitField<27, 5>;  ///< The unit's share of the texture cache, below family 9.
/// The fields that the unit's record keeps; the selects and the cache slot come when the unit is written.
inline constexpr uint32_t kRecordFields = 0x07E001FF;
}  // namespace texture_format

/// The shapes of textures, numbered as the layer numbers surface shapes.
namespace texture_kind {
inline constexpr uint32_t kFlat = 0;  ///< One or two dimensions.
inline constexpr uint32_t kVolume = 1;
inline constexpr uint32_t kCube = 2;
inline constexpr uint32_t kArray = 3;
}  // namespace texture_kind

/// What a channel select of `kTextureFormat` reads.
namespace channel_code {
inline constexpr uint8_t kZero = 4;
inline constexpr uint8_t kOne = 5;
/// All four selects hold it when the unit gathers the first channel of four texels instead of filtering.
inline constexpr uint8_t kGather = 6;
}  // namespace channel_code

/// `kTexturePitch`.
namespace texture_pitch {
using PitchMinus1 = BitField<0, 14>;  ///< In texels.
using TexelHigh = Flag<14>;           ///< Bit 5 of the `TexelFormat`.
using WidthHigh = Flag<15>;           ///< Bit 11 of the width less one.
using HeightHigh = Flag<16>;          ///< Bit 11 of the height less one.
using AnisotropicMipAdjust = Flag<17>;
}  // namespace texture_pitch

/// `kTextureOffset`.
namespace texture_offset {
using Macro = Flag<2>;
using Micro = BitField<3, 2>;  ///< A `MicroMode`.
inline constexpr uint32_t kAddressMask = ~31u;
}  // namespace texture_offset

/// `kTextureWideSizes`.
namespace texture_wide_sizes {
using Width = BitField<0, 11>;
using Height = BitField<11, 11>;
using Depth = BitField<22, 4>;
}  // namespace texture_wide_sizes

}  // namespace vek::vorn::reg
