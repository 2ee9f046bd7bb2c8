#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <optional>

#include "base/bits.h"
#include "hw/chip/chip_family.h"
#include "hw/chip/vorn/vorn_instructions.h"

/// The pixel unit's instruction words as its instruction memory holds them: the compilers place these fields into
/// the records of `pixel_code.h`, the hardware layer loads them unchanged, and the GPU model runs them.
///
/// The base and extended classes keep an ALU instruction in four arrays (five in the extended class): the RGB and
/// alpha address words, then the RGB and alpha instruction words, then the extension word. A texture instruction is
/// one word. The unified class keeps every instruction, flow control included, in six words.
namespace vek::vorn {

enum class PixelUnitClass : uint8_t { Base, Extended, Unified };

constexpr PixelUnitClass PixelUnitClassOf(ChipFamily family) {
  if (family >= 9 && family <= 12) return PixelUnitClass::Unified;
  return family >= 4 && family <= 8 ? PixelUnitClass::Extended : PixelUnitClass::Base;
}

namespace pixel {

template <unsigned Bit>
using Flag = BitField<Bit, 1, bool>;

/// Pages of the base and extended classes' instruction and constant memories, selected by the page register.
inline constexpr uint32_t kAluPage = 64;
inline constexpr uint32_t kTexturePage = 32;
inline constexpr uint32_t kConstantPage = 32;
inline constexpr uint32_t kWordsPerUnifiedInstruction = 6;

// ---- Base and extended classes

/// A six-bit source address: a temporary, or a constant when bit 5 is set. The extended class's fifth word gives
/// each address a bit 5 of its number, so it reaches 64 temporaries and 64 constants.
namespace source {
using Number = BitField<0, 5>;
using IsConstant = Flag<5>;
inline constexpr uint32_t kBits = 6;
}  // namespace source

/// Source address i (0-2) of an address word.
constexpr uint32_t SourceOf(uint32_t addressWord, unsigned i) {
  return ExtractBits(addressWord, source::kBits * i, source::kBits);
}
constexpr uint32_t WithSource(uint32_t addressWord, unsigned i, uint32_t address) {
  return InsertBits(addressWord, source::kBits * i, source::kBits, address);
}

namespace rgb_address {
using Destination = BitField<18, 5>;
using WriteMask = BitField<23, 3>;  ///< Bit 0 x, bit 1 y, bit 2 z.
using ExportMask = BitField<26, 3>;
using ExportIndex = BitField<29, 2>;
}  // namespace rgb_address

namespace alpha_address {
using Destination = BitField<18, 5>;
using Writes = Flag<23>;
using Exports = Flag<24>;
using ExportIndex = BitField<25, 2>;
using ExportsDepth = Flag<27>;  ///< The alpha result is the pixel's depth.
}  // namespace alpha_address

/// The RGB and alpha instruction words have one layout. Argument and modifier i (0-2 for a, b, c) follow
/// `ArgumentOf` and `ModifierOf`.
namespace instruction {
using PreSubtract = BitField<21, 2>;
using Opcode = BitField<23, 4>;
using Shift = BitField<27, 3>;
using Saturate = Flag<30>;
using Wait = Flag<31>;
}  // namespace instruction

constexpr uint32_t ArgumentOf(uint32_t instructionWord, unsigned i) { return ExtractBits(instructionWord, 7 * i, 5); }
constexpr uint32_t ModifierOf(uint32_t instructionWord, unsigned i) {
  return ExtractBits(instructionWord, 7 * i + 5, 2);
}
constexpr uint32_t WithArgument(uint32_t instructionWord, unsigned i, uint32_t argument, uint32_t modifier) {
  return InsertBits(InsertBits(instructionWord, 7 * i, 5, argument), 7 * i + 5, 2, modifier);
}

/// Source modifiers: the magnitude is taken before the negation.
namespace modifier {
inline constexpr uint32_t kNegate = 1;
inline constexpr uint32_t kAbsolute = 2;
}  // namespace modifier

/// The extended class's fifth word: bit 5 of each source address's number, then of the two destinations.
namespace extension {
using RgbSourceHigh = BitField<0, 3>;  ///< Bit i for source i.
using AlphaSourceHigh = BitField<3, 3>;
using RgbDestinationHigh = Flag<6>;
using AlphaDestinationHigh = Flag<7>;
}  // namespace extension

namespace texture_word {
using Coordinate = BitField<0, 5>;
using Destination = BitField<6, 5>;
using Unit = BitField<11, 4>;
using Opcode = BitField<15, 3>;  ///< 0: no instruction.
using CoordinateHigh = Flag<19>;
using DestinationHigh = Flag<20>;
}  // namespace texture_word

/// The word of each input, which names the temporary that receives it; the count word holds the number of inputs.
/// Input n is interpolator n: the two colours, then the eight texture sets, whatever the vertices send.
namespace input_word {
using Register = BitField<6, 5>;
using UnifiedRegister = BitField<5, 7>;
/// The channel of the register that the facing input takes.
using Channel = BitField<0, 2>;
inline constexpr unsigned kColorInputs = 2, kSetInputs = 8;
constexpr unsigned SetInput(unsigned set) { return kColorInputs + set; }
}  // namespace input_word
namespace input_count {
using Count = BitField<0, 4>;  ///< 0 stands for 16.
using UnifiedCountMinus1 = BitField<0, 4>;
/// The last input word names the register and channel that take the facing: +1 for a front face, -1 for a back face.
using Facing = Flag<4>;
}  // namespace input_count

/// Shift codes 1-3 multiply the result by 2, 4 and 8, and 4-6 divide it by them.
constexpr uint32_t ShiftCode(int shift) { return shift >= 0 ? static_cast<uint32_t>(shift) : 3u - shift; }
constexpr float ShiftScale(uint32_t code) {
  return code <= 3 ? static_cast<float>(1u << code) : 1.0f / static_cast<float>(1u << (code - 3));
}

// ---- Argument codes of the base and extended classes

/// The channel triples that an RGB argument can read, the alpha channel counted as w.
enum class Triple : uint8_t { Xyz, Xxx, Yyy, Zzz, Www, Yzx, Zxy, Wzy };
inline constexpr std::array<std::array<uint8_t, 3>, 8> kTripleChannels = {
    {{0, 1, 2}, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {1, 2, 0}, {2, 0, 1}, {3, 2, 1}}};

/// The three values that an argument can name without a source.
enum class Inline : uint8_t { Zero, One, Half };
constexpr float InlineValue(Inline value) { return value == Inline::Zero ? 0.0f : value == Inline::One ? 1.0f : 0.5f; }

/// What an argument reads. An argument reads x, y and z of the RGB source address of its slot, and w of the alpha
/// source address of the same slot; the pre-subtract takes x, y and z from the RGB unit's and w from the alpha unit's.
struct Argument {
  enum class Kind : uint8_t { Slot, PreSubtract, Inline } kind = Kind::Inline;
  uint8_t slot = 0;
  Triple triple = Triple::Xyz;  ///< Of an RGB argument.
  uint8_t channel = 0;          ///< Of an alpha argument: 0-3.
  Inline value = Inline::Zero;
  friend constexpr bool operator==(const Argument&, const Argument&) = default;
};

namespace rgb_argument {
inline constexpr uint32_t kPreSubtract = 15;  ///< Then the triples xxx, yyy, zzz and www of it.
inline constexpr uint32_t kInline = 20;       ///< 0, then 1, then 0.5.
inline constexpr uint32_t kYzx = 23, kZxy = 26, kWzy = 29;
}  // namespace rgb_argument

namespace alpha_argument {
inline constexpr uint32_t kAlpha = 9;  ///< w of slot s is 9 + s.
inline constexpr uint32_t kPreSubtract = 12;
inline constexpr uint32_t kInline = 16;
}  // namespace alpha_argument

/// Null for a code that does not exist, or a triple that a slot cannot be read with.
constexpr std::optional<uint32_t> EncodeRgbArgument(const Argument& argument) {
  using namespace rgb_argument;
  const auto t = static_cast<uint32_t>(argument.triple);
  switch (argument.kind) {
    case Argument::Kind::Inline: return kInline + static_cast<uint32_t>(argument.value);
    case Argument::Kind::PreSubtract:
      if (argument.triple > Triple::Www) return std::nullopt;
      return kPreSubtract + t;
    case Argument::Kind::Slot:
      if (argument.slot > 2) return std::nullopt;
      if (argument.triple <= Triple::Zzz) return 4 * argument.slot + t;
      if (argument.triple == Triple::Www) return 12u + argument.slot;
      return (argument.triple == Triple::Yzx ? kYzx : argument.triple == Triple::Zxy ? kZxy : kWzy) + argument.slot;
  }
  return std::nullopt;
}

constexpr std::optional<Argument> DecodeRgbArgument(uint32_t code) {
  using namespace rgb_argument;
  using Kind = Argument::Kind;
  const auto slot = [](uint32_t s, Triple t) { return Argument{.kind = Kind::Slot, .slot = uint8_t(s), .triple = t}; };
  if (code < 12) return slot(code / 4, Triple(code % 4));
  if (code < kPreSubtract) return slot(code - 12, Triple::Www);
  if (code < kInline) return Argument{.kind = Kind::PreSubtract, .triple = Triple(code - kPreSubtract)};
  if (code < kYzx) return Argument{.kind = Kind::Inline, .value = Inline(code - kInline)};
  if (code < kZxy) return slot(code - kYzx, Triple::Yzx);
  if (code < kWzy) return slot(code - kZxy, Triple::Zxy);
  if (code < 32) return slot(code - kWzy, Triple::Wzy);
  return std::nullopt;
}

constexpr std::optional<uint32_t> EncodeAlphaArgument(const Argument& argument) {
  using namespace alpha_argument;
  if (argument.channel > 3) return std::nullopt;
  switch (argument.kind) {
    case Argument::Kind::Inline: return kInline + static_cast<uint32_t>(argument.value);
    case Argument::Kind::PreSubtract: return kPreSubtract + argument.channel;
    case Argument::Kind::Slot:
      if (argument.slot > 2) return std::nullopt;
      return argument.channel == 3 ? kAlpha + argument.slot : 3u * argument.slot + argument.channel;
  }
  return std::nullopt;
}

constexpr std::optional<Argument> DecodeAlphaArgument(uint32_t code) {
  using namespace alpha_argument;
  using Kind = Argument::Kind;
  if (code < kAlpha) return Argument{.kind = Kind::Slot, .slot = uint8_t(code / 3), .channel = uint8_t(code % 3)};
  if (code < kPreSubtract) return Argument{.kind = Kind::Slot, .slot = uint8_t(code - kAlpha), .channel = 3};
  if (code < kInline) return Argument{.kind = Kind::PreSubtract, .channel = uint8_t(code - kPreSubtract)};
  if (code < kInline + 3) return Argument{.kind = Kind::Inline, .value = Inline(code - kInline)};
  return std::nullopt;
}

// ---- Constants

/// The base and extended classes keep constants as 24-bit floats: a sign, seven bits of exponent biased by 63 and
/// sixteen of mantissa. Small values become 0 and large ones the largest value, whose sign they keep.
constexpr uint32_t ToPixelFloat(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint32_t exponent = bits >> 23 & 0xFF, sign = bits >> 31;
  if (exponent < 65) return 0;
  if (exponent < 192) return (exponent - 64) << 16 | (bits >> 7 & 0xFFFF) | sign << 23;
  return sign << 23 | 0x7FFFFF;
}

constexpr float FromPixelFloat(uint32_t value) {
  const uint32_t exponent = value >> 16 & 0x7F;
  if (exponent == 0) return 0.0f;
  return std::bit_cast<float>((value >> 23 & 1) << 31 | (exponent + 64) << 23 | (value & 0xFFFF) << 7);
}

/// The unified class's seven-bit inline floats, by 8e + m: 2^-10, then 2^-6 * m / 8, then 2^(e-7) * (1 + m / 8).
constexpr float InlineFloatValue(uint32_t code) {
  const uint32_t e = code >> 3 & 15, m = code & 7;
  if (e == 0) return m == 0 ? 0x1p-10f : 0x1p-6f * static_cast<float>(m) / 8;
  const float scale = e >= 7 ? static_cast<float>(1u << (e - 7)) : 1.0f / static_cast<float>(1u << (7 - e));
  return scale * (1 + static_cast<float>(m) / 8);
}

/// The inline float that holds `value` exactly, or nothing.
constexpr std::optional<uint32_t> InlineFloatCodeOf(float value) {
  for (uint32_t code = 0; code < 128; ++code)
    if (InlineFloatValue(code) == value) return code;
  return std::nullopt;
}

// ---- The unified class: six words an instruction

namespace unified {

enum class Type : uint8_t { Alu, AluPredicate, Flow, Texture };

/// Word 0 of every instruction.
namespace head {
using Type = BitField<0, 2, unified::Type>;
using WaitMark = Flag<2>;
using InAnyBlock = Flag<3>;
using ProgramEnd = Flag<4>;  ///< The last instruction of the program.
using PhaseMark = Flag<5>;   ///< Texture: the first of a phase. Flow: a jump on the predicate.
using WaitFlag = Flag<6>;
}  // namespace head

/// A ten-bit source address. A constant by the loop index reads the constant that lies the innermost loop's index
/// past the address's own, as a program reads an array of constants in a loop.
namespace address {
using Index = BitField<0, 8>;
enum class Kind : uint8_t { Temporary, ConstantByLoop, Constant, InlineFloat };
using KindOf = BitField<8, 2, Kind>;
inline constexpr uint32_t kBits = 10;
}  // namespace address

/// An eight-bit register field: a temporary, relative to the loop index when bit 7 is set.
namespace register_field {
using Number = BitField<0, 7>;
using LoopRelative = Flag<7>;
}  // namespace register_field

/// Channel codes of the swizzles.
enum class Channel : uint8_t { X, Y, Z, W, Zero, Half, One };

namespace alu0 {
using RgbPredicateSelect = BitField<7, 3>;  ///< 0 none, 1 per channel, 2-5 x to w.
using RgbPredicateInverted = Flag<10>;
using AlphaPredicateSelect = BitField<11, 3>;
using AlphaPredicateInverted = Flag<14>;
using PredicateOnly = Flag<15>;  ///< Set when the RGB unit writes no register.
using PredicateOnlyCompare = BitField<16, 2>;
using PredicateOnlyWrite = Flag<18>;
using ExportsDepth = Flag<19>;
using RgbWriteMask = BitField<20, 3>;
using RgbExportMask = BitField<23, 3>;   ///< Of an `AluPredicate` instruction: the predicate channels it writes.
using RgbExportIndex = BitField<26, 2>;  ///< Of an `AluPredicate` instruction: its compare.
using AlphaWrites = Flag<28>;
using AlphaExports = Flag<29>;  ///< Of an `AluPredicate` instruction: it writes w of the predicate.
using AlphaExportIndex = BitField<30, 2>;
}  // namespace alu0

/// Words 1 and 2: the RGB unit's and the alpha unit's three sources, then its pre-subtract.
constexpr uint32_t AddressOf(uint32_t word, unsigned i) {
  return ExtractBits(word, address::kBits * i, address::kBits);
}
constexpr uint32_t WithAddress(uint32_t word, unsigned i, uint32_t value) {
  return InsertBits(word, address::kBits * i, address::kBits, value);
}
using SourcePreSubtract = BitField<30, 2>;

namespace alu3 {
using RgbDestination = BitField<0, 8>;
using AlphaDestination = BitField<8, 8>;
using RgbOpcode = BitField<16, 4>;
using AlphaOpcode = BitField<20, 4>;
using RgbShift = BitField<24, 3>;
using RgbSaturate = Flag<27>;
using AlphaShift = BitField<28, 3>;
using AlphaSaturate = Flag<31>;
}  // namespace alu3

/// Word 4: the RGB swizzles of a, b and c, three channel codes each, then the alpha swizzle of c.
constexpr uint32_t RgbSwizzleOf(uint32_t word4, unsigned i) { return ExtractBits(word4, 9 * i, 9); }
constexpr uint32_t WithRgbSwizzle(uint32_t word4, unsigned i, uint32_t swizzle) {
  return InsertBits(word4, 9 * i, 9, swizzle);
}
constexpr Channel ChannelOf(uint32_t swizzle, unsigned channel) {
  return static_cast<Channel>(ExtractBits(swizzle, 3 * channel, 3));
}
constexpr uint32_t RgbSwizzle(Channel r, Channel g, Channel b) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 3 | static_cast<uint32_t>(b) << 6;
}

/// Word 5: selects (0-2 an address, 3 the pre-subtract) and modifiers of both units, then the alpha swizzles of a
/// and b. Word 4 has the alpha swizzle of c.
constexpr uint32_t RgbSelectOf(uint32_t word5, unsigned i) { return ExtractBits(word5, 2 * i, 2); }
constexpr uint32_t RgbModifierOf(uint32_t word5, unsigned i) { return ExtractBits(word5, 6 + 2 * i, 2); }
constexpr uint32_t AlphaSelectOf(uint32_t word5, unsigned i) { return ExtractBits(word5, 12 + 2 * i, 2); }
constexpr uint32_t AlphaModifierOf(uint32_t word5, unsigned i) { return ExtractBits(word5, 18 + 2 * i, 2); }
constexpr Channel AlphaSwizzleOf(uint32_t word4, uint32_t word5, unsigned i) {
  return static_cast<Channel>(i == 2 ? ExtractBits(word4, 27, 3) : ExtractBits(word5, 24 + 3 * i, 3));
}
struct Operand {
  uint32_t select = 0;
  uint32_t modifier = 0;
};
constexpr void SetRgbOperand(uint32_t& word5, unsigned i, Operand operand) {
  word5 = InsertBits(InsertBits(word5, 2 * i, 2, operand.select), 6 + 2 * i, 2, operand.modifier);
}
constexpr void SetAlphaOperand(uint32_t& word4, uint32_t& word5, unsigned i, Operand operand, Channel channel) {
  word5 = InsertBits(InsertBits(word5, 12 + 2 * i, 2, operand.select), 18 + 2 * i, 2, operand.modifier);
  if (i == 2)
    word4 = InsertBits(word4, 27, 3, static_cast<uint32_t>(channel));
  else
    word5 = InsertBits(word5, 24 + 3 * i, 3, static_cast<uint32_t>(channel));
}
inline constexpr uint32_t kPreSubtractSelect = 3;

/// Compare codes of a predicate write: of the RGB unit's x or the alpha unit's result against zero.
enum class Compare : uint8_t { EqualZero, LessThanZero, NotLessThanZero, NotEqualZero };

namespace texture0 {
using Unit = BitField<7, 4>;
using Opcode = BitField<11, 3, TextureOpcode>;
using LastOfPhase = Flag<14>;
using CacheHint = Flag<15>;
using SamplerMode = Flag<16>;
using WriteMask = BitField<17, 3>;
using WritesW = Flag<20>;
using IgnoredCoordinates = BitField<21, 4>;
}  // namespace texture0
namespace texture1 {
using Destination = BitField<0, 8>;
using Coordinate = BitField<8, 8>;
using GradientX = BitField<16, 8>;
using GradientY = BitField<24, 8>;
}  // namespace texture1
/// Swizzles of two bits a channel, x in bits 0-1.
namespace texture2 {
using Result = BitField<0, 8>;
using Coordinate = BitField<8, 8>;
using GradientX = BitField<16, 8>;
using GradientY = BitField<24, 8>;
}  // namespace texture2

/// What a flow instruction does to the pixels' counters when it stays or when it jumps.
enum class CounterAction : uint8_t { None, Pop, Push };

/// A pixel's wish to jump: one of its bits is chosen by the predicate or the boolean.
namespace condition {
inline constexpr uint8_t kAlways = 0xFF;
inline constexpr uint8_t kNever = 0;
inline constexpr uint8_t kPredicateFalse = 0x0F;  ///< Of an if.
inline constexpr uint8_t kPredicateTrue = 0xF0;   ///< Of a break or continue.
inline constexpr uint8_t kBooleanTrue = 0xAA;
inline constexpr uint8_t kBooleanFalse = 0x55;
}  // namespace condition

namespace flow0 {
using Op = BitField<7, 3, FlowOp>;
using Else = Flag<10>;
using Any = Flag<11>;               ///< Jump when any active pixel wants to, not all.
using CallStack = BitField<12, 2>;  ///< 2 call, 1 return.
using StayAction = BitField<14, 2, CounterAction>;
using JumpAction = BitField<16, 2, CounterAction>;
using CacheHint = Flag<18>;
}  // namespace flow0
namespace flow1 {
using Address = BitField<0, 16>;
using Condition = BitField<16, 8>;
using PopCount = BitField<24, 8>;
}  // namespace flow1
namespace flow2 {
using BooleanRegister = BitField<0, 8>;
using LoopRegister = BitField<8, 8>;
}  // namespace flow2

/// The integer constants that loops take their counts from, in the constant registers from index 0; the boolean
/// constants follow them, one bit each, in the word at `kBooleanConstantWord`.
inline constexpr uint32_t kIntegerConstants = 32;
inline constexpr uint32_t kBooleanConstantWord = 32;
inline constexpr uint32_t kMostLoopRounds = 255;
inline constexpr uint32_t kDeepestLoopNest = 8;
namespace loop_constant {
using Count = BitField<0, 8>;
using Start = BitField<8, 8>;
using Step = BitField<16, 8>;  ///< Signed.
}  // namespace loop_constant

}  // namespace unified
}  // namespace pixel
}  // namespace vek::vorn
