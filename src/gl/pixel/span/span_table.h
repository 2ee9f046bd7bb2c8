#pragma once

#include <array>
#include <type_traits>
#include <utility>

#include "gl/pixel/span/spans.h"

/// What the unpack and pack spans have in common: element access, and tables built from one template.
namespace vek::gl::spans {

template <PixelType Type>
using Element = std::conditional_t<Describe(Type).elementBits == 32, uint32_t,
                                   std::conditional_t<Describe(Type).elementBits == 16, uint16_t, uint8_t>>;

template <bool Reversed, class T>
T InOrder(T element) {
  if constexpr (Reversed && sizeof(T) == 4) return __builtin_bswap32(element);
  if constexpr (Reversed && sizeof(T) == 2) return __builtin_bswap16(element);
  return element;
}

template <bool Reversed>
constexpr unsigned BitMask(size_t bit) {
  return Reversed ? 1u << (bit % 8) : 0x80u >> (bit % 8);
}

/// The components of a pixel that have a place in memory: a packed type may have fewer fields than the layout wants.
constexpr unsigned StoredComponents(PixelLayout layout, PixelType type) {
  const unsigned count = Describe(layout).count;
  const unsigned fields = Describe(type).fieldCount;
  return fields != 0 && fields < count ? fields : count;
}

/// Calls `visit.operator()<K>()` for K from 0 to `Count` - 1.
template <unsigned Count, class Visit>
[[gnu::always_inline]] inline void Unroll(Visit visit) {
  if constexpr (Count > 0) {
    Unroll<Count - 1>(visit);
    visit.template operator()<Count - 1>();
  }
}

/// The parameters of the one function that serves a cell. Cells that behave alike share it.
struct Cell {
  PixelLayout layout;
  PixelType type;
  bool reversed;
};

constexpr size_t kCellCount = size_t{ToUnderlying(PixelLayout::Block8)} * kPixelTypeCount * 2;

constexpr size_t CellNumber(PixelFormat format, ElementOrder order) {
  return (ToUnderlying(format.layout) * kPixelTypeCount + ToUnderlying(format.type)) * 2 + ToUnderlying(order);
}

constexpr Cell CellAt(size_t number) {
  Cell cell{static_cast<PixelLayout>(number / 2 / kPixelTypeCount),
            static_cast<PixelType>(number / 2 % kPixelTypeCount), number % 2 != 0};
  if (cell.layout == PixelLayout::StencilIndex) cell.layout = PixelLayout::ColorIndex;
  if (!cell.reversed) return cell;
  if (cell.type == PixelType::UnsignedInt8888) return {cell.layout, PixelType::UnsignedInt8888Rev, false};
  if (cell.type == PixelType::UnsignedInt8888Rev) return {cell.layout, PixelType::UnsignedInt8888, false};
  // The depth-stencil word is never swapped.
  cell.reversed = Describe(cell.type).elementBits != 8 && cell.type != PixelType::UnsignedInt248;
  return cell;
}

/// An array of `make.operator()<N>()` for every cell number N.
template <class Make>
constexpr auto MakeTable(Make make) {
  return [make]<size_t... N>(std::index_sequence<N...>) {
    return std::array<decltype(make.template operator()<0>()), kCellCount>{make.template operator()<N>()...};
  }
  (std::make_index_sequence<kCellCount>());
}

}  // namespace vek::gl::spans
