#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "base/hash.h"
#include "capture/hash/vertex_format_flags.h"
#include "context/state/attribute.h"
#include "context/table/slot.h"

namespace vek::capture {

/// The layout bits (as a draw's format word has them) of each token kind. The kinds that combine several are those of
/// glArrayElement.
inline constexpr std::array<VertexFormatFlags, 37> kTokenKindBits = {
    0x000, 0x001, 0x002, 0x004, 0x005, 0x008, 0x010, 0x011, 0x014, 0x015,  //
    0x020, 0x021, 0x024, 0x025, 0x040, 0x080, 0x081, 0x084, 0x085, 0x100,  //
    0x200, 0x201, 0x204, 0x205, 0x210, 0x211, 0x214, 0x215, 0x220, 0x221,  //
    0x224, 0x225, 0x280, 0x281, 0x284, 0x285, 0x400,
};

/// How a call's values enter its hash: a float as its bit pattern, a double as two words (low word first), and the
/// unsigned bytes of a colour packed into one word with the first component lowest.
enum class CallData : uint8_t { Float, Double, UnsignedByte };

/// One vertex or attribute command that the capture records and the replay compares, in one of its two forms: by
/// value, or through a pointer into client memory (which the replay can judge by the page that holds it).
struct ImmediateCall {
  context::Slot slot;
  /// The command that performs it below the capture: the two-component positions are drawn as three.
  context::Slot performs;
  context::Attribute attribute;
  uint8_t components;
  CallData data;
  bool vector;
  /// Seeds the hash of the call's values, and for a vector the key made from its address.
  uint32_t seed;
  /// The token kind, an index into `kTokenKindBits`.
  uint8_t kind;

