/*
 * Stores the pixel maps and converts their entries to and from the caller's number type. Index
 * maps hold integers and colour maps hold floats from 0 to 1, so set and get first ask which kind
 * a map is and then convert each entry to suit.
 */
#include "gl/pixel/span/pixel_maps.h"

#include <algorithm>
#include <limits>

#include "base/truncate.h"

namespace vek::gl {
namespace {

template <class T>
constexpr double kFullScale = std::numeric_limits<T>::max();

template <class T>
float ToColor(T value) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::clamp(value, 0.0f, 1.0f);
  } else {
    // The reciprocal is rounded to float, but the product is taken in double. For 65535 it comes
    // to 1 - 2^-32, which rounds to exactly 1.0f.
    return static_cast<float>(value * double{static_cast<float>(1 / kFullScale<T>)});
  }
}

template <class T>
T FromColor(float color) {
  if constexpr (std::is_floating_point_v<T>) {
    return color;
  } else {
    // Rounds to nearest: 0.5 as uint16_t is 32767.5 + 0.5 = 32768.
    return static_cast<T>(TruncateToInt64(color * kFullScale<T> + 0.5));
  }
}

template <class T, class Entry, class Convert>
void ReadEntries(std::vector<Entry>& entries, const void* values, size_t count, Convert convert) {
  // The count must be at least 1, because LookUpIndex masks with the size less one.
  entries.resize(count);
  for (size_t i = 0; i < count; ++i) {
    entries[i] = static_cast<Entry>(convert(LoadUnaligned<T>(static_cast<const uint8_t*>(values) + i * sizeof(T))));
  }
}

}  // namespace

// One zero entry makes that mask 0, so any index finds it.
PixelMaps::PixelMaps() {
  indexMaps_.fill({0});
  colorMaps_.fill({0.0f});
}

template <class T>
void PixelMaps::set(PixelMap map, const void* values, size_t count) {
  if (holdsIndices(map)) {
    ReadEntries<T>(indexMaps_[ToUnderlying(map)], values, count, TruncateToInt64);
  } else {
    ReadEntries<T>(colorMaps_[ToUnderlying(map) - kIndexMapCount], values, count, ToColor<T>);
  }
}

// Writes size(map) entries, for which the caller must have room. An index too wide for uint16_t
// loses its high bits: 65537 reads back as 1.
template <class T>
void PixelMaps::get(PixelMap map, void* values) const {
  for (size_t i = 0; i < size(map); ++i) {
    const T value = holdsIndices(map) ? static_cast<T>(indices(map)[i]) : FromColor<T>(colors(map)[i]);
    StoreUnaligned(static_cast<uint8_t*>(values) + i * sizeof(T), value);
  }
}

template void PixelMaps::set<float>(PixelMap, const void*, size_t);
template void PixelMaps::set<uint32_t>(PixelMap, const void*, size_t);
template void PixelMaps::set<uint16_t>(PixelMap, const void*, size_t);
template void PixelMaps::get<float>(PixelMap, void*) const;
template void PixelMaps::get<uint32_t>(PixelMap, void*) const;
template void PixelMaps::get<uint16_t>(PixelMap, void*) const;

}  // namespace vek::gl
