#pragma once

#include "hw/chip/vorn/pixel_code.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {

/// What a Vorn pixel compile gathers about its program besides the code; reset for each one.
struct VornPixelStage {
  vorn::PixelStoredProgram record;
};

/// The compiler of pixel programs for device classes 1 and 2. Each instruction issues an RGB operation and an alpha
/// operation together through three shared source slots; sources are read through a few native channel triples,
/// three inline constants (0, 0.5 and 1) and a result scale of 1/8 to 8. There is no flow control: loops unroll and
/// ifs flatten, or the program is refused.
class VornPixelCompiler : public TargetCompiler {
 public:
  static constexpr int kMaxInstructions = 96;
  static constexpr int kFloatConstants = 256;
  static constexpr int kTextureUnits = 16;
  static constexpr int kUnifiedTemporaries = 128;
  static constexpr int kLoadedConstants = 32;

  VornPixelCompiler(CompilerContext& context, DeviceClass deviceClass);

  DeviceClass deviceClass() const { return deviceClass_; }
  /// Device class 3, whose unit runs flow control and reads every swizzle.
  bool isUnified() const { return deviceClass_ == DeviceClass::Vorn3; }
  /// Without the extended class's fifth word, an address reaches 32 registers of each kind; with it, 64. The unified
  /// class reaches 128 temporaries and 256 constants.
  int addressableRegisters() const {
    return isUnified() ? kUnifiedTemporaries : deviceClass_ == DeviceClass::Vorn2 ? 64 : 32;
  }
  /// Below the unified class the layer loads 32 constants, though the extended class's addresses reach further: a
  /// literal placed beyond them would read whatever the unit last held there.
  int addressableConstants() const { return isUnified() ? kFloatConstants : kLoadedConstants; }

  void beginStage(ProgramKind kind) override;
  BankSizes registerBanks() const override;
  void declareInput(const InterfaceDeclaration& declaration) override;

  bool matchInlineConstant(LiteralVector& values, ChannelSet read) const override;
  bool isInlineConstantValue(float value) const override;
  std::span<const float> seedConstants() const override;
  std::span<const float> seedInlineConstants() const override;
  IRInst* findLiteral(FlowGraph& graph, const LiteralVector& values, Swizzle& swizzle) override;

  bool isNativeSwizzle(Swizzle swizzle) const override;
  bool acceptSourceSwizzle(const IRInst& inst, int i, Swizzle swizzle) const override;
  bool canRebindSource(const IRInst& inst, int i, const IROperand& operand) const override;
  bool mayRemaskInstruction(const IRInst& inst) const override;
  bool acceptsOpcode(Op op) const override;

  void visitInstruction(IRInst& inst) override;
  void afterPeephole(FlowGraph& graph) override;
  bool mayFlattenIf(const IfHeaderBlock& header) const override;
  bool rewriteInstruction(IRInst& user, int i) override;
  IRInst* combineInstructions(IRInst& user, int i, IRInst& def, bool apply) override;
  bool isReplicatedAlphaSwizzle(Swizzle swizzle) const override;
  void assignInputRegisters(FlowGraph& graph) override;

  std::unique_ptr<ShaderAssembler> createAssembler(EmitContext& emit) override;
  void storeProgram(FlowGraph& graph, ShaderCompileOutput& output) override;

  VornPixelStage stage;

 private:
  DeviceClass deviceClass_;
};

/// The compiler of device class 3. Its unit keeps the paired RGB and alpha operations and their three source slots,
/// but reads every swizzle, names small powers of two inline, samples with gradients and levels, takes derivatives,
/// and runs ifs, loops, breaks and continues as flow instructions among the others, each pixel of a quad on its own
/// way.
class VornPixelCompiler2 final : public VornPixelCompiler {
 public:
  static constexpr int kMaxInstructions = 512;

  explicit VornPixelCompiler2(CompilerContext& context);

  bool matchInlineConstant(LiteralVector& values, ChannelSet read) const override;
  float scaleTrigArgument(float operand) const override;
  IRInst* findLiteral(FlowGraph& graph, const LiteralVector& values, Swizzle& swizzle) override;
  bool isNativeSwizzle(Swizzle) const override { return true; }
  bool isReplicatedAlphaSwizzle(Swizzle) const override { return true; }
  bool acceptSourceSwizzle(const IRInst&, int, Swizzle) const override { return true; }
  /// 0.0, 0.5 and 1.0, which the unit's source selects offer.
  bool canAbsorbConstant(uint32_t bits) const override {
    return bits == 0 || bits == 0x3f000000u || bits == 0x3f800000u;
  }
  bool supportsCompareKind(CompareKind kind, SignClass sign) const override;
  CompareKind remapCompareKind(CompareKind kind, SignClass sign) const override;

  void afterPeephole(FlowGraph& graph) override;
  bool mayFlattenIf(const IfHeaderBlock& header) const override;
  bool rewriteInstruction(IRInst& user, int i) override;
  void afterLowering(FlowGraph& graph) override;

  std::unique_ptr<ShaderAssembler> createAssembler(EmitContext& emit) override;
};

}  // namespace vek::sc
