#pragma once

#include <array>

#include "sc/targets/target_compiler.h"
#include "sc/targets/target_info.h"

namespace vek::sc {

/// The compiler of device class 11: it optimises a program as for a GPU and writes the result back out as IL
/// instruction records, which the processor's vertex path turns into its own code. One compiler serves every kind of
/// program; its registers are unbounded in practice, so nothing spills.
class IlOutputCompiler final : public TargetCompiler {
 public:
  static constexpr int kTemporaries = 4096;
  static constexpr int kMaxInstructions = 1023;

  explicit IlOutputCompiler(CompilerContext& context);

  BankSizes registerBanks() const override { return {kTemporaries, 0, 0, 0}; }

  int allocateConstantSlot(RegFile file, LiteralType type, int fallback) override;
  bool matchInlineConstant(LiteralVector& values, ChannelSet read) const override;
  std::span<const float> seedConstants() const override;
  std::span<const float> seedInlineConstants() const override;
  IRInst* findLiteral(FlowGraph& graph, const LiteralVector& values, Swizzle& swizzle) override;

  bool acceptsResultShift(int shift, const IRInst& inst) const override;
  bool acceptSourceSwizzle(const IRInst& inst, int i, Swizzle swizzle) const override;
  bool canRebindSource(const IRInst& inst, int i, const IROperand& operand) const override;
  bool mayRemaskInstruction(const IRInst& inst) const override;

  void visitInstruction(IRInst& inst) override;
  bool rewriteInstruction(IRInst& user, int i) override;
  void assignVertexInputs(FlowGraph& graph) override;

  std::unique_ptr<ShaderAssembler> createAssembler(EmitContext& emit) override;
  /// The records are the result: the writer has stored them.
  void storeProgram(FlowGraph&, ShaderCompileOutput&) override {}
};

/// Four channel slots; an instruction fills the whole group, so the records keep the scheduled order one by one.
class IlOutputTargetInfo final : public TargetInfo {
 public:
  explicit IlOutputTargetInfo(CompilerContext& context) : TargetInfo(context) {}

  void finishProgram(FlowGraph& graph) override;
  void resetGroup() override;
  bool canAddToGroup(IRInst& inst) override;
  void addToGroup(IRInst& inst) override;
  bool isGroupFull() const override;
  bool isGroupEmpty() const override;
  UnitUsage unitUsage(const IRInst& inst) const override;

 private:
  std::array<IRInst*, kChannels> slots_{};
};

class IlOutputClauseTracker final : public TargetInfoCompanion {
 public:
  bool isFetchLike(const IRInst& inst) const override;
};

}  // namespace vek::sc
