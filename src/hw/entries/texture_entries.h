#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "hw/entries/layer_entry.h"
#include "hw/entries/render_state_entries.h"
#include "hw/surface_description.h"

namespace vek::hw {

enum class HwWrap : uint8_t {
  Repeat,
  MirroredRepeat,
  ClampToEdge,
  MirrorClampToEdge,
  Clamp,
  MirrorClamp,
  ClampToBorder,
  MirrorClampToBorder,
};

enum class HwMagFilter : uint8_t { Nearest, Linear, Cubic, Custom, Gather };

enum class HwMinFilter : uint8_t {
  Linear,
  Nearest,
  NearestMipNearest,
  NearestMipLinear,
  LinearMipNearest,
  LinearMipLinear,
  Cubic,
  Gather,
  GatherMipNearest,
  CubicMipNearest,
  CustomMipNearest,
};

struct SamplerParameterBlock {
  std::array<HwWrap, 3> wrap{};
  HwMagFilter magFilter = HwMagFilter::Linear;
  HwMinFilter minFilter = HwMinFilter::NearestMipLinear;
  uint32_t baseLevel = 0;
  uint32_t maxLevel = 16;
  float minLod = 0;
  float maxLod = 16;
  float lodBias = 0;
  float maxAnisotropy = 1;
  float anisotropyReduction = 0;
  float mipPerformance = 0;  ///< From 0 to 1, like `modulation`.
  float modulation = 0;
  uint32_t anisotropicMipAdjust = 0;
  bool srgb = false;  ///< Texels are decoded from sRGB before they are filtered.
  bool depthCompare = false;
  HwCompare depthCompareFunc = HwCompare::Never;
  HwVector borderColor{};
  uint32_t relocSelector = 0;  ///< Nonzero: only the base address is relocated.

  // Only the Vorn layer reads these.
  uint32_t anisotropyLimit = 0;
  float anisotropyThreshold = 0;
  uint32_t filterTuning = 0;
  bool borderFlag = false;
  float sharpening = 0;
};

/// A texture with its sampling state, packed for the hardware.
struct TextureResourceRecord : LayerRecord {};

/// The channel selectors of a swizzle, after 0 to 3 for red to alpha.
inline constexpr uint8_t kSelectZero = 4;
inline constexpr uint8_t kSelectOne = 5;

struct TextureBinding {
  bool isBuffer = false;
  uint32_t compactIndex = 0;  ///< How many of the units below it are in use.
  std::array<uint8_t, 4> swizzle{0, 1, 2, 3};
  TextureResourceRecord* record = nullptr;  ///< A unit without one is skipped.
  float lodBias = 0;
  float extraBias = 0;
};

enum class TextureStage : uint32_t { Pixel, Vertex, Geometry };

inline constexpr uint32_t kStageSamplers = 18;
inline constexpr uint32_t kStageTextures = 128;

struct TextureEntries {
  LayerEntry<std::unique_ptr<TextureResourceRecord>()> createTextureRecord;
  /// Comes before `packSamplerWords`, which depends on the texture's shape and format.
  ContextEntry<void, const SurfaceDescription&, TextureResourceRecord&> buildTextureFromSurface;
  ContextEntry<void, const SamplerParameterBlock&, TextureResourceRecord&> packSamplerWords;
  /// Sends the units of `emitMask`, each a texture with its own sampler.
  ContextEntry<void, TextureStage, uint32_t /*usedMask*/, uint32_t /*emitMask*/, std::span<const TextureBinding>>
      emitUnitsByMask;
  /// The share of the texture cache that each unit gets. Vorn only.
  ContextEntry<void, std::span<const uint8_t>> setUnitSlotMap;

  // For programs whose samplers are not tied to their textures. Yolt only.
  LayerEntry<void(TextureResourceRecord&)> clearTextureRecord;
  /// Takes the level range and `srgb` from the view's parameters.
  ContextEntry<void, const SurfaceDescription&, const SamplerParameterBlock& /*view*/, TextureResourceRecord&>
      buildTextureFromView;
  ContextEntry<void, const SamplerParameterBlock&, TextureResourceRecord&> packSamplerWordsAlt;
  /// For each texture slot, the mask of the samplers that read it.
  ContextEntry<void, TextureStage, std::span<const uint32_t>, std::span<const TextureBinding> /*textures*/,
               std::span<const TextureBinding> /*samplers*/>
      emitStageTextures;
  /// For each sampler, 0 when it is unused, else a word whose low byte is the texture slot that it reads.
  ContextEntry<void, TextureStage, std::span<const uint32_t>, std::span<const TextureBinding> /*textures*/,
               std::span<const TextureBinding> /*samplers*/>
      emitSamplersByMap;
};

}  // namespace vek::hw
