#pragma once

#include "hw/chip/vorn/vertex_code.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {

/// What a Vorn vertex compile gathers about its program besides the code; reset for each one. Its code lies in the
/// compile's output, so the record names none.
struct VornVertexStage {
  vorn::vertex::VertexStoredProgram record;
};

/// The compiler of vertex programs for device classes 1 and 2: a vector unit and a math unit that issue one
/// operation each per instruction, 32 temporaries, boolean branches and counted loops, and no dynamic branching.
class VornVertexCompiler : public TargetCompiler {
 public:
  static constexpr int kInputRegisters = 16;
  static constexpr int kOutputRegisters = 12;
  /// The position is this output register.
  static constexpr int kPositionOutput = 0;
  /// The largest program of device classes 1 and 2, and of class 3.
  static constexpr uint32_t kShortProgram = 256;
  static constexpr uint32_t kLongProgram = 1024;

  VornVertexCompiler(CompilerContext& context, DeviceClass deviceClass);

  DeviceClass deviceClass() const { return deviceClass_; }
  /// The largest instruction limit that a host may ask for.
  static uint32_t InstructionCeiling(DeviceClass deviceClass);

  void beginStage(ProgramKind kind) override;
  BankSizes registerBanks() const override;

  bool matchInlineConstant(LiteralVector& values, ChannelSet read) const override;
  bool isInlineConstantValue(float value) const override;
  std::span<const float> seedInlineConstants() const override;
  IRInst* findLiteral(FlowGraph& graph, const LiteralVector& values, Swizzle& swizzle) override;

  bool canRebindSource(const IRInst& inst, int i, const IROperand& operand) const override;
  /// 0.0 and 1.0, which a source swizzle can select.
  bool canAbsorbConstant(uint32_t bits) const override { return bits == 0 || bits == 0x3f800000u; }
  bool acceptsOpcode(Op op) const override;

  void visitInstruction(IRInst& inst) override;
  void afterPeephole(FlowGraph& graph) override;
  bool mayFlattenIf(const IfHeaderBlock& header) const override;
  bool rewriteInstruction(IRInst& user, int i) override;
  void assignVertexInputs(FlowGraph& graph) override;
  void assignOutputRegisters(FlowGraph& graph) override;
  void finishExportAllocation(FlowGraph& graph) override;

  std::unique_ptr<ShaderAssembler> createAssembler(EmitContext& emit) override;
  void storeProgram(FlowGraph& graph, ShaderCompileOutput& output) override;

  VornVertexStage stage;

 private:
  DeviceClass deviceClass_;
};

/// The compiler of device class 3, whose unit has a predicate: an if that depends on the vertex runs both arms, each
/// where the predicate lets it, instead of being flattened.
class VornVertexCompiler2 final : public VornVertexCompiler {
 public:
  explicit VornVertexCompiler2(CompilerContext& context) : VornVertexCompiler(context, DeviceClass::Vorn3) {
    traits_.mergesPartialWrites = true;
  }

  void afterPeephole(FlowGraph&) override {}
  bool mayFlattenIf(const IfHeaderBlock&) const override { return false; }
  std::unique_ptr<ShaderAssembler> createAssembler(EmitContext& emit) override;
};

}  // namespace vek::sc
