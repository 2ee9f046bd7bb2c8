// The vertex element formats that the JIT reads, and the records that say where an input comes from and an output
// goes to.
#pragma once

#include <array>
#include <cstdint>

#include "jit/jit_operand.h"

namespace vek::jit {

/// What one component of an element is stored as.
enum class FetchElement : uint8_t {
  None,
  Float,
  Half,
  Integer,     ///< `width` bytes, signed or not, normalised or not.
  BgraColor,   ///< Four bytes in the order blue, green, red, alpha, each over 255.
  Packed1010,  ///< Three 10-bit fields of a 32-bit word.
};

struct VertexFetchFormat {
  uint8_t bytes = 0;
  uint8_t components = 0;
  FetchElement element = FetchElement::None;
  uint8_t width = 0;  ///< Bytes of one component, for integers.
  bool isSigned = false;
  bool normalized = false;
};

inline constexpr unsigned kVertexFetchFormatCount = 72;

namespace detail {
constexpr VertexFetchFormat Ints(uint8_t width, uint8_t count, bool isSigned, bool normalized) {
  return {static_cast<uint8_t>(width * count), count, FetchElement::Integer, width, isSigned, normalized};
}
constexpr VertexFetchFormat Floats(uint8_t count) {
  return {static_cast<uint8_t>(4 * count), count, FetchElement::Float, 4};
}
constexpr VertexFetchFormat Halves(uint8_t count) {
  return {static_cast<uint8_t>(2 * count), count, FetchElement::Half, 2};
}

constexpr std::array<VertexFetchFormat, kVertexFetchFormatCount> MakeFetchFormats() {
  std::array<VertexFetchFormat, kVertexFetchFormatCount> table{};
  for (uint8_t n = 1; n <= 4; ++n) table[n - 1] = Floats(n);
  table[4] = {4, 4, FetchElement::BgraColor, 1, false, true};
  table[5] = Ints(1, 4, false, false);
  table[6] = Ints(2, 2, true, false);
  table[7] = Ints(2, 4, true, false);
  table[8] = Ints(1, 4, false, true);
  table[9] = Ints(2, 2, true, true);
  table[10] = Ints(2, 4, true, true);
  table[11] = Ints(2, 2, false, true);
  table[12] = Ints(2, 4, false, true);
  table[13] = {4, 3, FetchElement::Packed1010, 0, false, false};
  table[14] = {4, 3, FetchElement::Packed1010, 0, true, true};
  table[15] = Halves(2);
  table[16] = Halves(4);
  for (uint8_t n = 1; n <= 4; ++n) {
    table[29 + n] = Ints(1, n, true, false);
    table[42 + n] = Ints(4, n, true, false);
    table[46 + n] = Ints(4, n, false, false);
    table[52 + n] = Ints(1, n, true, true);
    table[63 + n] = Ints(4, n, true, true);
    table[67 + n] = Ints(4, n, false, true);
    table[38 + n] = Ints(2, n, false, false);
  }
  for (uint8_t n = 1; n <= 3; ++n) {
    table[33 + n] = Ints(1, n, false, false);
    table[56 + n] = Ints(1, n, false, true);
  }
  table[37] = Ints(2, 1, true, false);
  table[38] = Ints(2, 3, true, false);
  table[51] = Halves(1);
  table[52] = Halves(3);
  table[60] = Ints(2, 1, true, true);
  table[61] = Ints(2, 3, true, true);
  table[62] = Ints(2, 1, false, true);
  table[63] = Ints(2, 3, false, true);
  return table;
}
}  // namespace detail

/// Indexed by format number; unassigned numbers have no bytes.
inline constexpr std::array<VertexFetchFormat, kVertexFetchFormatCount> kVertexFetchFormats =
    detail::MakeFetchFormats();

/// Where the fill of an input or output comes from.
enum class JitFill : uint8_t { Stream, Zero, One };

/// One vertex input of a stage: which stream feeds which register.
struct AttribFetch {
  uint8_t stream = 0;
  JitFill fill = JitFill::Stream;
  uint8_t components = 0;  ///< Bit c: component c of the register is written.
  uint8_t flags = 0;
  uint32_t offset = 0;  ///< Of the element in a vertex.
  uint32_t format = 0;  ///< A `kVertexFetchFormats` index in the low 28 bits.
  JitOperandWord dest;
  uint32_t laneLayout = 0;  ///< 1 when the stream already holds one four-lane vector per component.
};
static_assert(sizeof(AttribFetch) == 20);

inline constexpr uint32_t kFetchFormatMask = 0x0FFFFFFF;

/// How an output register reaches the processed vertex.
enum class JitOutputKind : uint32_t {
  Color,     ///< Four bytes, x to w in memory order.
  Float,     ///< Up to four floats.
  Position,  ///< Four floats, with the clip codes worked out on the way.
  Nothing,
};

/// One output of a stage.
struct JitOutputRecord {
  uint16_t stream = 0;
  JitFill fill = JitFill::Stream;
  uint8_t components = 0;
  uint32_t offset = 0;  ///< Of the element in a processed vertex.
  JitOutputKind kind = JitOutputKind::Float;
  JitOperandWord source;
};
static_assert(sizeof(JitOutputRecord) == 16);

}  // namespace vek::jit
