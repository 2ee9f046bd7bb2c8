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

/// Move `count` elements of one row, from `first` rightwards, with the same bytes as element by element. The packed
/// elements lie `stride` bytes apart.
void ReadRow(const SurfaceLayout& layout, const std::byte* surface, ElementCoord first, uint32_t count, std::byte* to,
             size_t stride);
/// Gives the bytes of the surface from the first that it wrote up to the end of the last, {0, 0} where it wrote none.
std::pair<uint64_t, uint64_t> WriteRow(const SurfaceLayout& layout, std::byte* surface, ElementCoord first,
                                       uint32_t count, const std::byte* from, size_t stride);

}  // namespace vek::yolt
