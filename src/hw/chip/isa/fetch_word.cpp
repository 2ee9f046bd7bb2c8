/*
 * Converts fetch instructions to and from four words, choosing the format to unpack by the opcode
 * and then by the memory operation.
 */
#include "hw/chip/isa/fetch_word.h"

namespace vek::yolt {

Words<4> PackFetch(const FetchInstruction& instruction) {
  return std::visit([](const auto& word) { return Pack(word); }, instruction);
}

FetchInstruction UnpackFetch(const Words<4>& words) {
  // Any format would do for this first look, as all keep the opcode in the same bits.
  const auto read = Unpack<MemoryRead>(words);
  const OpInfo<FetchOp>* info = Lookup(read.op);
  const WordForm word = info ? info->word : WordForm::TextureFetch;
  if (word == WordForm::VertexFetch) return Unpack<VertexFetch>(words);
  // Opcodes without a row also end up here.
  if (word != WordForm::MemoryFetch) return Unpack<TextureFetch>(words);
  if (read.memoryOp >= MemoryOp::WriteShareIndexed) return Unpack<ShareAccess>(words);
  return read;
}

}  // namespace vek::yolt