  constexpr VertexFormatFlags bit() const { return kTokenKindBits[kind]; }
  constexpr bool isPosition() const { return attribute == context::Attribute::Position; }
  /// What a vector command reads from client memory.
  constexpr uint32_t bytes() const {
    return components * (data == CallData::Double ? 8u : data == CallData::Float ? 4u : 1u);
  }
};

/// The 26 commands, the table that the record entries, the compare entries, their misses and the fast re-capture
/// entries are all made from.
inline constexpr ImmediateCall kImmediateCalls[] = {
    {context::Slot::Vertex3fv, context::Slot::Vertex3fv, context::Attribute::Position, 3, CallData::Float, true,
     0x114B5C2A, 1},
    {context::Slot::Vertex3f, context::Slot::Vertex3f, context::Attribute::Position, 3, CallData::Float, false,
     0x1056FC3A, 1},
    {context::Slot::Vertex2fv, context::Slot::Vertex3fv, context::Attribute::Position, 2, CallData::Float, true,
     0x1469EF28, 1},
    {context::Slot::Vertex2f, context::Slot::Vertex3f, context::Attribute::Position, 2, CallData::Float, false,
     0x0B6EDB88, 1},
    {context::Slot::Vertex3dv, context::Slot::Vertex3dv, context::Attribute::Position, 3, CallData::Double, true,
     0x023B0232, 2},
    {context::Slot::Vertex3d, context::Slot::Vertex3d, context::Attribute::Position, 3, CallData::Double, false,
     0x281C7C62, 2},
    {context::Slot::Normal3fv, context::Slot::Normal3fv, context::Attribute::Normal, 3, CallData::Float, true,
     0x1178CD5A, 3},
    {context::Slot::Normal3f, context::Slot::Normal3f, context::Attribute::Normal, 3, CallData::Float, false,
     0x05DA72B0, 3},
    {context::Slot::Normal3dv, context::Slot::Normal3dv, context::Attribute::Normal, 3, CallData::Double, true,
     0x28F8F926, 5},
    {context::Slot::Normal3d, context::Slot::Normal3d, context::Attribute::Normal, 3, CallData::Double, false,
     0x2A4BCA64, 5},
    {context::Slot::Color4ubv, context::Slot::Color4ubv, context::Attribute::Color, 4, CallData::UnsignedByte, true,
     0x240C0A56, 6},
    {context::Slot::Color4ub, context::Slot::Color4ub, context::Attribute::Color, 4, CallData::UnsignedByte, false,
     0x38681180, 6},
    {context::Slot::Color3fv, context::Slot::Color3fv, context::Attribute::Color, 3, CallData::Float, true, 0x12FEFC2C,
     10},
    {context::Slot::Color3f, context::Slot::Color3f, context::Attribute::Color, 3, CallData::Float, false, 0x04C7049C,
     10},
    {context::Slot::Color3ubv, context::Slot::Color3ubv, context::Attribute::Color, 3, CallData::UnsignedByte, true,
     0x01A49136, 10},
    {context::Slot::Color3ub, context::Slot::Color3ub, context::Attribute::Color, 3, CallData::UnsignedByte, false,
     0x2105A5EA, 10},
    {context::Slot::Color3dv, context::Slot::Color3dv, context::Attribute::Color, 3, CallData::Double, true, 0x2E1D6292,
     14},
    {context::Slot::Color3d, context::Slot::Color3d, context::Attribute::Color, 3, CallData::Double, false, 0x185406C6,
     14},
    {context::Slot::Color4fv, context::Slot::Color4fv, context::Attribute::Color, 4, CallData::Float, true, 0x39AE35BC,
     15},
    {context::Slot::Color4f, context::Slot::Color4f, context::Attribute::Color, 4, CallData::Float, false, 0x371F8BBE,
     15},
    {context::Slot::Color4dv, context::Slot::Color4dv, context::Attribute::Color, 4, CallData::Double, true, 0x3DB6A0D0,
     19},
    {context::Slot::Color4d, context::Slot::Color4d, context::Attribute::Color, 4, CallData::Double, false, 0x17DAF30E,
     19},
    {context::Slot::TexCoord2fv, context::Slot::TexCoord2fv, context::Attribute::TexCoord0, 2, CallData::Float, true,
     0x0ECD8554, 20},
    {context::Slot::TexCoord2f, context::Slot::TexCoord2f, context::Attribute::TexCoord0, 2, CallData::Float, false,
     0x0EE6E5B8, 20},
    {context::Slot::TexCoord2dv, context::Slot::TexCoord2dv, context::Attribute::TexCoord0, 2, CallData::Double, true,
     0x17FB6982, 36},
    {context::Slot::TexCoord2d, context::Slot::TexCoord2d, context::Attribute::TexCoord0, 2, CallData::Double, false,
     0x2FA25B02, 36},
};

/// Seeds the key of a glBegin token (with its mode); every glEnd token has the one key below.
inline constexpr uint64_t kBeginSeed = 0x133C4E;
inline constexpr uint64_t kEndKey = 0x297B130A;
/// Flipped into the key and hash of a token that the replay may pass over: an attribute outside a primitive, a token
/// after a primitive's last vertex, every token of a primitive with too few vertices.
inline constexpr uint64_t kOptionalTokenFlip = 0x048D9680;

/// The row of `slot`, which must be one of the table's (any other reads past its end, which does not compile).
consteval const ImmediateCall& ImmediateCallOf(context::Slot slot) {
  size_t row = 0;
  while (row < std::size(kImmediateCalls) && kImmediateCalls[row].slot != slot) ++row;
  return kImmediateCalls[row];
}

/// Odd multipliers, one for each 64-bit word of a call's values; the elements of glArrayElement have up to six. Each
/// fits an instruction's 32-bit operand, so that a word is multiplied as it is loaded.
inline constexpr uint64_t kCallWordMultipliers[] = {0x7F4A7C15, 0x27D4EB4F, 0x1E3779F9,
                                                    0x6659FD93, 0x6D558CCD, 0x1A85EC53};

/// The steps of `HashCallData` laid out for a known number of values: the bytes of a colour are then one load.
template <class T, size_t... I>
[[gnu::always_inline]] constexpr uint64_t HashBytes(uint64_t sum, const T* values, std::index_sequence<I...>) {
  return sum ^ (uint64_t{0} | ... | (uint64_t{values[I]} << (8 * I))) * kCallWordMultipliers[0];
}
/// Two neighbouring 32-bit values as one word, the first low: on this processor, one load.
template <class T>
[[gnu::always_inline]] inline uint64_t PairWord(const T* values) {
  uint64_t word;
  std::memcpy(&word, values, sizeof(word));
  return word;
}
template <size_t N, class T, size_t I>
[[gnu::always_inline]] inline uint64_t FloatPairWord(const T* values) {
  if constexpr (2 * I + 1 < N) {
    return PairWord(values + 2 * I);
  } else {
    return std::bit_cast<uint32_t>(values[2 * I]);
  }
}
template <size_t N, class T, size_t... I>
[[gnu::always_inline]] inline uint64_t HashFloatPairs(uint64_t sum, const T* values, std::index_sequence<I...>) {
  return (sum ^ ... ^ (FloatPairWord<N, T, I>(values) * kCallWordMultipliers[I]));
}
template <class T, size_t... I>
[[gnu::always_inline]] constexpr uint64_t HashWords(uint64_t sum, const T* values, std::index_sequence<I...>) {
  return (sum ^ ... ^ (std::bit_cast<uint64_t>(values[I]) * kCallWordMultipliers[I]));
}

template <class T, size_t N>
[[gnu::always_inline]] constexpr uint64_t HashCallWords(uint32_t seed, const T* values) {
  if constexpr (sizeof(T) == 1) return HashBytes(seed, values, std::make_index_sequence<N>());
  if constexpr (sizeof(T) == 4) return HashFloatPairs<N>(seed, values, std::make_index_sequence<(N + 1) / 2>());
  if constexpr (sizeof(T) == 8) return HashWords(seed, values, std::make_index_sequence<N>());
}

/// As many values as a word of each kind has multipliers, and a colour's bytes.
template <class T>
inline constexpr size_t kMostCallValues = sizeof(T) == 1 ? 8
                                                         : std::size(kCallWordMultipliers) * (sizeof(T) == 4 ? 2 : 1);

template <class T, size_t N = 1>
[[gnu::always_inline]] constexpr uint64_t HashCallDataOfSize(uint32_t seed, std::span<const T> values) {
  if constexpr (N > kMostCallValues<T>) {
    return seed;
  } else {
    if (values.size() == N) return HashCallWords<T, N>(seed, values.data());
    return HashCallDataOfSize<T, N + 1>(seed, values);
  }
}

/// The hash of a call's values, as its token and the replay's comparison take it. The values become 64-bit words
/// (two floats to a word, the first low; a double a word; the bytes of a colour one word, the first lowest), each is
/// multiplied by the multiplier of its place, and all are added up with XOR from the seed. The products do not wait on
/// one another, and each is a bijection of its word, so that a change in one word, such as a sign bit alone, always
/// changes the hash. It is only ever compared, or folded into a hash that mixes.
template <class T>
[[gnu::always_inline]] constexpr uint64_t HashCallData(uint32_t seed, std::span<const T> values) {
  return HashCallDataOfSize<T>(seed, values);
}

}  // namespace vek::capture
