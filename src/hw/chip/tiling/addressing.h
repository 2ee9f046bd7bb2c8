#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "hw/chip/tiling/surface_layout.h"

namespace vek::yolt {

struct ElementCoord {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t slice = 0;
  uint32_t sample = 0;

  friend bool operator==(const ElementCoord&, const ElementCoord&) = default;
};

/// Where bit `bit` of an element lies, in bits from the surface's first byte.
uint64_t CoordToAddress(const SurfaceLayout& layout, ElementCoord coord, uint32_t bit = 0);

/// The element that holds a bit address. For the layouts of one element to 8 x 8 pixels, the first of those pixels.
ElementCoord AddressToCoord(const SurfaceLayout& layout, uint64_t bitAddress);

/// Move one element of whole bytes from and to a mapped surface.
void ReadPixel(const SurfaceLayout& layout, const std::byte* surface, ElementCoord coord, std::byte* to);
void WritePixel(const SurfaceLayout& layout, std::byte* surface, ElementCoord coord, const std::byte* from);

/// What moving rows of one layout has worked out: the places of the micro tiles passed, and where the elements of the
/// last row lie inside a micro tile. The rows below in the same tiles take them from here instead of working them out
/// again. A cache serves one layout only.
class TilePlaceCache {
 public:
  struct Place {
    uint32_t tileX = UINT32_MAX;
    uint32_t tileY = 0;
    uint32_t slice = 0;
    uint32_t stretch = 0;
    uint64_t place = 0;
  };
  static constexpr uint32_t kPlaces = 64;
  static constexpr uint32_t kMostPieces = 16;

  Place places[kPlaces];
  /// The row inside a micro tile that `inRow` holds, and the size of the pieces it counts in; 0 bytes for none yet.
  ElementCoord row;
  uint32_t pieceBytes = 0;
  uint32_t inRow[8 * kMostPieces] = {};
};

/// Move `count` elements of one row, from `first` rightwards, with the same bytes as element by element. The packed
/// elements lie `stride` bytes apart. A cache given is kept for the following rows of the same layout.
void ReadRow(const SurfaceLayout& layout, const std::byte* surface, ElementCoord first, uint32_t count, std::byte* to,
             size_t stride, TilePlaceCache* cache = nullptr);
/// Gives the bytes of the surface from the first that it wrote up to the end of the last, {0, 0} where it wrote none.
std::pair<uint64_t, uint64_t> WriteRow(const SurfaceLayout& layout, std::byte* surface, ElementCoord first,
                                       uint32_t count, const std::byte* from, size_t stride,
                                       TilePlaceCache* cache = nullptr);

/// Move a rectangle of `width` x `height` elements from `first` down and rightwards, with the same bytes as row by row.
/// The packed elements of a row lie `stride` bytes apart, and the packed rows `rowStride` bytes apart. Each micro
/// tile's place is worked out once for the rectangle, and the elements inside follow from it.
void ReadRect(const SurfaceLayout& layout, const std::byte* surface, ElementCoord first, uint32_t width,
              uint32_t height, std::byte* to, size_t stride, size_t rowStride);
/// Gives the bytes of the surface from the first that it wrote up to the end of the last, {0, 0} where it wrote none.
std::pair<uint64_t, uint64_t> WriteRect(const SurfaceLayout& layout, std::byte* surface, ElementCoord first,
                                        uint32_t width, uint32_t height, const std::byte* from, size_t stride,
                                        size_t rowStride);

}  // namespace vek::yolt
