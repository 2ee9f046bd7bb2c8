#pragma once

#include <optional>
#include <span>

#include "hw/chip/isa/packing.h"
#include "hw/chip/isa/yolt_instructions.h"

namespace vek::yolt {

constexpr AluLayout AluLayoutOfClass(int deviceClass) {
  return deviceClass == 8 || deviceClass == 10 ? AluLayout::Narrow : AluLayout::Wide;
}

/// The three-source word has no modifier field: the multiplies own four opcodes each, the selects only one.
inline bool TakesOutputModifier(AluOp op) {
  const AluOpInfo* info = Lookup(op);
  return !HasThreeSources(op) || (info && !info->has(OpFlag::FixedScale));
}

/// The values of a source's nine-bit select.
namespace select {
constexpr uint16_t kRegisterCount = 128;
constexpr uint16_t kCacheBank0 = 128;
constexpr uint16_t kCacheBankSize = 32;
constexpr uint16_t kCacheEnd = kCacheBank0 + 2 * kCacheBankSize;
constexpr uint16_t kZero = 248;
constexpr uint16_t kOne = 249;
constexpr uint16_t kIntegerOne = 250;
constexpr uint16_t kIntegerMinusOne = 251;
constexpr uint16_t kHalf = 252;
constexpr uint16_t kLiteral = 253;
constexpr uint16_t kPreviousVector = 254;
constexpr uint16_t kPreviousScalar = 255;
constexpr uint16_t kConstantFile = 256;
}  // namespace select

/// What a relative operand adds to its register or constant number.
enum class IndexMode : uint8_t { AddressX, AddressY, AddressZ, AddressW, Loop, Global, GlobalAddressX };

enum class PredicateSelect : uint8_t { Always = 0, Reserved = 1, WhereFalse = 2, WhereTrue = 3 };
enum class OutputModifier : uint8_t { None, Times2, Times4, Half };

struct AluSource {
  uint16_t select = select::kZero;
  uint8_t channel = 0;
  bool negate = false;
  bool absolute = false;  ///< Two-source operations only.
  bool relative = false;

  constexpr bool isRegister() const { return select < select::kRegisterCount; }
  constexpr bool isCached() const { return select >= select::kCacheBank0 && select < select::kCacheEnd; }
  constexpr bool isConstant() const { return isCached() || select >= select::kConstantFile; }
  constexpr bool isPrevious() const { return select == select::kPreviousVector || select == select::kPreviousScalar; }
  constexpr bool operator==(const AluSource&) const = default;
};

struct AluInstruction {
  AluOp op = AluOp::Nop;
  uint8_t destRegister = 0;
  uint8_t destChannel = 0;
  std::array<AluSource, 3> sources{};
  bool write = false;  ///< A three-source operation always writes.
  bool destRelative = false;
  bool clamp = false;
  OutputModifier outputModifier = OutputModifier::None;
  IndexMode indexMode = IndexMode::AddressX;
  PredicateSelect predicate = PredicateSelect::Always;
  bool updateExecuteMask = false;
  bool updatePredicate = false;
  uint8_t bankSwizzle = 0;
  bool last = false;  ///< Ends its group.

  constexpr bool operator==(const AluInstruction&) const = default;
};

Words<2> PackAlu(const AluInstruction& instruction, AluLayout layout);
AluInstruction UnpackAlu(const Words<2>& words, AluLayout layout);

constexpr unsigned kScalarSlot = 4;
constexpr unsigned kSlotCount = 5;
constexpr unsigned kMaxGroupLiterals = 4;
constexpr unsigned kMaxGroupConstants = 4;

/// What limits the constants of one group: four components, or on device class 10 two halves of registers, each
/// holding x and y or z and w.
enum class ConstantReads : uint8_t { FourComponents, TwoHalves };

constexpr ConstantReads ConstantReadsOfClass(int deviceClass) {
  return deviceClass == 10 ? ConstantReads::TwoHalves : ConstantReads::FourComponents;
}

/// The instructions that issue together, by slot: x, y, z, w and scalar.
struct AluGroup {
  std::array<std::optional<AluInstruction>, kSlotCount> slots;
  std::array<uint32_t, kMaxGroupLiterals> literals{};
  unsigned units = 0;  ///< Its length in the program, literal pairs included.
};

/// Reads the group that `words` starts with. Nothing when it is cut short, has an unknown opcode or overfills a slot.
std::optional<AluGroup> ReadAluGroup(std::span<const uint32_t> words, AluLayout layout);

/// Each channel of the register file is a bank that delivers one register per cycle. A slot's bank swizzle picks
/// the row that says in which of the group's three cycles each of its sources is read.
constexpr uint8_t kVectorReadCycles[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
constexpr uint8_t kScalarReadCycles[4][3] = {{2, 1, 0}, {1, 2, 2}, {2, 1, 2}, {2, 2, 1}};

}  // namespace vek::yolt
