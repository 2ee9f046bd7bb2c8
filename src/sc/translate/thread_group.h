#pragma once

#include "il/program.h"
#include "sc/translate/block_builder.h"
#include "sc/translate/operands.h"

namespace vek::sc {

/// Translates what only programs outside OpenGL write: memory exports and scatter, vertex fetches by index, stores
/// to the local share and the barriers of a thread group.
class ThreadGroupTranslator {
 public:
  ThreadGroupTranslator(InstructionQueue& queue, OperandTranslator& operands, BlockBuilder& blocks,
                        const il::Program& program);

  static bool takes(il::Opcode opcode);
  void translate(const il::Instruction& instruction);
  /// After the last instruction: the threads that share the local share wait for each other before they end.
  void finish();

 private:
  void memoryExport(const il::Instruction& instruction);
  void scatter(const il::Instruction& instruction);
  void vertexFetch(const il::Instruction& instruction);
  void shareStore(const il::Instruction& instruction);
  void barrier();

  IRInst* barrierInstruction();
  /// What a barrier reads: its sense in x, the group's place among the groups that run at once in y, and the
  /// thread's place in its wave in z.
  Value threadIds();
  /// When only one group runs at a time, all of them count on the same barrier register.
  bool oneGroupAtATime() const;

  InstructionQueue& queue_;
  OperandTranslator& operands_;
  BlockBuilder& blocks_;
  FlowGraph& graph_;
  std::optional<Value> threadIds_;
  bool exportedMemory_ = false;
  bool storedToShare_ = false;
  bool sharesOnePlace_;
};

}  // namespace vek::sc
