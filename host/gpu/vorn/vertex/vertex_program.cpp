/*
 * Turns raw vertex instructions and flow records into a program that the core can run, or gives a
 * reason why it cannot. Each instruction becomes one step at the same index, and the flow records,
 * which name instructions by index, become a tree of runs, loops and branches over those steps.
 * Checks happen here so that the core can index registers directly; what depends on an address or
 * on the loop counter is left to the run. A refusal at any depth is thrown as a DecodeFault and
 * turned into the returned fault text by VertexProgram::Decode.
 */
#include "gpu/vorn/vertex/vertex_program.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace vek::gpu::vorn {

namespace {

using vertex::DestinationType;
using vertex::MathOp;
using vertex::SourceType;
using vertex::VectorOp;

// Owns its text, because the buffer that Refuse formats into is gone once the exception leaves it.
struct DecodeFault {
  std::string reason;
};

// Does not return, so the code after a call may rely on the condition that was tested. Text beyond
// 159 characters is cut off. The format attribute lets the compiler check the arguments against
// the format string.
[[noreturn, gnu::format(printf, 1, 2)]] void Refuse(const char* format, ...) {
  char line[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  throw DecodeFault{line};
}

// The code comes straight from the instruction and may match no enumerator; the switch behind this
// gives false for such a value.
bool IsVectorOp(uint8_t code) { return RunsVectorOp(static_cast<VectorOp>(code)); }
bool IsMathOp(uint8_t code) { return RunsMathOp(static_cast<MathOp>(code)); }

// Relies on the order of the opcodes: the vector pushes lie side by side, and the math operations
// from PredSetE upward are all taken as predicate operations. A new math opcode above PredSetE
// would count as one too.
bool IsPredicateOp(bool math, uint8_t code) {
  return math ? code >= static_cast<uint8_t>(MathOp::PredSetE)
              : code >= static_cast<uint8_t>(VectorOp::PredSetEPush) &&
                    code <= static_cast<uint8_t>(VectorOp::PredSetNePush);
}

// Takes a vector opcode. Vector and math operations are numbered separately, so the caller must
// first rule out a math operation.
bool IsMova(uint8_t code) {
  return code == static_cast<uint8_t>(VectorOp::MovaFloor) || code == static_cast<uint8_t>(VectorOp::MovaRound);
}

// An unknown type has 0 registers, so a check of a number against this refuses them all.
constexpr unsigned RegistersOf(SourceType type) {
  switch (type) {
    case SourceType::Temporary: return vertex::kTemporaries;
    case SourceType::Input: return kVertexInputs;
    case SourceType::Constant: return vertex::kFloatConstants;
    case SourceType::SecondBank: return vertex::kSecondBankRegisters;
  }
  return 0;
}

// The core uses a select as a channel number or as an index into its table of constants, without a
// check, so values above One must end here.
uint8_t CheckedSelect(vertex::Select select) {
  if (static_cast<uint8_t>(select) > static_cast<uint8_t>(vertex::Select::One))
    Refuse("a source has the select %u, which has no meaning", static_cast<unsigned>(select));
  return static_cast<uint8_t>(select);
}

// Decodes one source word and refuses combinations that the core's read does not handle. The type
// is checked first, since the later tests and the bank sizes depend on it.
VertexOperand DecodeSource(uint32_t word) {
  const auto fields = vertex::Decode<vertex::SourceWord>(word);
  if (static_cast<uint8_t>(fields.type) > static_cast<uint8_t>(SourceType::SecondBank))
    Refuse("a source word 0x%08X has the register type %u", word, static_cast<unsigned>(fields.type));
  if ((word & 8) != 0) Refuse("a source word 0x%08X sets bit 3", word);
  if (fields.addressRelative && fields.type != SourceType::Constant)
    Refuse("a source word 0x%08X adds the address register to a register that is not a constant", word);
  // The core adds the loop counter to constants and inputs alone, where it checks the sum. The
  // other banks are indexed unchecked, so an index must not reach them.
  if (fields.loopRelative && fields.type != SourceType::Constant && fields.type != SourceType::Input)
    Refuse("a source word 0x%08X adds the loop counter to a temporary", word);
  // The core's read takes the address offset or the loop counter, not their sum, so a word that
  // asks for both is refused.
  if (fields.addressRelative && fields.loopRelative) Refuse("a source word 0x%08X adds two indices", word);
  const bool relative = fields.addressRelative || fields.loopRelative;
  // A relative number is just a base, and its final index is known only while the program runs.
  // The core checks it then and reads zero when it is out of range, so the test here is for plain
  // numbers.
  if (!relative && fields.registerNumber >= RegistersOf(fields.type))
    Refuse("a source word 0x%08X reads register %u of a bank of %u", word, fields.registerNumber,
           RegistersOf(fields.type));
  VertexOperand operand{.type = fields.type,
                        .number = fields.registerNumber,
                        .addressRelative = fields.addressRelative,
                        .addressComponent = fields.addressComponent,
                        .loopRelative = fields.loopRelative,
                        .negates = fields.negates};
  for (unsigned c = 0; c < 4; ++c) operand.selects[c] = CheckedSelect(fields.selects[c]);
  return operand;
}

// Picks the bank that a result goes to and checks the register number where it is fixed. The word
// is passed along for the fault texts.
VertexDestination DecodeDestination(const vertex::OperationWord& op, uint32_t word, bool clamp) {
  VertexDestination destination{.number = op.destinationRegister, .mask = op.writeMask, .clamp = clamp};
  // Shared by the banks that have a fixed size and take no index. The target is set last, after
  // both checks have passed.
  const auto limited = [&](VertexTarget target, unsigned registers) {
    if (op.destinationIndexed) Refuse("the instruction 0x%08X indexes a destination that is not an output", word);
    if (op.destinationRegister >= registers)
      Refuse("the instruction 0x%08X writes register %u of a bank of %u", word, op.destinationRegister, registers);
    destination.target = target;
  };
  switch (op.destinationType) {
    case DestinationType::Temporary: limited(VertexTarget::Temporary, vertex::kTemporaries); break;
    case DestinationType::SecondBank: limited(VertexTarget::SecondBank, vertex::kSecondBankRegisters); break;
    case DestinationType::Input: limited(VertexTarget::Input, kVertexInputs); break;
    // The result goes nowhere, so the register number has no meaning and is not checked.
    case DestinationType::KillResult: destination.target = VertexTarget::Nothing; break;
    case DestinationType::Output:
    case DestinationType::OutputAlternate:
      destination.target = VertexTarget::Output;
      destination.loopIndexed = op.destinationIndexed;
      // An indexed output is checked by the core on each write, where an index out of range drops
      // the write. A fixed one can be refused now.
      if (!op.destinationIndexed && op.destinationRegister >= kVertexOutputs)
        Refuse("the instruction 0x%08X writes output %u of %u", word, op.destinationRegister, kVertexOutputs);
      break;
    default:
      Refuse("the instruction 0x%08X has the destination type %u", word, static_cast<unsigned>(op.destinationType));
  }
  return destination;
}

/// A packed scalar operation reads one register through its two selects.
PackedScalar DecodePacked(uint32_t word, bool clamp) {
  const auto fields = vertex::Decode<vertex::ScalarWord>(word);
  if ((word & 0xE0000010) != 0) Refuse("a packed scalar word 0x%08X sets bits that mean nothing", word);
  const MathOp op = fields.opcode();
  // The packed half yields one scalar for one channel and leaves the predicate alone, so
  // operations that give a vector or set the predicate cannot go there.
  if (!IsMathOp(static_cast<uint8_t>(op)) || op == MathOp::Lit || op == MathOp::ExpPart || op == MathOp::LogPart ||
      IsPredicateOp(true, static_cast<uint8_t>(op)))
    Refuse("a packed scalar word 0x%08X has the math opcode %u, which it cannot pack", word, static_cast<unsigned>(op));
  if (fields.registerNumber >= RegistersOf(fields.type))
    Refuse("a packed scalar word 0x%08X reads register %u of a bank of %u", word, fields.registerNumber,
           RegistersOf(fields.type));
  VertexOperand first{.type = fields.type, .number = fields.registerNumber, .absolute = fields.absolute};
  VertexOperand second{.type = fields.type, .number = fields.registerNumber};
  // The core reads channel 0 of a packed operand; with all four selects alike, the result does not
  // depend on which channel is read.
  first.selects.fill(CheckedSelect(fields.firstSelect));
  second.selects.fill(CheckedSelect(fields.secondSelect));
  // Fifteen sets the negate bit of all four channels, to match the selects.
  first.negates = fields.negateFirst ? 15 : 0;
  second.negates = fields.negateSecond ? 15 : 0;
  // The destination channel becomes a mask with one bit: channel 2 gives 0b0100. The core finds
  // the channel again from the position of that bit.
  return {op, first, second,
          VertexDestination{.target = VertexTarget::SecondBank,
                            .number = fields.destinationRegister,
                            .mask = static_cast<uint8_t>(1u << fields.destinationChannel),
                            .clamp = clamp}};
}

// Decodes one instruction. The opcode is settled first, because the predicate test, the source
// count and the kind of destination all depend on it.
VertexStep DecodeStep(const vertex::Instruction& instruction, const VertexUnitTraits& traits) {
  const uint32_t word = instruction.operation;
  const auto op = vertex::Decode<vertex::OperationWord>(word);
  VertexStep step;
  // The empty step still takes its place in the list, which keeps step numbers equal to the
  // instruction numbers that flow records use.
  if (instruction.isFiller()) return step;  // Its other bits carry no meaning.
  if ((word & 0xE0000000) != 0) Refuse("the instruction 0x%08X sets bits 29-31", word);
  step.math = op.math;
  step.opcode = op.opcode;
  // The macro form is a multiply-add under opcode 0. It is stored as MulAdd, so the core runs it
  // like any other, and the flag serves for the check of its sources at the end.
  if (op.macro) {
    if (op.math || op.opcode != 0)
      Refuse("the instruction 0x%08X gives the macro bit to opcode %u, which has no two-cycle form", word, op.opcode);
    step.twoCycleMulAdd = true;
    step.opcode = static_cast<uint8_t>(VectorOp::MulAdd);
  } else if (op.math ? !IsMathOp(op.opcode) : !IsVectorOp(op.opcode)) {
    Refuse("the instruction 0x%08X has the %s opcode %u, which the unit does not know", word,
           op.math ? "math" : "vector", op.opcode);
  }
  // A predicate operation counts as a use of the predicate even when it is not itself predicated,
  // so a chip without one refuses both.
  if (!traits.predication && (op.predicated || op.runsWhereTrue || IsPredicateOp(op.math, step.opcode)))
    Refuse("the instruction 0x%08X needs the predicate, which this chip lacks", word);
  if (op.runsWhereTrue && !op.predicated) Refuse("the instruction 0x%08X sets bit 27 without bit 26", word);
  // Bit 27 chooses the side of the predicate and bit 26 turns predication on, so the first is
  // looked at only when the second is set.
  step.predication = !op.predicated     ? Predication::Always
                     : op.runsWhereTrue ? Predication::WhereTrue
                                        : Predication::WhereFalse;

  // With a packed operation the third word holds a scalar operation in another layout, so it must
  // not be decoded as a source. The other words are checked even when the opcode does not use
  // them.
  for (unsigned s = 0; s < 3; ++s)
    if (s < 2 || !op.packed) step.sources[s] = DecodeSource(instruction.sources[s]);
  if (op.packed) {
    if (op.math) Refuse("the instruction 0x%08X packs a scalar operation beside a math operation", word);
    // An operation with three sources needs the word that the packed half would take. The macro
    // form is caught here as well, since its opcode is already MulAdd.
    if (SourceCount(step) > 2) Refuse("the instruction 0x%08X packs a scalar operation into its third source", word);
    step.packed = DecodePacked(instruction.sources[2], op.clampMath);
  }
  // An address move has its own target, and its mask picks address components. Its register number
  // and destination type are not used, so they are not checked.
  if (!op.math && IsMova(step.opcode)) {
    step.destination = {.target = VertexTarget::Address, .mask = op.writeMask};
  } else {
    step.destination = DecodeDestination(op, word, op.math ? op.clampMath : op.clampVector);
  }
  // Runs after the sources are decoded, as it needs their types. All three must be temporaries,
  // though an ordinary MulAdd may read any bank.
  if (step.twoCycleMulAdd) {
    for (const VertexOperand& source : step.sources)
      if (source.type != SourceType::Temporary)
        Refuse("the two-cycle multiply-add 0x%08X reads a register that is not a temporary", word);
  }
  return step;
}

/// A record's instructions, as a half-open range, and the boundary between the two parts of a branch.
struct Construct {
  // Points into the caller's records, which must outlive the construct. The order is the record's
  // index, used in fault texts and to settle ties in the sort.
  const vertex::FlowRecord* record;
  uint32_t begin, split, end;
  size_t order;
};

// Turns the fields of a record into half-open ranges and checks them against the program's length,
// so that Arrange has only the nesting left to check.
Construct Bounds(const vertex::FlowRecord& record, size_t order, uint32_t count) {
  // The record names the instruction before the body, so the body starts one later.
  const uint32_t begin = record.first + 1;
  Construct construct{&record, begin, 0, 0, order};
  if (record.kind == vertex::FlowKind::Loop) {
    // A loop names its last instruction, so one is added: first 4 and end 9 give the range 5 to
    // 10. There is no second part, and the split lies at the end.
    construct.end = construct.split = record.end + 1;
    if (record.end < begin)
      Refuse("flow record %zu ends its loop at %u, before its body at %u", order, record.end, begin);
  } else if (record.kind == vertex::FlowKind::StaticBranch) {
    construct.end = record.end;
    // An else start equal to the first instruction means that there is no else, and the split
    // moves to the end. Otherwise it names the last instruction of the then part: first 4, else
    // start 7 and end 11 give the then part 5 to 8 and the else part 8 to 11, each without its
    // upper bound.
    construct.split = record.elseStart == record.first ? record.end : record.elseStart + 1;
    if (construct.split < begin || construct.end < construct.split)
      Refuse("flow record %zu has the then part %u-%u and the end %u out of order", order, begin, record.elseStart,
             record.end);
  } else {
    Refuse("flow record %zu has the kind %u", order, static_cast<unsigned>(record.kind));
  }
  // The core indexes the steps with these bounds unchecked. An end equal to the count is allowed
  // because the range does not include it.
  if (record.first >= count || construct.end > count)
    Refuse("flow record %zu reaches instruction %u of a program of %u", order, std::max(construct.end, begin), count);
  if (record.constant >= vertex::kLoopConstants)
    Refuse("flow record %zu tests constant %u of %u", order, record.constant, vertex::kLoopConstants);
  return construct;
}

/// Turns the instructions from `begin` to `end` into nodes. The constructs that start there are taken in order; each
/// must lie inside the range and after the ones before it.
std::vector<FlowNode> Arrange(uint32_t begin, uint32_t end, std::span<const Construct> sorted, size_t& next) {
  std::vector<FlowNode> nodes;
  uint32_t at = begin;
  // The position in the sorted list is shared by all levels of the recursion, so a nested call
  // uses up the constructs inside its range and this loop goes on with the one after them.
  while (next < sorted.size() && sorted[next].begin < end) {
    const Construct& construct = sorted[next++];
    // A start before the current position would run into the construct just finished, and an end
    // past the range would stick out of the enclosing one. Neither can be put in a tree.
    if (construct.begin < at || construct.end > end)
      Refuse("flow record %zu (instructions %u-%u) overlaps another", construct.order, construct.begin, construct.end);
    // Instructions between constructs become a run of their own. For a loop from 5 to 10 in a
    // program of 12, the result is the run 0 to 5, the loop, and the run 10 to 12.
    if (construct.begin > at) nodes.push_back({.kind = FlowNode::Kind::Run, .begin = at, .end = construct.begin});
    FlowNode node{.constant = construct.record->constant};
    if (construct.record->kind == vertex::FlowKind::Loop) {
      node.kind = FlowNode::Kind::Loop;
      node.body = Arrange(construct.begin, construct.end, sorted, next);
    } else {
      node.kind = FlowNode::Kind::Branch;
      // Any bit set in the low byte of the condition makes the branch skip its body when the
      // boolean constant is true; the higher bits are ignored.
      node.skipWhen = (construct.record->condition & 0xFF) != 0;
      // The then part must be arranged first: its constructs come earlier in the sorted list, and
      // the else part picks up where it stopped.
      node.body = Arrange(construct.begin, construct.split, sorted, next);
      node.otherwise = Arrange(construct.split, construct.end, sorted, next);
    }
    nodes.push_back(std::move(node));
    at = construct.end;
  }
  if (at < end) nodes.push_back({.kind = FlowNode::Kind::Run, .begin = at, .end = end});
  return nodes;
}

std::vector<FlowNode> ArrangeFlow(std::span<const vertex::FlowRecord> records, uint32_t count) {
  std::vector<Construct> sorted;
  // The bounds of all records are checked before sorting, so a fault about bounds names the first
  // bad record in the caller's order.
  for (size_t i = 0; i < records.size(); ++i) sorted.push_back(Bounds(records[i], i, count));
  // Outer constructs first: those that start earlier, then the longer, then the one that was made first.
  std::ranges::sort(sorted, [](const Construct& a, const Construct& b) {
    if (a.begin != b.begin) return a.begin < b.begin;
    // The longer of two constructs with the same start must come first, or the shorter would be
    // placed as its neighbour and the longer refused as an overlap. With equal ranges, the earlier
    // record becomes the outer one.
    if (a.end != b.end) return a.end > b.end;
    return a.order < b.order;
  });
  size_t next = 0;
  return Arrange(0, count, sorted, next);
}

}  // namespace

// Lists the opcodes one by one, with no default, so compilers can warn about an enumerator that is
// missing. A new opcode also needs a case in VectorValue, and one in SourceCount unless it takes
// two sources.
bool RunsVectorOp(vertex::VectorOp op) {
  switch (op) {
    case VectorOp::Nop:
    case VectorOp::Dot4:
    case VectorOp::Mul:
    case VectorOp::Add:
    case VectorOp::MulAdd:
    case VectorOp::Dst:
    case VectorOp::Fract:
    case VectorOp::Max:
    case VectorOp::Min:
    case VectorOp::SetGe:
    case VectorOp::SetLt:
    case VectorOp::MovaFloor:
    case VectorOp::MovaRound:
    case VectorOp::PredSetEPush:
    case VectorOp::PredSetGtPush:
    case VectorOp::PredSetGePush:
    case VectorOp::PredSetNePush:
    case VectorOp::CmovEq:
    case VectorOp::CmovGt:
    case VectorOp::CmovGe:
    case VectorOp::CmovNe:
    case VectorOp::CndE:
    case VectorOp::CndGt:
    case VectorOp::CndGe:
    case VectorOp::SetE:
    case VectorOp::SetNe: return true;
  }
  return false;
}

// The same kind of list for the math operations. A new one needs a case in MathValue, and one in
// SourceCount unless it takes a single source.
bool RunsMathOp(vertex::MathOp op) {
  switch (op) {
    case MathOp::ExpPart:
    case MathOp::LogPart:
    case MathOp::ExpE:
    case MathOp::Lit:
    case MathOp::Pow:
    case MathOp::Recip:
    case MathOp::RecipFixed:
    case MathOp::RecipSqrt:
    case MathOp::RecipSqrtFixed:
    case MathOp::Mul:
    case MathOp::Exp:
    case MathOp::Log:
    case MathOp::Sin:
    case MathOp::Cos:
    case MathOp::PredSetE:
    case MathOp::PredSetGt:
    case MathOp::PredSetGe:
    case MathOp::PredSetNe:
    case MathOp::PredSetClear:
    case MathOp::PredSetInvert:
    case MathOp::PredSetPop:
    case MathOp::PredSetRestore: return true;
  }
  return false;
}

// Used both in decoding, to see whether a packed operation has room, and by the core, to know how
// many operands to read. A count that is too low would let the arithmetic use stale scratch rows.
unsigned SourceCount(const VertexStep& step) {
  if (step.math) {
    switch (static_cast<MathOp>(step.opcode)) {
      case MathOp::Lit: return 3;
      case MathOp::Pow:
      case MathOp::Mul: return 2;
      case MathOp::PredSetClear: return 0;
      default: return 1;
    }
  }
  switch (static_cast<VectorOp>(step.opcode)) {
    case VectorOp::Nop: return 0;
    case VectorOp::Fract:
    case VectorOp::MovaFloor:
    case VectorOp::MovaRound: return 1;
    case VectorOp::MulAdd:
    case VectorOp::CndE:
    case VectorOp::CndGt:
    case VectorOp::CndGe: return 3;
    // Includes the conditional moves: the value that they keep comes from the destination and is
    // not a source.
    default: return 2;
  }
}

// The fault text is written only on failure. The result owns its steps and nodes, so the code and
// the records may go away afterwards.
std::optional<VertexProgram> VertexProgram::Decode(std::span<const vertex::Instruction> code,
                                                   std::span<const vertex::FlowRecord> records,
                                                   const VertexUnitTraits& traits, std::string& fault) {
  try {
    if (code.empty()) Refuse("the program has no instructions");
    // Checked before anything is reserved or decoded, so an oversized program is refused without
    // that work.
    if (code.size() > traits.maxInstructions)
      Refuse("the program has %zu instructions, more than the unit's %u", code.size(), traits.maxInstructions);
    if (records.size() > vertex::kFlowBlockRecords)
      Refuse("the program has %zu flow records, more than the unit's %u", records.size(), vertex::kFlowBlockRecords);
    VertexProgram program;
    program.steps.reserve(code.size());
    for (size_t i = 0; i < code.size(); ++i) {
      try {
        program.steps.push_back(DecodeStep(code[i], traits));
      } catch (DecodeFault& at) {
        // DecodeStep does not know its position, so the index is added here. The exception is
        // caught by reference, and the bare throw passes on the same object with the longer text.
        at.reason = "instruction " + std::to_string(i) + ": " + at.reason;
        throw;
      }
    }
    // The count is that of the steps, fillers included, so the tree's ranges fit the list exactly.
    program.flow = ArrangeFlow(records, static_cast<uint32_t>(code.size()));
    return program;
  } catch (const DecodeFault& refused) {
    fault = refused.reason;
    return std::nullopt;
  }
}

}  // namespace vek::gpu::vorn
