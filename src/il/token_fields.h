#pragma once

// The bit layout of the tokens, known only to the decoder and the encoder.

#include "base/bits.h"
#include "il/program.h"

namespace vek::il::layout {

struct Field {
  unsigned first;
  unsigned width = 1;

  constexpr Token mask() const { return LowMask(width) << first; }
  template <class T = unsigned>
  constexpr T get(Token token) const {
    return static_cast<T>((token & mask()) >> first);
  }
  template <class T>
  constexpr Token operator()(T value) const {
    return static_cast<Token>(value) << first & mask();
  }
};

inline constexpr Token kLanguage = 1;
inline constexpr Token kVersion = 0x200;
inline constexpr Field kStage{16, 8};

// The first token of an instruction.
inline constexpr Field kOpcode{0, 16}, kControl{16, 14}, kWideControl{16, 16};
inline constexpr Field kSecondExtension{30}, kExtension{31};

// The first token of an operand.
inline constexpr Field kNumber{0, 16}, kType{16, 6}, kHasModifier{22}, kAddressing{23, 2};
inline constexpr Field kHasSecondNumber{25}, kHasElement{26}, kRegisterReserved{27, 5};
enum Addressing : unsigned { kDirect, kByRelativeToken, kByOperand };

// The relative token.
inline constexpr Field kLoopCounter{16}, kIndexComponent{17, 3}, kRelativeReserved{20, 12};

// The modifier token of a destination.
constexpr Field ModeOf(unsigned c) { return {2 * c, 2}; }
inline constexpr Field kSaturate{8}, kShift{9, 4}, kDestReserved{13, 19};

// The modifier token of a source.
constexpr Field SelectOf(unsigned c) { return {4 * c, 3}; }
constexpr Field NegateOf(unsigned c) { return {4 * c + 3}; }
inline constexpr Field kInvert{16}, kBias{17}, kDoubled{18}, kSign{19}, kAbsolute{20}, kDivide{21, 3};
inline constexpr Field kClamp{24}, kSourceReserved{25, 7};

inline constexpr Field kCount{0, 16};

/// The one opcode whose two top bits are part of the control field and announce nothing.
constexpr bool HasWideControl(Opcode opcode) { return opcode == Opcode::DclResourceFormat; }

/// A `dclcb` with an extension token carries the buffer's words in place of an operand.
constexpr bool HasInlineBuffer(const Instruction& instruction) {
  return instruction.opcode == Opcode::DclConstBuffer && instruction.extension;
}

}  // namespace vek::il::layout
