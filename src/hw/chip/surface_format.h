#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vek {

/// The texel layouts that a surface can have. Components are named from the lowest bit upwards.
/// The numbers travel to the kernel driver and index the per-format capability words.
enum class SurfaceFormat : uint32_t {
  Luminance8 = 0,
  Luminance16,
  Luminance16F,
  Luminance32F,
  Intensity8,
  Intensity16,
  Intensity16F,
  Intensity32F,
  Alpha8,
  Alpha16,
  Alpha16F = 10,
  Alpha32F,
  Luminance8Alpha8,
  Luminance16Alpha16,
  Luminance16FAlpha16F,
  Luminance32FAlpha32F,
  B2G3R3,
  B5G6R5,
  Bgrx4,
  Bgr5X1,
  Bgrx8 = 20,
  Bgr10X2,
  Bgrx16,
  Bgrx16F,
  Bgrx32F,
  Rgbx4,
  Rgb5X1,
  Rgbx8,
  Rgb10X2,
  Rgbx16,
  Rgbx16F = 30,
  Rgbx32F,
  Bgra4,
  Bgr5A1,
  Bgra8,
  Bgr10A2,
  Bgra16,
  Bgra16F,
  Bgra32F,
  Rgba4,
  Rgb5A1 = 40,
  Rgba8 = 41,
  Rgb10A2,
  Rgba16,
  Rgba16F,
  Rgba32I,
  Rgba32F,
  DuDv8,
  Dxt1,
  Dxt3,
  Dxt5 = 50,
  Vek1N,
  Vek2N,
  Depth16,
  Depth16F,
  Depth24X8,
  Depth24FX8,
  Depth24Stencil8 = 57,
  Depth24FStencil8,
  Depth32F,
  SignedR11G11B10 = 60,
  SignedU16,
  SignedUv16,
  SignedUvwq16,
  Rg16,
  Rg16F,
  Rg32F,
  Abgr4,
  A1Bgr5,
  Abgr8,
  /// The display's ten-bit layout, named from the top: blue in the low ten bits, alpha in the top two. It is the one
  /// ten-bit order that the colour units of both generations write and their samplers read.
  A2Bgr10 = 70,
  Abgr16,
  Abgr16F,
  Abgr32F,
  Dxt1A,
  SignedRgb10A2,
  SignedR8,
  SignedRg8,
  SignedR32I,
  SignedRg32I,
  SignedRgba32I = 80,
  R32I,
  Rg32I,
  Rg8,
  SignedRgba8,
  R11FG11FB10F,
  Rgb9E5,
};

inline constexpr size_t kSurfaceFormatCount = 87;

/// Where one component lies in an element; `bits` is 0 for a component that is absent.
struct SurfaceComponent {
  uint8_t bits = 0;
  uint8_t position = 0;
};

/// What the driver knows of a format, whatever the GPU generation.
///
/// `components` is good for counting bits but is not always the memory layout: the GPU keeps
/// 24-bit depth above its stencil byte, and the positions of Bgrx16, Bgrx16F and Bgr10A2 are off.
/// Likewise `isFloat` is really "holds negative values": the signed formats have it, and
/// Alpha16F, Alpha32F and R11FG11FB10F do not.
struct SurfaceFormatInfo {
  std::string_view name;    ///< As configuration files spell it.
  uint32_t bitsPerElement;  ///< Per block for the compressed formats.
  SurfaceComponent components[4];
  bool isFloat = false;
  uint32_t blockWidth = 1;
  uint32_t blockHeight = 1;

  constexpr uint32_t bytesPerElement() const { return (bitsPerElement + 7) / 8; }
  constexpr bool isCompressed() const { return blockWidth > 1; }
};

const SurfaceFormatInfo& GetSurfaceFormatInfo(SurfaceFormat format);

constexpr bool IsDepthFormat(SurfaceFormat format) {
  return format >= SurfaceFormat::Depth16 && format <= SurfaceFormat::Depth32F;
}

/// The format of which one texel holds one block of a compressed format, bit for bit.
constexpr SurfaceFormat BlockCarrierFormat(const SurfaceFormatInfo& compressed) {
  return compressed.bitsPerElement == 64 ? SurfaceFormat::Rgba16 : SurfaceFormat::Rgba32I;
}

/// For red, green, blue and alpha: a channel 0 to 3, or 4 and 5 for the constants 0 and 1.
using ChannelSelects = std::array<uint8_t, 4>;

/// The selects that four letters of "xyzw01" name, as the format tables write them.
constexpr ChannelSelects ParseChannelSelects(std::string_view text) {
  ChannelSelects selects{};
  for (size_t c = 0; c < 4; ++c) selects[c] = static_cast<uint8_t>(std::string_view("xyzw01").find(text[c]));
  return selects;
}

/// Bits of a format's capability word (`GetHwFormatCode`, `HwLayerCaps::surface.formats`).
namespace format_caps {
inline constexpr uint32_t kColorTarget = 1u << 2;
inline constexpr uint32_t kMultisample = 1u << 3;  ///< Targets of the format may hold several samples.
inline constexpr uint32_t kExpandsBeforeResolve = 1u << 4;
inline constexpr uint32_t kFragmentSurface = 1u << 6;  ///< Can have a fragment companion.
inline constexpr uint32_t kStencil = 1u << 8;
inline constexpr uint32_t kDepthTiling = 1u << 9;  ///< Can be laid out in depth order.
inline constexpr uint32_t kHierarchicalDepth = 1u << 10;
inline constexpr uint32_t kDepthTileSurface = 1u << 11;
inline constexpr uint32_t kDepthNeedsCopy = 1u << 12;  ///< Is sampled and rendered to in different layouts.
inline constexpr uint32_t kRenderable = 1u << 13;
inline constexpr uint32_t kSampledDirectly = 1u << 18;
inline constexpr uint32_t kFilterable = 1u << 19;
inline constexpr uint32_t kBorderColor = 1u << 20;  ///< The texture unit gives the format's texels a border colour.
inline constexpr uint32_t kSrgb = 1u << 26;
/// A companion's fast clear gives the format's targets any clear colour: the clear value holds a whole element. The
/// layer adds it to the chip's own word.
inline constexpr uint32_t kFastColorClear = 1u << 28;
}  // namespace format_caps

}  // namespace vek
