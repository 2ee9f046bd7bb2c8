#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/bits.h"

namespace vek::gl {

/// In the order of the GL enums, from GL_PIXEL_MAP_I_TO_I.
enum class PixelMap : uint8_t { IToI, SToS, IToR, IToG, IToB, IToA, RToR, GToG, BToB, AToA };
constexpr unsigned kPixelMapCount = 10;

/// The tables of glPixelMap. None is ever empty, and the commands see to it that those which an index looks up have a
/// power of two of entries.
class PixelMaps {
 public:
  PixelMaps();

  /// `T` is `float`, `uint32_t` or `uint16_t`; `values` may have any alignment.
  template <class T>
  void set(PixelMap map, const void* values, size_t count);
  template <class T>
  void get(PixelMap map, void* values) const;

  size_t size(PixelMap map) const { return holdsIndices(map) ? indices(map).size() : colors(map).size(); }
  const std::vector<uint32_t>& indices(PixelMap map) const { return indexMaps_[ToUnderlying(map)]; }
  const std::vector<float>& colors(PixelMap map) const { return colorMaps_[ToUnderlying(map) - kIndexMapCount]; }

 private:
  static constexpr unsigned kIndexMapCount = 2;
  static bool holdsIndices(PixelMap map) { return ToUnderlying(map) < kIndexMapCount; }

  std::array<std::vector<uint32_t>, kIndexMapCount> indexMaps_;
  std::array<std::vector<float>, kPixelMapCount - kIndexMapCount> colorMaps_;
};

}  // namespace vek::gl
