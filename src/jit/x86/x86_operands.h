// The operands of x86 instruction records: registers of each kind, memory operands and conditions, as types that
// generators write and the encoder reads back from one operand word.
#pragma once

#include <cstdint>

#include "base/bits.h"

namespace vek::jit::x86 {

/// How a register operand is sized: a pointer-width register is 64 bits wide in 64-bit code (REX.W), 32 bits
/// otherwise. On a memory operand, pointer width sizes an access that no register operand sizes.
enum class RegKind : uint8_t { Gpr32 = 0, Pointer = 1, Mmx = 2, Xmm = 3 };

/// Where an operand is. Generators ask for the widest displacement form; the encoder narrows it.
enum class AddrClass : uint8_t {
  Base = 0,
  BaseDisp8 = 1,
  BaseDisp32 = 2,
  /// [index * scale + disp32] with no base: the index register is in the register field. Refused in 64-bit code.
  Index2Disp32 = 5,
  Index4Disp32 = 8,
  Index8Disp32 = 11,
  Register = 12,
  /// [disp32]: an absolute address in 32-bit code. Refused in 64-bit code.
  Absolute = 13,
  /// [base + index * 1], [base + index * 1 + disp8], [base + index * 1 + disp32]; then the same for 2, 4 and 8.
  BaseIndex1 = 14,
  BaseIndex2 = 17,
  BaseIndex4 = 20,
  BaseIndex8 = 23,
  None = 26,
};

constexpr bool IsMemoryClass(AddrClass c) { return c != AddrClass::Register && c != AddrClass::None; }
constexpr bool IsIndexOnlyClass(AddrClass c) {
  return c == AddrClass::Index2Disp32 || c == AddrClass::Index4Disp32 || c == AddrClass::Index8Disp32;
}
constexpr bool IsBaseIndexClass(AddrClass c) {
  return static_cast<uint8_t>(c) >= static_cast<uint8_t>(AddrClass::BaseIndex1) && static_cast<uint8_t>(c) <= 25;
}

/// The word that a record carries for one operand: register number (0-7 the classic registers, 8-15 those of
/// 64-bit code), register kind, index register and addressing class.
struct OperandWord {
  using Reg = BitField<0, 4>;
  using Kind = BitField<6, 2, RegKind>;
  using Index = BitField<8, 8>;
  using Class = BitField<16, 8, AddrClass>;
  static constexpr uint32_t kNoIndex = 16;
  static constexpr uint32_t kNone = 0x1A0000;

  uint32_t bits = kNone;

  static constexpr OperandWord Make(AddrClass c, uint32_t reg, RegKind kind, uint32_t index = kNoIndex) {
    return {Reg::encode(reg) | Kind::encode(kind) | Index::encode(index) | Class::encode(c)};
  }
  constexpr uint32_t reg() const { return Reg::get(bits); }
  constexpr RegKind kind() const { return Kind::get(bits); }
  constexpr uint32_t index() const { return Index::get(bits); }
  constexpr AddrClass addrClass() const { return Class::get(bits); }
  constexpr bool none() const { return addrClass() == AddrClass::None; }
  constexpr bool isRegister() const { return addrClass() == AddrClass::Register; }
  constexpr bool isMemory() const { return IsMemoryClass(addrClass()); }
  constexpr bool operator==(const OperandWord&) const = default;
};

/// A 32-bit general register. Numbers 8-15 exist only in 64-bit code.
struct Gpr {
  uint8_t number;
  constexpr bool operator==(const Gpr&) const = default;
};
/// A general register at pointer width: it holds an address or an offset added to one.
struct PtrReg {
  uint8_t number;
  constexpr bool operator==(const PtrReg&) const = default;
};
struct Xmm {
  uint8_t number;
  constexpr bool operator==(const Xmm&) const = default;
};
/// The two-lane set keeps its eight MMX registers also in 64-bit code.
struct Mm {
  uint8_t number;
  constexpr bool operator==(const Mm&) const = default;
};

inline constexpr Gpr eax{0}, ecx{1}, edx{2}, ebx{3}, esp{4}, ebp{5}, esi{6}, edi{7};
inline constexpr Gpr r8d{8}, r9d{9}, r10d{10}, r11d{11};
constexpr PtrReg Ptr(Gpr r) { return {r.number}; }
constexpr Gpr Low32(PtrReg r) { return {r.number}; }

/// A memory operand: [base + index * scale + disp], [index * scale + disp] or [disp]. Data is always addressed from
/// a base register in 64-bit code; the forms without one are for 32-bit code only.
struct Mem {
  static constexpr uint8_t kNoRegister = 0xFF;
  uint8_t base = kNoRegister;
  uint8_t index = kNoRegister;
  uint8_t scale = 1;
  int32_t disp = 0;
  /// The access is pointer-wide where no register operand says how wide it is.
  bool pointerWidth = false;

