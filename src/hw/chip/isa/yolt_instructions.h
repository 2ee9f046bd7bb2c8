#pragma once

#include <cstdint>
#include <span>

#include "base/bits.h"
#include "base/flags.h"
#include "hw/chip/instruction_info.h"

/// The machine operations of Yolt, made from the rows of yolt_instructions.def: the opcode enumerations of the
/// instruction words and what each operation is.
namespace vek::yolt {

/// The two arrangements of an ALU instruction's second word. Device classes 8 and 10 have the narrow one; they also
/// take angles in turns, shift in any slot and read scratch memory with a fetch.
enum class AluLayout : uint8_t { Wide, Narrow };

/// The arrangement of the instruction word that carries an operation.
enum class WordForm : uint8_t {
  TwoSource,    ///< An ALU word with up to two sources, absolute-value bits and a modifier field.
  ThreeSource,  ///< An ALU word with three sources; its opcode holds the multiplies' output modifier.
  AluClause,    ///< The flow word that starts an ALU clause.
  Control,      ///< Branches, loops, calls and the starts of fetch clauses.
  Export,
  Transfer,  ///< Scratch, ring, stream-out and scatter writes.
  VertexFetch,
  TextureFetch,
  MemoryFetch,  ///< Memory reads and the thread group's shared memory, told apart by a field of their own.
};

/// Where an operation runs.
enum class Unit : uint8_t {
  Any,         ///< Any ALU slot.
  Scalar,      ///< The scalar slot.
  Shift,       ///< Scalar in the wide layout, any slot in the narrow one.
  Reduction,   ///< Takes x, y, z and w together.
  DoublePair,  ///< Takes x and y, or z and w.
  DoubleWide,  ///< A double-precision operation that takes x, y, z and w.
  Sequencer,   ///< The flow section.
  Fetch,       ///< A texture or vertex clause.
};

enum class OpFlag : uint8_t {
  None = 0,
  Kills = 0x1,          ///< Kills the pixels where its result is not zero.
  SetsPredicate = 0x2,  ///< Its result is a predicate counter, true where zero.
  LoadsAddress = 0x4,   ///< Its result is an integer for the address register.
  FixedScale = 0x8,     ///< A three-source operation whose opcode has no room for an output modifier.
  HasTarget = 0x10,     ///< Its address is that of another flow instruction.
};
VEK_FLAGS(OpFlag);

/// Added to the opcode field of a three-source operation to tell it from the two-source one of the same number.
constexpr uint16_t kThreeSourceOp = 0x800;

enum class AluOp : uint16_t {
#define ALU_OP(name, mnemonic, code, word, sources, unit, flags) \
  name = (code) + (WordForm::word == WordForm::ThreeSource ? kThreeSourceOp : 0),
#include "hw/chip/isa/yolt_instructions.def"
};

enum class AluClauseOp : uint8_t {
#define CLAUSE_OP(name, mnemonic, code, word, sources, unit, flags) name = code,
#include "hw/chip/isa/yolt_instructions.def"
};

enum class FlowOp : uint8_t {
#define FLOW_OP(name, mnemonic, code, word, sources, unit, flags) name = code,
#include "hw/chip/isa/yolt_instructions.def"
};

/// One numbering serves texture and vertex clauses.
enum class FetchOp : uint8_t {
#define FETCH_OP(name, mnemonic, code, word, sources, unit, flags) name = code,
#include "hw/chip/isa/yolt_instructions.def"
};

template <class Op>
using OpInfo = InstructionInfo<Op, WordForm, Unit, OpFlag>;
using AluOpInfo = OpInfo<AluOp>;

/// Whether an ALU operation can take only the scalar slot of a group.
constexpr bool ScalarOnly(const AluOpInfo& info, AluLayout layout) {
  return info.unit == Unit::Scalar || (info.unit == Unit::Shift && layout == AluLayout::Wide);
}

/// Null for an opcode that the hardware lacks.
const OpInfo<AluOp>* Lookup(AluOp op);
const OpInfo<AluClauseOp>* Lookup(AluClauseOp op);
const OpInfo<FlowOp>* Lookup(FlowOp op);
const OpInfo<FetchOp>* Lookup(FetchOp op);

/// Every row of one kind, in the order of the table.
template <class Op>
std::span<const OpInfo<Op>> AllOps();

constexpr bool HasThreeSources(AluOp op) { return (ToUnderlying(op) & kThreeSourceOp) != 0; }

}  // namespace vek::yolt
