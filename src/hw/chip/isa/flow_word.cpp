#include "hw/chip/isa/flow_word.h"

namespace vek::yolt {

Words<2> PackFlow(const FlowInstruction& instruction) {
  return std::visit([](const auto& word) { return Pack(word); }, instruction);
}

FlowInstruction UnpackFlow(const Words<2>& words) {
  using AluClauseMark = BitField<29, 1, bool>;
  if (AluClauseMark::get(words[1])) return Unpack<AluClauseWord>(words);
  const auto control = Unpack<ControlWord>(words);
  if (control.op == FlowOp::Export || control.op == FlowOp::LastExport) return Unpack<ExportWord>(words);
  if (control.op >= FlowOp::StreamOut0) return Unpack<MemoryWord>(words);
  return control;
}

bool EndsProgram(const FlowInstruction& instruction) {
  return !std::holds_alternative<AluClauseWord>(instruction) && Unpack<ControlWord>(PackFlow(instruction)).endOfProgram;
}

}  // namespace vek::yolt
