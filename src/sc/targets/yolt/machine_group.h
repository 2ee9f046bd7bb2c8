#pragma once

#include <optional>
#include <span>
#include <vector>

#include "hw/chip/isa/alu_word.h"
#include "sc/ir/instruction.h"
#include "sc/targets/target_info.h"

/// An issue group in the machine's terms. The scheduler builds one to see whether instructions fit together and the
/// assembler to write them, so the two cannot disagree.
namespace vek::sc {

/// What a relative operand adds to its number.
enum class Relative : uint8_t { None, Address, Loop, Shared, SharedAddress };

struct MachineOperand {
  enum class Kind : uint8_t {
    Inline,  ///< `number` is the select.
    Literal,
    Placeholder,  ///< A literal that is filled in when the program is finished.
    Constant,
    Cached,
    Register,
    Previous,  ///< `number` is the slot.
  };

  Kind kind = Kind::Inline;
  int number = yolt::select::kZero;
  int channel = 0;
  int buffer = 0;
  /// Of a literal, and of a constant that could be one instead.
  std::optional<uint32_t> bits;
  Relative relative = Relative::None;
  bool negate = false;
  bool absolute = false;

  static MachineOperand ofRegister(int reg, int channel) { return {Kind::Register, reg, channel}; }
  static MachineOperand ofBits(uint32_t bits);
  static MachineOperand ofFloat(float value) { return ofBits(std::bit_cast<uint32_t>(value)); }

  bool takesConstantRead() const { return kind >= Kind::Literal && kind <= Kind::Cached; }
  bool operator==(const MachineOperand&) const = default;
};

struct MachineOp {
  /// Its sources and its bank swizzle are filled in by `FitReads`.
  yolt::AluInstruction word;
  std::array<MachineOperand, 3> operands{};
  Relative destRelative = Relative::None;

  static MachineOp move(int reg, int channel, const MachineOperand& value);

  const yolt::AluOpInfo& info() const { return *yolt::Lookup(word.op); }
  std::span<MachineOperand> sources() { return std::span(operands).first(info().sourceCount); }
  std::span<const MachineOperand> sources() const { return std::span(operands).first(info().sourceCount); }
  bool operator==(const MachineOp&) const = default;
};

/// The value that a group's relative operands need in the address register.
struct AddressValue {
  yolt::AluOp load;
  MachineOperand index;

  bool operator==(const AddressValue&) const = default;
};

struct MachineGroup {
  std::array<std::optional<MachineOp>, yolt::kSlotCount> slots;
  std::optional<AddressValue> address;
  /// Set by `FitReads`; a placeholder has no value.
  std::vector<std::optional<uint32_t>> literals;

  /// A group of one operation, in the slot that its opcode and its channel ask for.
  static MachineGroup of(const MachineOp& op);

  bool operator==(const MachineGroup&) const = default;

  template <class Visit>
  void forEachOp(Visit visit) {
    for (unsigned slot = 0; slot < yolt::kSlotCount; ++slot) {
      if (slots[slot]) visit(*slots[slot], slot);
    }
  }
};

/// What source i reads at a position of its swizzle. Before allocation, registers have their `RegisterKey`.
MachineOperand LowerOperand(const IRInst& inst, int i, int position);
/// What the instruction would read at a position of a source if that source were `source`.
MachineOperand LowerOperand(const IRInst& inst, const IROperand& source, int position);

/// Whether the instruction takes several vector slots for one result.
bool IsMultiSlot(const IRInst& inst);
/// Whether one that belongs in a vector slot could run in the scalar slot instead.
bool CanUseScalarSlot(const IRInst& inst);
/// The scalar slot reads at most two operands of an operation from constants, so one of three must be a register.
bool ReadsRegister(const MachineOp& op);

/// Adds an ALU instruction. False, leaving the group unusable, when a slot is taken, the instruction needs another
/// index than the group has, or its word cannot carry one of its modifiers or the constants that its mask writes.
bool AddToGroup(MachineGroup& group, const IRInst& inst, bool inScalarSlot);

/// An operand that stands in for one source of an instruction, to see how the instruction would fit with it.
struct SourceSubstitute {
  int source;
  const IROperand& operand;
};

/// Adds an ALU instruction as if one of its sources read the substitute.
bool AddToGroup(MachineGroup& group, const IRInst& inst, bool inScalarSlot, const SourceSubstitute& substitute);

enum class ReadFit : uint8_t { Fits, TooManyConstants, BankConflict };

/// Settles the group's literals and bank swizzles.
ReadFit FitReads(MachineGroup& group, yolt::ConstantReads constants);

using ConstantWindows = std::array<ConstantLine, 2>;

/// Makes the windows hold all the group's cached constants; they are unusable after a failure.
bool ReserveWindows(const MachineGroup& group, const TargetInfo& machine, ConstantWindows& windows);

}  // namespace vek::sc
