/*
 * Builds the opcode table from opcodes.def at compile time, with a second table that finds a row
 * by opcode number.
 */
#include "il/opcode.h"

#include <array>

namespace vek::il {
namespace {

constexpr OpcodeInfo kOpcodes[] = {
#define IL_OPCODE(number, name, mnemonic, dests, sources, trailing, kind, sourceType, resultType) \
  {Opcode::name,       mnemonic,         (dests) != 0,         sources,                           \
   Trailing::trailing, OpcodeKind::kind, DataType::sourceType, DataType::resultType},
#include "il/opcodes.def"
#undef IL_OPCODE
};

// Numbers without an opcode stay null.
constexpr auto kByNumber = [] {
  std::array<const OpcodeInfo*, kOpcodeLimit> table{};
  for (const OpcodeInfo& info : kOpcodes) table[static_cast<unsigned>(info.opcode)] = &info;
  return table;
}();

}  // namespace

std::span<const OpcodeInfo> AllOpcodes() { return kOpcodes; }

const OpcodeInfo* FindOpcode(unsigned number) { return number < kOpcodeLimit ? kByNumber[number] : nullptr; }

// Dereferences without a check, so the opcode must have a row. Raw numbers go through FindOpcode.
const OpcodeInfo& Info(Opcode opcode) { return *kByNumber[static_cast<unsigned>(opcode)]; }

}  // namespace vek::il