  constexpr Mem pointerSized() const {
    Mem copy = *this;
    copy.pointerWidth = true;
    return copy;
  }
};

constexpr Mem At(Gpr base, int32_t disp = 0) { return {.base = base.number, .disp = disp}; }
constexpr Mem At(Gpr base, Gpr index, uint8_t scale, int32_t disp = 0) {
  return {.base = base.number, .index = index.number, .scale = scale, .disp = disp};
}
constexpr Mem AtIndex(Gpr index, uint8_t scale, int32_t disp) {
  return {.index = index.number, .scale = scale, .disp = disp};
}
constexpr Mem AtAbsolute(int32_t address) { return {.disp = address}; }

/// Condition codes as the processor numbers them, for Jcc, CMOVcc and SETcc.
enum class Cond : uint8_t {
  Overflow = 0,
  NoOverflow = 1,
  Below = 2,
  AboveOrEqual = 3,
  Equal = 4,
  NotEqual = 5,
  BelowOrEqual = 6,
  Above = 7,
  Sign = 8,
  NoSign = 9,
  Parity = 10,
  NoParity = 11,
  Less = 12,
  GreaterOrEqual = 13,
  LessOrEqual = 14,
  Greater = 15,
};
constexpr Cond Invert(Cond c) { return static_cast<Cond>(static_cast<uint8_t>(c) ^ 1); }

/// One operand of a record: its word and the displacement that goes with it.
struct Operand {
  OperandWord word;
  int32_t disp = 0;

  constexpr Operand() = default;
  constexpr Operand(OperandWord w, int32_t d) : word(w), disp(d) {}
  constexpr Operand(Gpr r) : word(OperandWord::Make(AddrClass::Register, r.number, RegKind::Gpr32)) {}
  constexpr Operand(PtrReg r) : word(OperandWord::Make(AddrClass::Register, r.number, RegKind::Pointer)) {}
  constexpr Operand(Xmm r) : word(OperandWord::Make(AddrClass::Register, r.number, RegKind::Xmm)) {}
  constexpr Operand(Mm r) : word(OperandWord::Make(AddrClass::Register, r.number, RegKind::Mmx)) {}
  constexpr Operand(Mem m) : disp(m.disp) {
    const RegKind kind = m.pointerWidth ? RegKind::Pointer : RegKind::Gpr32;
    if (m.base == Mem::kNoRegister && m.index == Mem::kNoRegister) {
      word = OperandWord::Make(AddrClass::Absolute, 0, kind);
    } else if (m.base == Mem::kNoRegister && m.scale == 1) {
      word = OperandWord::Make(AddrClass::BaseDisp32, m.index, kind);
    } else if (m.base == Mem::kNoRegister) {
      word = OperandWord::Make(ScaledClass(m.scale, AddrClass::Index2Disp32), m.index, kind);
    } else if (m.index == Mem::kNoRegister) {
      word = OperandWord::Make(AddrClass::BaseDisp32, m.base, kind);
    } else {
      word = OperandWord::Make(
          static_cast<AddrClass>(static_cast<uint8_t>(ScaledClass(m.scale, AddrClass::BaseIndex1)) + 2), m.base, kind,
          m.index);
    }
  }

  constexpr bool operator==(const Operand&) const = default;

 private:
  /// The no-base forms start at scale 2, the base-and-index forms at scale 1; both step by three.
  static constexpr AddrClass ScaledClass(uint8_t scale, AddrClass first) {
    const int step = scale == 8 ? 3 : scale == 4 ? 2 : scale == 2 ? 1 : 0;
    const int base = first == AddrClass::Index2Disp32 ? step - 1 : step;
    return static_cast<AddrClass>(static_cast<uint8_t>(first) + 3 * base);
  }
};

inline constexpr Operand kNoOperand{};

}  // namespace vek::jit::x86
