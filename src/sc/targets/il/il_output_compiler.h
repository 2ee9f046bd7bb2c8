#pragma once

#include <array>
#include <vector>

#include "sc/targets/target_compiler.h"
#include "sc/targets/target_info.h"

namespace vek::sc {

/// An input as a declaration table of the IL output keeps it.
struct IlInputDeclaration {
  uint8_t usage = 0;
  uint8_t usageIndex = 0;
  uint8_t value = 0;  ///< The register that holds it.
  ChannelSet channels;
  bool valid = true;
  /// Not sampled at the pixel's centre.
  bool inverted = false;
  std::array<uint8_t, 4> registers{};
  /// Per channel the channel itself where it is declared, and 8 elsewhere.
  std::array<uint8_t, 4> swizzles{};
  /// Of a pixel input whose unread channels give (0, 0, 0, 1): 1; (1, 1, 1, 0): 2; (1, 1, 1, 1): 3; otherwise 0.
  uint8_t projection = 0;
};

/// The record that declares `declaration` in a pixel program's first table, or in the second table of any other.
IlInputDeclaration IlOutputDeclaration(const InterfaceDeclaration& declaration, bool pixel);

/// The compiler of device class 11: it optimises a program as for a GPU and writes the result back out as IL
/// instruction records, which the processor's vertex path turns into its own code. One compiler serves every kind of
/// program; its registers are unbounded in practice, so nothing spills.
class IlOutputCompiler final : public TargetCompiler {
 public:
  static constexpr int kTemporaries = 4096;
  static constexpr int kMaxInstructions = 1023;

  static constexpr size_t kFirstTableSize = 64;
  static constexpr size_t kSecondTableSize = 48;

  explicit IlOutputCompiler(CompilerContext& context);

  void beginStage(ProgramKind kind) override;
  BankSizes registerBanks() const override { return {kTemporaries, 0, 0, 0}; }
  /// A pixel program's inputs go to the first table, every other declaration to the second.
  void declareInput(const InterfaceDeclaration& declaration) override;
  const std::vector<IlInputDeclaration>& firstTable() const { return firstTable_; }
  const std::vector<IlInputDeclaration>& secondTable() const { return secondTable_; }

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
  /// A pixel program's inputs take registers as the pixel compilers give them, and are declared.
  void assignInputRegisters(FlowGraph& graph) override;

  std::unique_ptr<ShaderAssembler> createAssembler(EmitContext& emit) override;
  /// The records are the result: the writer has stored them.
  void storeProgram(FlowGraph&, ShaderCompileOutput&) override {}

 private:
  ProgramKind kind_ = ProgramKind::Vertex;
  std::vector<IlInputDeclaration> firstTable_;
  std::vector<IlInputDeclaration> secondTable_;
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
