#pragma once

#include <cstdint>
#include <vector>

#include "sc/compile_request.h"
#include "sc/ir/regions.h"

namespace vek::sc {

class CompilerContext;

struct EmitStatistics {
  int insertedCopies = 0;
  int scratchRegisterUses = 0;
  int skippedMoves = 0;
};

/// What the emission driver and an assembler share while one program is written.
struct EmitContext {
  CompilerContext& context;
  FlowGraph& graph;
  EmitStatistics statistics = {};
  /// The jumps of the open static ifs, for their footers to complete.
  std::vector<int> staticBranches = {};
  /// Taken by `FixGroupPartialWrites` when it first needs one.
  int scratchRegister = -1;
};

/// Turns the scheduled and allocated graph into a target's output. The driver calls `beginCode`,
/// `emitBlock` for each block in list order, `endProgram` and `writeProgram`.
class ShaderAssembler {
 public:
  explicit ShaderAssembler(EmitContext& emit) : emit_(emit) {}
  virtual ~ShaderAssembler() = default;

  virtual void beginCode() = 0;
  /// Hands the block to the operation for its kind.
  virtual void emitBlock(IRBlock& block);
  /// Offered each if that only breaks or continues; true when the whole of it was emitted.
  virtual bool emitIfAsSelect(IfHeaderBlock& /*header*/, JumpBlock& /*jump*/) { return false; }
  /// Called in front of the first block of the second arm.
  virtual void emitElse(IfHeaderBlock& header) = 0;
  virtual void endProgram() = 0;
  virtual bool isProgramTooLong() const { return false; }
  virtual void writeProgram(ShaderCompileOutput& output) = 0;

 protected:
  virtual void emitInstructionList(IRBlock& block) = 0;
  virtual void emitIfHeader(IfHeaderBlock& header) = 0;
  virtual void emitIfFooter(IfFooterBlock& footer) = 0;
  /// The static forms. The header's default writes its instructions and a static branch; the
  /// footer's instructions follow `emitIfFooterS`.
  virtual void emitIfHeaderS(IfHeaderBlock& header);
  virtual void emitIfFooterS(IfFooterBlock& footer) = 0;
  /// Skips the first arm when the boolean constant equals `skipWhen`; returns what the footer needs to complete it.
  virtual int emitStaticBranch(bool skipWhen, int constant) = 0;
  virtual void emitLoopHeader(LoopHeaderBlock& header) = 0;
  virtual void emitLoopFooter(LoopFooterBlock& footer) = 0;
  virtual void emitPostLoopFooter(PostLoopFooterBlock& footer) = 0;
  virtual void emitBreak(JumpBlock& jump) = 0;
  virtual void emitContinue(JumpBlock& jump) = 0;
  virtual void emitBarrier(BarrierBlock&) {}

  /// Hands the instruction to the operation for its category; pseudo-instructions have none.
  void dispatch(IRInst& inst);
  virtual void emitAlu(IRInst& inst) = 0;
  virtual void emitMove(IRInst& inst) { emitAlu(inst); }
  virtual void emitAddressLoad(IRInst& inst) { emitAlu(inst); }
  virtual void emitVectorKill(IRInst& inst) { emitAlu(inst); }
  virtual void emitExport(IRInst& inst) = 0;
  virtual void emitRingExport(IRInst&) {}
  virtual void emitTexture(IRInst& inst) = 0;
  virtual void emitVertexFetch(IRInst& inst) = 0;
  virtual void emitLoad(IRInst&) {}
  virtual void emitMemoryRead(IRInst&) {}
  virtual void emitStore(IRInst&) {}
  virtual void emitShareRead(IRInst&) {}
  virtual void emitShareWrite(IRInst&) {}

  /// Reports a constant register as used and, where the compiler knows them, its values.
  void emitConstantDefinition(const IRInst& inst);
  /// The bits to report for a literal, for machines with a float format of their own.
  virtual uint32_t literalChannelValue(Literal literal) const { return literal.bits; }

  EmitContext& emit_;
};

/// Makes the partial writes of the issue group at `first` find their previous values in their own
/// registers, by copies in front of the group; returns the first instruction to emit.
IRInst* FixGroupPartialWrites(EmitContext& emit, IRInst* first);
/// Predicates the instructions of the block that write code.
void SetPredicateMode(IRBlock& block, PredicateMode mode);

}  // namespace vek::sc
