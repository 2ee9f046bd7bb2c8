#pragma once

#include <array>
#include <bitset>

#include "hw/chip/isa/alu_word.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {

/// What a Yolt compile gathers about its program besides the code; reset for each one.
struct YoltStageState {
  ProgramKind kind = ProgramKind::Vertex;
  int highestInputSlot = -1;
  /// The program writes the vector of point size, layer and viewport.
  bool usesMiscVector = false;
  bool readsQuadIndex = false;
  uint32_t constantFlagQueue = 0;
  std::array<IRInst*, 8> colorExports{};
  /// Bit j of word i: a clause reads constant buffers i and j through overlapping windows.
  std::array<uint32_t, 16> pairedBuffers{};
  uint32_t emitMode = 0;

  yolt::RecordList<yolt::PixelInput, 48> pixelInputs;
  yolt::RecordList<yolt::ProgramOutput, 48> outputs;

  // What the assembler has written.
  yolt::ProgramHead head;
  yolt::ProgramHead copyProgram;
  std::bitset<3> exportTypes;
  int parameterCount = 0;
  unsigned clipMask = 0;
  unsigned cullMask = 0;
  int fogRegister = -1;
  int aluGroups = 0;
  int fetches = 0;
  int stackDepth = 0;
};

/// The compiler for every kind of program of the device classes 5 to 10.
class YoltCompiler final : public TargetCompiler {
 public:
  static constexpr int kRegisters = 128;
  /// The registers at the top that hold values within a clause only.
  static constexpr int kClauseTemporaries = 2;
  /// Constant buffers below this one can be read through the constant cache.
  static constexpr int kDirectConstantBuffers = 16;

  YoltCompiler(CompilerContext& context, DeviceClass deviceClass);

  DeviceClass deviceClass() const { return deviceClass_; }
  /// Classes 8 and 10: other word layouts, and SIN and COS in turns instead of radians.
  bool isSecondGeneration() const { return deviceClass_ == DeviceClass::Yolt8 || deviceClass_ == DeviceClass::Yolt10; }
  yolt::AluLayout aluLayout() const { return yolt::AluLayoutOfClass(static_cast<int>(deviceClass_)); }
  yolt::ConstantReads constantReads() const { return yolt::ConstantReadsOfClass(static_cast<int>(deviceClass_)); }
  bool hasDoubles() const { return deviceClass_ == DeviceClass::Yolt7 || isSecondGeneration(); }
  const YoltStageSettings& settings() const;
  int reservedRegisterCount() const { return settings().reservedRegisters; }
  int maxInputSlot() const { return stage.highestInputSlot + 1; }
  bool exportsToRing() const;
  void pairResources(int a, int b);

  void beginStage(ProgramKind kind) override;
  BankSizes registerBanks() const override;

  Op exportOpcode() const override { return exportsToRing() ? Op::EXPORT_RING : Op::EXPORT_V; }
  Op addressLoadOpcode() const override;
  void rememberColorExport(IRInst& inst) override;
  void renumberColorExports() override;
  void afterTranslate(FlowGraph& graph) override;
  void replicateOutputs(FlowGraph& graph) override;
  void afterValueNumbering(FlowGraph& graph) override;
  void finishVertexOutputs(FlowGraph& graph) override;
  bool forwardsInputs() const override { return stage.kind == ProgramKind::Vertex && !exportsToRing(); }
  std::optional<SystemValueSlot> systemValueSlot(RegFile file, int number) override;
  std::optional<SystemValueSlot> inputVertexSlot(int vertex) const override;
  bool hasRegisterFile(RegFile file) const override;
  bool executesDoubles() const override;

  int allocateConstantSlot(RegFile file, LiteralType type, int fallback) override;
  bool matchInlineConstant(LiteralVector& values, ChannelSet read) const override;
  std::span<const float> seedConstants() const override;
  std::span<const float> seedInlineConstants() const override;
  IRInst* findLiteral(FlowGraph& graph, const LiteralVector& values, Swizzle& swizzle) override;
  float scaleTrigArgument(float operand) const override;

  bool acceptsResultShift(int shift, const IRInst& inst) const override;
  bool acceptsClamp(const IRInst& inst) const override;
  bool acceptSourceSwizzle(const IRInst& inst, int i, Swizzle swizzle) const override;
  bool canRebindSource(const IRInst& inst, int i, const IROperand& operand) const override;
  bool mayRemaskInstruction(const IRInst& inst) const override;
  bool mayReadConstantDirectly(IRInst& reader, int i, const IRInst& move) const override;

  int estimateInstructionCount(const IRBlock& block) const override;
  bool blockRewriteHook(IRInst& condition) override;
  void visitInstruction(IRInst& inst) override;
  void afterPeephole(FlowGraph& graph) override;
  bool mayFlattenIf(const IfHeaderBlock& header) const override;
  bool rewriteInstruction(IRInst& user, int i) override;
  void assignInputRegisters(FlowGraph& graph) override;
  void assignVertexInputs(FlowGraph& graph) override;
  void assignOutputRegisters(FlowGraph& graph) override;
  void finishExportAllocation(FlowGraph& graph) override;

  void declareInput(const InterfaceDeclaration& declaration) override;
  void afterLowering(FlowGraph& graph) override;
  std::unique_ptr<ShaderAssembler> createAssembler(EmitContext& emit) override;
  void storeProgram(FlowGraph& graph, ShaderCompileOutput& output) override;

  YoltStageState stage;

 private:
  DeviceClass deviceClass_;
};

}  // namespace vek::sc
