/*
 * Picks, once per attribute, a function that copies its elements or converts them to floats, so
 * that component type and count are template constants inside the loops.
 */
#include "gl/vertex/format/element_movers.h"

#include <cstring>

#include "base/bits.h"
#include "gl/vertex/format/component_conversion.h"

namespace vek::gl {
namespace {

template <size_t Size>
void Copy(std::byte* to, size_t toStride, const std::byte* from, size_t fromStride, size_t count) {
  for (size_t i = 0; i < count; ++i) std::memcpy(to + i * toStride, from + i * fromStride, Size);
}

template <class T, size_t Count, bool Normalized>
void Convert(std::byte* to, size_t toStride, const std::byte* from, size_t fromStride, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    float values[Count];
    // Loading and storing through byte copies lets both strides be odd.
    for (size_t k = 0; k < Count; ++k)
      values[k] = ComponentToFloat<Normalized>(LoadUnaligned<T>(from + i * fromStride + k * sizeof(T)));
    std::memcpy(to + i * toStride, values, sizeof(values));
  }
}

template <class T>
constexpr ElementMover kCopiers[] = {Copy<sizeof(T)>, Copy<2 * sizeof(T)>, Copy<3 * sizeof(T)>, Copy<4 * sizeof(T)>};

template <class T, bool Normalized>
constexpr ElementMover kConverters[] = {Convert<T, 1, Normalized>, Convert<T, 2, Normalized>, Convert<T, 3, Normalized>,
                                        Convert<T, 4, Normalized>};

}  // namespace

// The count must be 1 to 4, as it indexes the tables less one. Equality includes `normalized`, so
// normalized bytes bound for floats convert, 255 becoming 1.0. Half is an enum, not an integral
// type, so its converters are the unnormalized ones.
ElementMover SelectElementMover(AttributeFormat from, AttributeFormat to) {
  return VisitComponentType(from.type, [&]<class T>(T) {
    if (from == to) return kCopiers<T>[from.count - 1];
    return (from.normalized ? kConverters<T, std::is_integral_v<T>> : kConverters<T, false>)[from.count - 1];
  });
}

}  // namespace vek::gl
