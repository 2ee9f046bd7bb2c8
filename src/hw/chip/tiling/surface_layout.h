#pragma once

#include <cstdint>

#include "hw/chip/chip_family.h"
#include "hw/chip/data_format.h"

/// How a Yolt GPU lays surfaces out. Sizes are in elements: texels, or blocks of a compressed format.
///
/// A tiled surface is made of 8 x 8 micro tiles. In the macro-tiled modes neighbouring micro tiles go to different
/// memory pipes and banks, one tile to each within a macro tile.
namespace vek::yolt {

/// How an adapter's memory is interleaved.
struct TilingConfig {
  uint32_t pipes = 8;
  uint32_t banks = 8;
  uint32_t groupBytes = 256;  ///< What goes to one pipe before the next takes over.
  uint32_t rowBytes = 8192;
  uint32_t bankSwapBytes = 256;
  uint32_t splitBytes = 8192;  ///< A micro tile with more bytes has its samples split over several slices.
  bool multisampleNeedsMacroTiles = true;
  bool bankSelectVariant = false;
};

/// From the value of `reg::kTilingConfig`.
TilingConfig DecodeTilingConfig(ChipFamily family, uint32_t tilingRegister);

/// "Swapped" modes exchange banks every few macro tiles; "volume" modes rotate pipes instead of banks between slices.
enum class ArrayMode : uint8_t {
  LinearGeneral,
  LinearAligned,
  MicroThin,
  MicroThick,
  MacroThin1,
  MacroThin2,
  MacroThin4,
  MacroThick,
  SwappedThin1,
  SwappedThin2,
  SwappedThin4,
  SwappedThick,
  VolumeThin,
  VolumeThick,
  SwappedVolumeThin,
  SwappedVolumeThick,
};

constexpr bool IsLinear(ArrayMode mode) { return mode <= ArrayMode::LinearAligned; }
constexpr bool IsMacroTiled(ArrayMode mode) { return mode >= ArrayMode::MacroThin1; }
/// Its micro tiles are four slices deep.
bool IsThick(ArrayMode mode);
ArrayMode WithoutBankSwap(ArrayMode mode);

struct LayoutRequest {
  uint32_t bits = 0;  ///< Of an element.
  uint32_t width = 1;
  uint32_t height = 1;
  uint32_t depth = 1;
  uint32_t samples = 1;
  ArrayMode mode = ArrayMode::LinearAligned;
  bool depthOrder = false;  ///< Z order inside a micro tile, with a pixel's samples together.

  enum class Pitch {
    Tuned,    ///< Aligned, and widened where that spreads rows over the banks.
    Aligned,  ///< As mip levels are.
    Exact,    ///< `width` is a pitch that was chosen earlier.
  } pitch = Pitch::Tuned;
};

struct SurfaceLayout {
  ArrayMode mode = ArrayMode::LinearGeneral;
  bool depthOrder = false;
  uint32_t bits = 0;
  /// Nonzero in the surfaces that hold one element for each 8 x 8 pixels: how many macro tiles are interleaved.
  uint32_t blockInterleave = 0;

  uint32_t pipes = 0;
  uint32_t banks = 0;
  uint32_t groupBytes = 0;
  bool bankSelectVariant = false;

  // Padded.
  uint32_t pitch = 0;
  uint32_t height = 0;
  uint32_t depth = 0;
  uint32_t samples = 1;

  uint32_t pitchAlignment = 1;
  uint32_t heightAlignment = 1;
  uint32_t thickness = 1;  ///< Also the depth alignment.
  uint32_t baseAlignment = 1;
  uint32_t macroWidth = 0;
  uint32_t macroHeight = 0;
  uint32_t bankSwapWidth = 0;
  uint32_t splitCount = 1;
  uint32_t rotationStep = 0;
  uint32_t swizzle = 0;

  uint32_t microTileBits = 0;  ///< With all samples and planes.
  uint32_t planeOffset = 0;    ///< Bytes of other planes before this one in each micro tile.
  uint64_t size = 0;

  uint64_t elementsPerSlice() const { return uint64_t{pitch} * height; }
  uint64_t bytesPerSlice() const { return elementsPerSlice() * bits / 8; }
  uint32_t macroTilesPerRow() const { return pitch / macroWidth; }
  uint64_t macroTilesPerSlice() const { return uint64_t{macroTilesPerRow()} * (height / macroHeight); }
  /// The bytes in which every pipe and bank has one group; address bits below it can carry a swizzle.
  uint32_t interleaveBytes() const { return IsMacroTiled(mode) ? pipes * banks * groupBytes : 1; }
};

/// Lays the surface out in the requested mode, or in the nearest that can hold its samples and order.
/// Elements of 0 bits give an empty layout.
SurfaceLayout LayoutForMode(const TilingConfig& config, LayoutRequest request);

/// Steps down from the requested mode until the surface is large enough for its tiles.
SurfaceLayout ChooseArrayMode(const TilingConfig& config, LayoutRequest request, bool acceptMicroTiling);

/// What the levels below level 0 are derived from.
struct MipChain {
  SurfaceLayout base;
  ElementFormat element;
  uint32_t width = 1;  ///< In pixels, unpadded, like the height.
  uint32_t height = 1;
  uint32_t depth = 1;
  bool shrinksInDepth = false;
  bool padsDepth = false;  ///< To a power of two, as width and height always are.
};

SurfaceLayout LayoutLevel(const TilingConfig& config, const MipChain& chain, uint32_t level);

/// The swizzle with which a slice of the surface can be addressed as a surface of its own.
uint32_t SliceSwizzle(const SurfaceLayout& layout, uint32_t slice);

/// Takes the swizzle out of the low bits of an address; returns the address of the surface's first byte.
uint64_t TakeSwizzle(SurfaceLayout& layout, uint64_t address);

/// The two planes of a tiled depth target, given its layout as whole elements.
SurfaceLayout DepthPlaneLayout(SurfaceLayout whole, DepthFormat format);
SurfaceLayout StencilPlaneLayout(SurfaceLayout whole, DepthFormat format);

}  // namespace vek::yolt
