#pragma once

#include <array>
#include <cstdint>
#include <span>

/// How a Vorn GPU lays surfaces out, and where an element lies. Sizes and coordinates are in elements.
///
/// A micro tile is 32 bytes (64 on chips with wide tiles) of neighbouring elements. A macro-tiled surface groups
/// micro tiles into 2 KB macro tiles whose micro tiles go to different banks and channels.
namespace vek::vorn {

enum class MicroMode : uint8_t { Linear = 0, Tiled = 1, Square = 2 };

/// The tiling of a surface level. The hardware code is derived from the two modes.
struct Tiling {
  bool macro = false;
  MicroMode micro = MicroMode::Linear;

  /// As levels record it: bits 0-7 the macro flag, 8-15 the micro mode, 16-23 the hardware code.
  static constexpr Tiling FromWord(uint32_t word) {
    return {(word & 0xFF) != 0, static_cast<MicroMode>(word >> 8 & 0xFF)};
  }
  constexpr uint32_t hardwareCode() const {
    constexpr uint8_t kCodes[] = {1, 2, 17, 16, 8, 18};
    return kCodes[3 * macro + static_cast<uint32_t>(micro)];
  }
  constexpr uint32_t word() const { return hardwareCode() << 16 | static_cast<uint32_t>(micro) << 8 | macro; }
  constexpr uint32_t index() const { return 3 * macro + static_cast<uint32_t>(micro); }
  friend constexpr bool operator==(Tiling, Tiling) = default;
};

/// The shape of a micro tile: its width and height in elements are mask + 1, and 1 << shift.
struct MicroTileShape {
  uint32_t widthMask = 0;
  uint32_t heightMask = 0;
  uint32_t widthShift = 0;
  uint32_t heightShift = 0;
};

/// For elements of 1, 2, 4, 8 or 16 bytes; `wideTiles` chips have 64-byte micro tiles.
MicroTileShape MicroTileShapeOf(MicroMode micro, bool wideTiles, uint32_t elementBytes);
constexpr uint32_t MicroTileBytes(bool wideTiles) { return wideTiles ? 64 : 32; }
/// A macro tile's width and height in micro tiles.
constexpr uint32_t MacroTileWidthInMicroTiles(bool wideTiles) { return wideTiles ? 4 : 8; }
inline constexpr uint32_t kMacroTileHeightInMicroTiles = 8;
inline constexpr uint32_t kMacroTileBytes = 2048;

struct PitchAlignment {
  uint32_t bytes = 0;
  uint32_t rows = 0;
};
PitchAlignment PitchAlignmentOf(Tiling tiling);

/// What a usage of a surface asks of its memory.
struct UsageAlignment {
  uint32_t base = 0;
  uint32_t second = 0;      ///< Reported beside the alignment.
  uint32_t extraWidth = 0;  ///< Elements added to the width before it is aligned.
};
/// Usages 0-4 (colour targets 0-3, depth targets 4); others have none.
UsageAlignment UsageAlignmentOf(uint32_t usage, bool multisample);

/// What decides where the levels of a surface lie: sizes in elements, or in pixels of a format of blocks.
struct LevelChain {
  uint32_t elementBytes = 4;
  uint32_t blockWidthAdd = 0, blockWidthShift = 0, blockHeightAdd = 0, blockHeightShift = 0;
  bool wideTiles = false;
  Tiling tiling;  ///< Asked of level 0; a level too small for macro tiles, and all below it, have none.
  uint32_t width = 1;
  uint32_t height = 1;
  uint32_t slices = 1;       ///< Of level 0.
  bool keepsSlices = false;  ///< Cube faces and array layers; a volume's slices halve from level to level.
  uint32_t samples = 1;
};

/// One level of a chain.
struct LevelPlace {
  uint32_t pitch = 0;   ///< Padded, in elements.
  uint32_t height = 0;  ///< Padded, in elements.
  uint64_t offset = 0;  ///< From the start of the surface.
  uint32_t sliceBytes = 0;
  uint32_t slices = 1;
  Tiling tiling;
  uint32_t width = 0;  ///< In elements, not padded.
  uint32_t rows = 0;
};

/// Fills one place for each level of `levels` and gives the bytes of all of them. Each level halves the sizes of
/// the one above, rounding up.
uint64_t LayOutLevels(const LevelChain& chain, std::span<LevelPlace> levels);

/// The descriptor-driven address form of the large layouts: 13 words, as the layer fills them and the layout block
/// carries them. Word 11 non-zero selects the form; word 10 is the address shift of the target registers.
using AddressDescriptor = std::array<uint32_t, 13>;

/// Everything that places one element.
struct ElementPlace {
  uint32_t x = 0;
  uint32_t y = 0;
  uint64_t base = 0;
  uint32_t elementBytes = 1;
  uint32_t pitch = 0;  ///< In elements.
  uint32_t tilingWord = 0;
  uint32_t samples = 1;
  const AddressDescriptor* descriptor = nullptr;
  uint32_t multisampleFlag = 0;
};

/// The byte address of an element.
uint64_t TiledElementAddress(const ElementPlace& place);

/// The address in a linear or micro- and macro-tiled level; 0 for an element size that no tiling has.
uint64_t TiledElementAddressSwizzled(uint32_t x, uint32_t y, uint64_t base, uint32_t elementBytes, uint32_t pitch,
                                     Tiling tiling);

/// The elements whose addresses share one base: a micro tile, or a macro tile on a macro-tiled level. Blocks are
/// numbered by row and then column, and no address inside a block reaches the next one, so in a level whose sizes
/// are below 4096 the block of the last element holds the highest address.
struct AddressBlock {
  uint32_t width = 1;
  uint32_t height = 1;
};
AddressBlock AddressBlockOf(uint32_t elementBytes, Tiling tiling);

/// The address of a pixel of a multisampled level. The samples of a pixel lie in the free bytes that it leaves.
uint64_t TiledElementAddressMultisample(uint32_t x, uint32_t y, uint64_t base, uint32_t elementBytes, uint32_t pitch,
                                        uint32_t samples, uint32_t multisampleFlag);
/// Without the multisample flag, a pixel's first sample shares a block of 16 x samples elements with fifteen
/// neighbours, and its other samples follow it one sixteen-element row of the block apart.
constexpr uint64_t MultisampleSampleStride(uint32_t elementBytes) { return 16ull * elementBytes; }
/// The pixels of one such block: its addresses grow from block to block as a swizzled level's do.
inline constexpr AddressBlock kMultisampleBlock{4, 8};

/// The address from a descriptor of the large layouts.
uint64_t DescriptorElementAddress(const ElementPlace& place);

}  // namespace vek::vorn
