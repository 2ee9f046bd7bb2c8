/*
 * Turns vertex programs into readable text, one line for each instruction and then one for each
 * flow record. PrintVertexProgram numbers the instructions and calls PrintInstruction, which
 * decodes the operation word first, because its flags decide how the opcode and the third source
 * word are read. The helpers append to one string, and values without a name print with a question
 * mark, so damaged code can still be listed.
 */
#include "hw/chip/vorn/vertex_printer.h"

#include <cstdarg>
#include <cstdio>
#include <iterator>

namespace vek::vorn::vertex {
namespace {

// Cuts a piece at 95 characters, its newline included, so callers add text of open length with +=
// instead.
[[gnu::format(printf, 2, 3)]] void Append(std::string& out, const char* format, ...) {
  char text[96];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  out += text;
}

// The type of the opcode selects the table, since vector and math opcodes share numbers.
template <class Op>
void AppendName(std::string& out, Op op) {
  if (const auto* info = Lookup(op))
    out += info->name;
  else
    Append(out, "OP%u?", unsigned{ToUnderlying(op)});
}

// The field has three bits but only six selects are named; 6 and 7 give a question mark.
char SelectName(Select select) {
  constexpr char kNames[] = "xyzw01??";
  return kNames[static_cast<unsigned>(select) & 7];
}

void AppendSource(std::string& out, uint32_t word) {
  const auto source = Decode<SourceWord>(word);
  constexpr char kBanks[] = "rvcs????";
  const char bank = kBanks[static_cast<unsigned>(source.type) & 7];
  // Address-relative wins when both flags are set.
  if (source.addressRelative)
    Append(out, "%c[a0.%c+%u].", bank, "xyzw"[source.addressComponent], source.registerNumber);
  else if (source.loopRelative)
    Append(out, "%c[aL+%u].", bank, source.registerNumber);
  else
    Append(out, "%c%u.", bank, source.registerNumber);
  // Signs stand before single channels: negates 5 with plain selects prints -xy-zw.
  for (unsigned c = 0; c < 4; ++c) {
    if ((source.negates >> c & 1) != 0) out += '-';
    out += SelectName(source.selects[c]);
  }
}

void AppendDestination(std::string& out, const OperationWord& op) {
  // The words name an output here, but these opcodes write the address register, so the type is
  // ignored.
  const bool mova = !op.math && (op.opcode == static_cast<uint8_t>(VectorOp::MovaFloor) ||
                                 op.opcode == static_cast<uint8_t>(VectorOp::MovaRound));
  // Indexed by DestinationType. The field has four bits, so 6-15 can occur and must miss the
  // table.
  constexpr const char* kTypes[] = {"r", "k", "o", "o", "s", "v"};
  const unsigned type = static_cast<unsigned>(op.destinationType);
  if (mova)
    out += "a0";
  else if (type < std::size(kTypes) && op.destinationIndexed)
    Append(out, "%s[aL+%u]", kTypes[type], op.destinationRegister);
  else if (type < std::size(kTypes))
    Append(out, "%s%u", kTypes[type], op.destinationRegister);
  else
    Append(out, "t%u?%u", type, op.destinationRegister);
  out += '.';
  for (unsigned c = 0; c < 4; ++c)
    if ((op.writeMask >> c & 1) != 0) out += "xyzw"[c];
}

// Both operands read the same register and differ only in select and sign.
void AppendScalar(std::string& out, uint32_t word) {
  const auto scalar = Decode<ScalarWord>(word);
  out += "  + ";
  AppendName(out, scalar.opcode());
  Append(out, " s%u.%c, ", scalar.destinationRegister, "xyzw"[scalar.destinationChannel]);
  const char bank = "rvcs"[static_cast<unsigned>(scalar.type) & 3];
  Append(out, "%s%s%c%u.%c, %s%c%u.%c", scalar.negateFirst ? "-" : "", scalar.absolute ? "|" : "", bank,
         scalar.registerNumber, SelectName(scalar.firstSelect), scalar.negateSecond ? "-" : "", bank,
         scalar.registerNumber, SelectName(scalar.secondSelect));
}

}  // namespace

std::string PrintInstruction(const Instruction& instruction) {
  // Tests the opcode, math and macro bits together, so padding also prints as a filler, while
  // opcode 0 with the macro bit goes on to MULADD2.
  if (instruction.isFiller()) return "FILLER";
  const auto op = Decode<OperationWord>(instruction.operation);
  std::string out;
  if (op.macro && !op.math && op.opcode == 0)
    out += "MULADD2";
  else
    op.math ? AppendName(out, static_cast<MathOp>(op.opcode)) : AppendName(out, static_cast<VectorOp>(op.opcode));
  if (op.math ? op.clampMath : op.clampVector) out += "_SAT";
  out += ' ';
  AppendDestination(out, op);
  // In a packed instruction the third word has the ScalarWord layout and would be misread as a
  // source.
  const unsigned sources = op.packed ? 2 : 3;
  for (unsigned s = 0; s < sources; ++s) {
    out += ", ";
    AppendSource(out, instruction.sources[s]);
  }
  if (op.packed) AppendScalar(out, instruction.sources[2]);
  if (op.predicated) out += op.runsWhereTrue ? "  (where true)" : "  (where false)";
  return out;
}

std::string PrintVertexProgram(std::span<const Instruction> code, std::span<const FlowRecord> flow) {
  std::string out;
  for (size_t i = 0; i < code.size(); ++i) {
    Append(out, "%5zu  ", i);
    out += PrintInstruction(code[i]);
    out += '\n';
  }
  for (size_t i = 0; i < flow.size(); ++i) {
    const FlowRecord& r = flow[i];
    // A loop's end is its last body instruction, but a branch's end is the first one after it,
    // hence end - 1 below. A branch with first 4, elseStart 6 and end 9 prints then 5-6, else 7-8;
    // with elseStart 4 it prints then 5-8.
    if (r.kind == FlowKind::Loop)
      Append(out, "flow %zu: loop on i%u (flag %u), body %u-%u\n", i, r.constant, r.loopFlag, r.first + 1, r.end);
    else if (r.kind == FlowKind::StaticBranch && r.elseStart == r.first)
      Append(out, "flow %zu: branch on b%u, skipped when %u, then %u-%u\n", i, r.constant, r.condition & 0xFF,
             r.first + 1, r.end - 1);
    else if (r.kind == FlowKind::StaticBranch)
      Append(out, "flow %zu: branch on b%u, skipped when %u, then %u-%u, else %u-%u\n", i, r.constant,
             r.condition & 0xFF, r.first + 1, r.elseStart, r.elseStart + 1, r.end - 1);
    else
      Append(out, "flow %zu: kind %u?\n", i, static_cast<unsigned>(r.kind));
  }
  return out;
}

}  // namespace vek::vorn::vertex
