#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hw/chip/surface_format.h"

namespace vek::hw {

// Every field below is one 32-bit word, in the order in which device properties and overrides
// number them. The comment before each record gives the number of its first word. Arrays called
// `traits` hold words that the driver only passes on.

/// From word 2.
struct SyncCaps {
  uint32_t stateImageBytes;     ///< What attaching a command buffer writes.
  uint32_t commandGranularity;  ///< In bytes, of recorded command lists.
  uint32_t contextMemoryBytes;  ///< Of the sync block that each context needs, or 0.
  uint32_t contextMemoryAlignment;
  uint32_t dmaEngine;
  uint32_t waveSize;
  uint32_t shaderUnits;
  uint32_t interpolators;
  uint32_t renderBackEnds;
  uint32_t shaderPipes;
  uint32_t doublePrecision;
  uint32_t memoryExport;
};

/// From word 14.
struct TargetCaps {
  uint32_t maxColorTargets;
  uint32_t maxDrawableCopies;
};

/// From word 16.
struct PixelShaderCaps {
  uint32_t codeInGpuMemory;
  uint32_t maxAluInstructions;
  uint32_t maxTextureInstructions;
  uint32_t maxInstructions;
  uint32_t maxTemporaries;
  uint32_t maxConstants;
  uint32_t maxIndirections;
  uint32_t sharedConstants;
  uint32_t programClass;
  std::array<uint32_t, 4> traits;
  uint32_t maxVaryings;
  uint32_t colorVaryings;
  std::array<uint32_t, 4> moreTraits;
  uint32_t maxConstantBuffers;
};

/// The interpolators that a program's varyings share: the general ones and those that carry colours.
constexpr uint32_t VaryingInterpolators(const PixelShaderCaps& pixel) {
  return pixel.maxVaryings + pixel.colorVaryings;
}

/// From word 36.
struct DrawCaps {
  uint32_t maxAttributes;
  uint32_t maxStreams;
  uint32_t dataTypes;  ///< One bit for each vertex data type that can be fetched.
  uint32_t maxVertices;
  uint32_t maxIndices8;
  uint32_t maxIndices16;
  uint32_t maxIndices32;
  uint32_t indexWidths;
  uint32_t fetchAlignment;
  uint32_t clampsFetches;  ///< When 0, every draw must be told the index range.
  std::array<uint32_t, 2> traits;
  uint32_t baseVertexIndex;
};

/// From word 49.
struct SurfaceCaps {
  uint32_t maxWidth;
  uint32_t maxHeight;
  uint32_t rectangleCopy;
  uint32_t memoryCopy;
  uint32_t colorTileSurfaces;
  uint32_t fragmentSurfaces;
  uint32_t onChipDepthTiles;
  uint32_t hierarchicalDepth;
  uint32_t hierarchicalStencil;
  uint32_t resolveMasks;
  uint32_t onChipCompanions;  ///< Companions are cleared by packets, not through the CPU.
  uint32_t fastColorClear;
  uint32_t fastDepthClear;
  uint32_t shaderResolve;
  uint32_t maskedResolve;
  std::array<uint32_t, kSurfaceFormatCount> formats;  ///< See `format_caps`. From word 64.
  uint32_t formatsEnd;
  uint32_t baseAlignment;
  uint32_t targetAlignment;
  uint32_t linearDepthTargets;
  uint32_t depthOrderedTargets;
  uint32_t pitchAlignmentBytes;
  uint32_t pitchAlignmentElements;
  uint32_t rowAlignment;
  uint32_t tileWidthBytes;
  uint32_t tileHeightBytes;
  uint32_t tileTrait;
  std::array<uint32_t, 5> multisample;  ///< For 1, 2, 4, 6 and 8 samples. From word 162.
  uint32_t multisampleTrait;
  std::array<uint32_t, 2> traits;
  uint32_t dmaAddressAlignment;
  uint32_t dmaSizeAlignment;
  uint32_t dwordCopyAlignment;

  uint32_t format(SurfaceFormat which) const { return formats[static_cast<size_t>(which)]; }
};

/// From word 173.
struct RenderStateCaps {
  uint32_t sampleCounts;
  uint32_t subpixelBits;
  uint32_t fog;
  uint32_t maxSamples;
  uint32_t hierarchicalDepthMask;
  uint32_t earlyDepthControl;  ///< When 0, the early-depth decision is never sent.
  uint32_t hierarchicalDepthBothWays;
  uint32_t automaticHierarchicalDepth;
  std::array<uint32_t, 2> traits;
  uint32_t occlusionCounterBits;
  uint32_t sampleGrid;
  std::array<uint32_t, 2> moreTraits;
  uint32_t clipping;
  float maxPointSize;
  float maxLineWidth;
  uint32_t maxViewportWidth;
  uint32_t maxViewportHeight;
  uint32_t adaptiveGuardBand;
  float guardBandNegative;
  float guardBandPositive;
  uint32_t twoSidedStencilMasks;
  uint32_t occlusionQueries;
};

/// From word 197.
struct TextureCaps {
  uint32_t maxUnits;
  uint32_t maxWidth;
  uint32_t maxHeight;
  uint32_t maxDepth;
  uint32_t maxBufferElements;
  uint32_t cacheBytes;
  uint32_t slotMaps;  ///< The texture cache is divided among the units in use.
  float maxAnisotropy;
  float minLodBias;
  float maxLodBias;
  uint32_t maxModulation;
  uint32_t maxMipPerformance;
  float maxSharpening;
  uint32_t swizzle;
  uint32_t refusesOversize;  ///< A layout of size 0 means that the surface is too large.
  uint32_t anySizeWraps;     ///< Sizes that are no power of two can repeat.
  uint32_t anySizeMipmaps;
  uint32_t floatFiltering;
  uint32_t trait;
};

/// From word 216.
struct VertexShaderCaps {
  uint32_t codeInGpuMemory;
  uint32_t maxTextureCoordinates;
  uint32_t maxInstructions;
  uint32_t maxTemporaries;
  uint32_t maxConstants;
  uint32_t needsConstantRange;
  uint32_t maxAddressRegisters;
  uint32_t sharedConstants;
  uint32_t programClass;
  uint32_t programmable;
  uint32_t hardwareVertices;  ///< When 0, vertices are always processed in software.
  uint32_t bypass;            ///< When 0, software vertices need a pass-through program.
  uint32_t maxTextureUnits;
};

/// From word 232.
struct Stage3Caps {
  std::array<uint32_t, 2> traits;
  uint32_t present;
  std::array<uint32_t, 7> features;
};

struct HwCapsWords {
  static constexpr uint32_t kWordCount = 242;

