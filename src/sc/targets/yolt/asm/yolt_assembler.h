#pragma once

#include "sc/ir/flow_graph.h"
#include "sc/targets/shader_assembler.h"
#include "sc/targets/yolt/asm/clause_writer.h"
#include "sc/targets/yolt/yolt_compiler.h"

namespace vek::sc {

/// Writes a scheduled and allocated graph as Yolt machine code. Its parts are in one file each: instruction lists,
/// control flow, fetches and memory, thread groups, exports.
class YoltAssembler final : public ShaderAssembler {
 public:
  YoltAssembler(EmitContext& emit, YoltCompiler& compiler);

  void beginCode() override;
  void emitBlock(IRBlock& block) override;
  bool emitIfAsSelect(IfHeaderBlock& header, JumpBlock& jump) override;
  void emitElse(IfHeaderBlock& header) override;
  void endProgram() override;
  bool isProgramTooLong() const override;
  void writeProgram(ShaderCompileOutput& output) override;

 private:
  static constexpr int kLoopStackEntries = 4;

  /// The flow words of an open conditional that wait for their targets; -1 when there is none.
  struct OpenIf {
    int push = -1;
    int skip = -1;
  };
  struct OpenLoop {
    int start;
    std::vector<int> jumps = {};
    size_t predicateDepth = 0;
  };

  bool has(Option option) const { return graph_.isOptionEnabled(option); }
  /// Ends the open clause first.
  int addFlow(const yolt::FlowInstruction& instruction);

  // Instruction lists.
  void emitInstructionList(IRBlock& block) override;
  void emitDeclaration(IRInst& inst);
  void emitAlu(IRInst& inst) override;
  void finishGroup();
  void emitFogCopy();
  void unpackLinkedInput();
  void presetVertexInputs();

  // Control flow.
  void emitIfHeader(IfHeaderBlock& header) override;
  void emitIfFooter(IfFooterBlock& footer) override;
  void emitIfFooterS(IfFooterBlock& footer) override;
  int emitStaticBranch(bool skipWhen, int constant) override;
  void emitLoopHeader(LoopHeaderBlock& header) override;
  void emitLoopFooter(LoopFooterBlock& footer) override;
  void emitPostLoopFooter(PostLoopFooterBlock& footer) override;
  void emitBreak(JumpBlock& jump) override { emitJump(jump); }
  void emitContinue(JumpBlock& jump) override { emitJump(jump); }
  void emitJump(JumpBlock& jump);
  void emitMaskTest(yolt::AluOp op, const MachineOperand& a, const MachineOperand& b = {});
  void emitMaskTest(const IRInst& condition, CompareKind kind);
  int emitPush();
  void emitPop(int push);
  void growStack(int entries);
  bool skipsDeadPixels(const IRInst& inst) const;

  // Control flow by predication.
  bool isPredicated() const { return !predicates_.empty(); }
  MachineOperand counter();
  void updateCounter(yolt::AluOp op, const MachineOperand& a, const MachineOperand& b = {});
  void pushPredicate(yolt::AluOp test, const MachineOperand& value);
  void popPredicate();
  void emitEmulatedIf(const IRInst& condition);
  void emitEmulatedLoopEnd(LoopFooterBlock& footer);
  void emitEmulatedJump(JumpBlock& jump);
  void maskByPredicate();
  void unmask();

  // Fetches and memory.
  void emitTexture(IRInst& inst) override;
  void emitVertexFetch(IRInst& inst) override;
  void emitLoad(IRInst& inst) override;
  void emitMemoryRead(IRInst& inst) override;
  void emitStore(IRInst& inst) override;
  void emitShareRead(IRInst& inst) override;
  void emitShareWrite(IRInst& inst) override;
  bool extendScratchBurst(const yolt::MemoryWord& word);
  void addFetch(yolt::FlowOp clause, const yolt::FetchInstruction& fetch, int reads, int writes);
  void emitBufferFetch(IRInst& inst, int indexSource, yolt::VertexFetch fetch);
  yolt::MemoryWord memoryWord(const IRInst& access, const IRDest& memory) const;

  // Thread groups.
  void emitBarrier(BarrierBlock& block) override;
  void sizeThreadGroup();

  // Exports.
  void emitExport(IRInst& inst) override;
  void emitRingExport(IRInst& inst) override;
  void declareOutputs(const IRInst& inst, int slot);
  void addExport(yolt::ExportWord word);
  void completeExports();

  YoltCompiler& compiler_;
  FlowGraph& graph_;
  CodeBuilder code_;
  ClauseWriter clauses_;
  MachineGroup group_;

  std::vector<OpenIf> ifs_;
  std::vector<OpenLoop> loops_;
  int stackDepth_ = 0;
  int deepestStack_ = 0;

  std::vector<yolt::PredicateSelect> predicates_;
  int counterRegister_ = -1;
  /// The push of the bracket that lets fetches and transfers obey the predicate, while one is open.
  int bracket_ = -1;

  bool fetchProgramCalled_ = false;
  int emittedVertices_ = 0;
  const IRInst* lastGradients_ = nullptr;
};

/// The register that source i names; 0 when it reads none.
int SourceRegister(const IRInst& inst, int i);
/// An IR swizzle's select in a fetch or an export; `unused` stands in where nothing is read.
yolt::Select ToSelect(int select, yolt::Select unused);

}  // namespace vek::sc
