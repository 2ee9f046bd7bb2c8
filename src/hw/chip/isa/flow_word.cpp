/*
 * Converts flow instructions to and from two words and finds those that end a program.
 */
#include "hw/chip/isa/flow_word.h"

namespace vek::yolt {

Words<2> PackFlow(const FlowInstruction& instruction) {
  return std::visit([](const auto& word) { return Pack(word); }, instruction);
}

FlowInstruction UnpackFlow(const Words<2>& words) {
  using AluClauseMark = BitField<29, 1, bool>;
  // Tested first, because an ALU clause's shorter opcode field starts at bit 26, not 23.
  if (AluClauseMark::get(words[1])) return Unpack<AluClauseWord>(words);
  const auto control = Unpack<ControlWord>(words);
  const OpInfo<FlowOp>* info = Lookup(control.op);
  if (info && info->word == WordForm::Export) return Unpack<ExportWord>(words);
  if (info && info->word == WordForm::Transfer) return Unpack<MemoryWord>(words);
  return control;
}

bool EndsProgram(const FlowInstruction& instruction) {
  // Repacking reaches the shared end bit whatever the type; in an ALU clause, that bit belongs to
  // lastUnit.
  return !std::holds_alternative<AluClauseWord>(instruction) && Unpack<ControlWord>(PackFlow(instruction)).endOfProgram;
}

}  // namespace vek::yolt