  uint32_t registerShadow;
  uint32_t needsShadowMemory;
  SyncCaps sync;
  TargetCaps target;
  PixelShaderCaps pixel;
  DrawCaps draw;
  SurfaceCaps surface;
  RenderStateCaps state;
  TextureCaps texture;
  VertexShaderCaps vertex;
  uint32_t isFamily13;
  std::array<uint32_t, 2> counterWords;  ///< Always 0: see `HwLayerCaps::counterBlocks`.
  Stage3Caps stage3;

  uint32_t word(uint32_t index) const;
  void setWord(uint32_t index, uint32_t value);
};

struct CounterEntry {
  std::string name;
  uint32_t value = 0;  ///< Only for the block of constants that describe the chip.
};

struct CounterBlockRecord {
  uint32_t blockId = 0;
  std::string name;
  uint32_t slotCount = 0;  ///< How many of its counters can count at the same time.
  std::vector<CounterEntry> counters;
};

/// A block whose counters are named after it, as "TX_007"; their values are 0.
CounterBlockRecord MakeCounterBlock(uint32_t blockId, std::string_view name, uint32_t slotCount, uint32_t counters);

/// Texture state that a layer's units hold in a coarser form than GL gives it. No capability word numbers these:
/// a texture that needs the finer form is sampled in software.
struct TextureHolding {
  bool wholeLodLimits = false;    ///< The minimum and maximum LOD are held as whole levels, truncated.
  bool powerOfTwoDepths = false;  ///< A volume's depth is held as its log2, so only powers of two exist.
};

/// The limits and features of a device's hardware layer.
struct HwLayerCaps : HwCapsWords {
  HwLayerCaps() : HwCapsWords{} {}

  std::vector<CounterBlockRecord> counterBlocks;
  TextureHolding textureHolding;
  /// The rasteriser gives the texture sets that sprites feed the pattern texture's coordinates on every primitive:
  /// a point's, a line's across and along it, a triangle's on the window.
  bool generatesPatternCoordinates = false;
  /// A fragment program can find how a value changes to the next pixel along x and y of the window.
  bool fragmentDerivatives = false;
  /// The rasteriser draws a sprite point as a square of its size by itself, with the sprite coordinates across it.
  /// Without it the processor's vertex path draws such points as two triangles each.
  bool expandsPoints = false;
  /// The colour unit writes fixed-point targets as unsigned fractions, whatever the surface's sign: a signed range
  /// such as the accumulation buffer's is kept biased, as (value + 1) / 2.
  bool fixedPointTargetsUnsigned = false;
  /// The mantissa bits that the pixel unit's arithmetic and constants carry: 23 in single precision.
  uint32_t pixelMantissaBits = 23;
  /// `accessDepthStencilPixels` reaches every sample of a multisampled depth surface, so the processor can read and
  /// write such a surface without a GPU copy of its depth.
  bool mapsDepthSamples = false;
  /// The power of two of the depth range that one unit of polygon offset moves a face drawn into a 16-bit depth, and
  /// into a 24-bit one: what the processor adds itself to the outlines that it draws of offset faces.
  std::array<int8_t, 2> polygonOffsetExponents = {-16, -24};
  /// The widest stride, in bytes, of an array that the fetch reads where it lies; a wider one must be copied first.
  uint32_t maxFetchStride = 2047;
  /// The largest index that a draw fetches as it is: a larger one fetches this one's vertex.
  uint32_t largestIndex = UINT32_MAX;
  /// The widest and the highest surface, in pixels, that the chip draws into, clears and copies: its scissor and its
  /// targets' coordinates hold no larger ones. A window past it has pixels that no command reaches.
  uint32_t maxTargetSide = 8192;
  /// The vertex unit adds a dot product's products from the last component to the first. What the processor places
  /// for the GPU's frames adds them so, to meet the positions that the GPU found for the same vertices.
  bool vertexDotsFromLast = false;
  /// The longest row, in elements, that a colour target's pitch holds. A surface with longer rows, such as a wide
  /// screen, is drawn into by no command.
  uint32_t maxColorTargetPitch = UINT32_MAX;
  /// The widest pitch, in elements, that the depth unit's pitch field holds: a depth surface laid out wider, as a wide
  /// texture may be, cannot be drawn into.
  uint32_t maxDepthTargetPitch = UINT32_MAX;
};

}  // namespace vek::hw
