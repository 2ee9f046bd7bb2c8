#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>

#include "sc/compile_request.h"
#include "sc/host_memory.h"
#include "sc/ir/inst_data.h"
#include "sc/ir/register_pool.h"
#include "sc/opt/vn/range_classes.h"
#include "sc/options.h"
#include "sc/targets/opcode_desc.h"
#include "sc/targets/target_traits.h"

namespace vek::sc {

class CompilerContext;
class FlowGraph;
class IfHeaderBlock;
class IRBlock;
class IRInst;
class IROperand;
class ShaderAssembler;
class TargetInfo;
class ValueNumberStore;
struct ConstantValueEntry;
class TargetInfoCompanion;
struct EmitContext;

/// Where the hardware delivers a system value.
struct SystemValueSlot {
  int reg = 0;
  Swizzle swizzle;
};

/// One group of channels of an input or output, as the target is told of it.
struct InterfaceDeclaration {
  int reg = 0;
  uint8_t usage = 0;  ///< The hardware's code.
  int usageIndex = 0;
  ChannelSet channels;
  Swizzle swizzle;
  Flags<Interpolation> interpolation;
  int number = 0;  ///< Of the IL register.
  Swizzle defaults = Swizzle::unused();
};

/// All that the machine-independent compiler knows of a machine: constant answers in its traits
/// and limits, and hooks, listed in the order in which a compile reaches them.
class TargetCompiler {
 public:
  virtual ~TargetCompiler();

  CompilerContext& context() const { return context_; }
  const TargetTraits& traits() const { return traits_; }
  const TargetLimits& limits() const { return limits_; }
  const OptionSet& options() const { return options_; }
  const TargetOpcodeDesc& describe(Op op) const { return opcodes_[static_cast<size_t>(op)]; }
  void setInstructionLimit(int limit) { limits_.instructions = limit; }
  TargetInfo& targetInfo() const { return *targetInfo_; }
  TargetInfoCompanion& companion() const { return *companion_; }

  /// Forgets the last program. The context's input is set; its graph is not made yet.
  virtual void beginStage(ProgramKind kind);
  virtual BankSizes registerBanks() const = 0;
  int tempRegisterCount() const { return registerBanks()[0]; }

  // Translation.

  /// Whether a clamp on a write to this file means anything.
  virtual bool acceptsClampOn(RegFile) const { return true; }
  virtual Op exportOpcode() const { return Op::EXPORT_V; }
  virtual Op addressLoadOpcode() const { return Op::MOVA_GPR_INT; }
  virtual void rememberColorExport(IRInst&) {}
  virtual void renumberColorExports() {}
  /// Whether vertex outputs go straight to the rasteriser, and so can feed clip distances too.
  virtual bool forwardsInputs() const { return false; }
  /// Nothing when the machine has no such value.
  virtual std::optional<SystemValueSlot> systemValueSlot(RegFile file, int number);
  /// Where a geometry program finds the ring address of a vertex of its primitive.
  virtual std::optional<SystemValueSlot> inputVertexSlot(int /*vertex*/) const { return std::nullopt; }
  virtual bool hasRegisterFile(RegFile file) const { return file != RegFile::Global && file != RegFile::Persistent; }
  /// Whether the IL's double-precision operations may be translated.
  virtual bool executesDoubles() const { return false; }
  /// Whether the coordinate of this fetch must be scaled by the texture's size first.
  virtual bool expandTextureOp(const IRInst&) const { return false; }
  virtual void declareInput(const InterfaceDeclaration&) {}
  /// Reshapes the translated program for its kind.
  virtual void afterTranslate(FlowGraph&) {}
  /// Makes sure that there is a whole position.
  virtual void finishVertexOutputs(FlowGraph& graph);

  // Constants.

  /// Takes a constant register that the program names out of the free ones.
  void claimConstant(RegFile file, int number);
  /// A free register for one of the compiler's own constants, or `fallback` if it needs none.
  virtual int allocateConstantSlot(RegFile file, LiteralType type, int fallback);
  /// A constant register of the file that the caller left free, taken for the compiler's own use; nothing when none
  /// is left.
  std::optional<int> takeFreeConstant(RegFile file);
  /// The first of `count` free slots in a row, for reads by index; raises `ConstantPoolExhausted` without them.
  int findConstantRun(RegFile file, int count);
  /// Whether an instruction word can hold these floats; may fill in the channels that are not read.
  virtual bool matchInlineConstant(LiteralVector& values, ChannelSet read) const = 0;
  virtual bool isInlineConstantValue(float) const { return false; }
  /// Lets source i read its literal in a cheaper form; true when it does.
  virtual bool foldLiteralSource(IRInst&, int /*i*/, ChannelSet /*read*/) { return false; }
  /// The angle in radians that SIN and COS take their operand for.
  virtual float scaleTrigArgument(float operand) const { return operand; }

  // Constants in value numbering.

  /// Entered before the program's own constants, so that their numbers come first.
  virtual std::span<const float> seedConstants() const { return {}; }
  /// The constants that every instruction can read without a literal.
  virtual std::span<const float> seedInlineConstants() const { return {}; }
  /// A literal whose channels, read through `swizzle`, give the values at the positions that the swizzle
  /// uses; the target may change the swizzle. Null when it has none.
  virtual IRInst* findLiteral(FlowGraph& graph, const LiteralVector& values, Swizzle& swizzle);
  /// Told of each constant whose place in the program becomes known; may derive places for others.
  virtual void noteLiteralEntry(ConstantValueEntry& /*entry*/, ValueNumberStore& /*store*/) {}
  /// Lets source i read an inline constant in its own form; asked only when `TargetTraits::foldsScaleIntoShift`.
  virtual bool canonicalizeInlineConstant(IRInst& /*reader*/, int /*i*/, ChannelSet /*read*/, FlowGraph&) {
    return false;
  }

  // What an instruction may look like.

  virtual bool acceptsResultShift(int shift, const IRInst& inst) const;
  virtual bool acceptsClamp(const IRInst&) const { return true; }
  virtual bool isNativeSwizzle(Swizzle) const { return true; }
  virtual bool acceptSourceSwizzle(const IRInst&, int /*i*/, Swizzle swizzle) const { return isNativeSwizzle(swizzle); }
  /// Whether source i may read the operand's definition with the operand's modifiers.
  virtual bool canRebindSource(const IRInst& inst, int i, const IROperand& operand) const = 0;
  /// Whether a source can read this constant in any channel through its swizzle, at no cost.
  virtual bool canAbsorbConstant(uint32_t /*bits*/) const { return false; }
  /// Whether the write mask may be narrowed, the other channels keeping their previous value.
  virtual bool mayRemaskInstruction(const IRInst&) const { return true; }
  /// Whether a compare of this kind against zero can be made, for a value of this sign class.
  virtual bool supportsCompareKind(CompareKind /*kind*/, SignClass /*sign*/) const { return true; }
  /// The kind that tests the same for a value of this sign class on this machine.
  virtual CompareKind remapCompareKind(CompareKind kind, SignClass /*sign*/) const { return kind; }
  /// Whether the machine runs this opcode; a rewrite into it asks first.
  virtual bool acceptsOpcode(Op op) const { return describe(op).machine.exists(); }

  // The middle passes.

  /// What a block's code costs, as loop unrolling weighs it; by default, its instructions.
  virtual int estimateInstructionCount(const IRBlock& block) const;
  /// Lets a branch's condition read the compare that it tests; true when the target can select on the condition.
  virtual bool blockRewriteHook(IRInst& /*condition*/) { return false; }
  virtual void afterValueNumbering(FlowGraph&) {}
  /// At the end of SSA construction: what a target does with the placeholders of `FlowGraph::vertexCopies`.
  virtual void replicateOutputs(FlowGraph&) {}
  virtual void visitInstruction(IRInst&) {}
  /// Where a target flattens ifs (`ConvertIfsToSelects`), after the peephole pass's simplifications.
  virtual void afterPeephole(FlowGraph&) {}
  /// Whether an if that `IsFlattenableIf` allows is worth running as straight-line code with selects.
  virtual bool mayFlattenIf(const IfHeaderBlock&) const { return false; }
  /// Rewrites what source i of `user` reads; true when anything changed. A target lists its steps for `RunUseRewrites`.
  virtual bool rewriteInstruction(IRInst& /*user*/, int /*i*/) { return false; }
  /// Lets `user` compute the definition of its source i as a pre-subtract on the way in, where the machine has such
  /// operand arithmetic; the pre-subtract, or null. Without `apply` nothing changes.
  virtual IRInst* combineInstructions(IRInst& /*user*/, int /*i*/, IRInst& /*def*/, bool /*apply*/) { return nullptr; }
  /// A merged swizzle that a pre-subtract's operands can be read with.
  virtual bool isReplicatedAlphaSwizzle(Swizzle) const { return false; }
  virtual void assignInputRegisters(FlowGraph&) {}
  virtual void assignVertexInputs(FlowGraph&) {}
  virtual void assignOutputRegisters(FlowGraph&) {}
  virtual void finishExportAllocation(FlowGraph&) {}

  // Register allocation.

  /// Whether source i of a scheduled `reader`, which reads the result of a move of a constant, may read the constant
  /// itself instead. Only a target that spills needs to say yes.
  virtual bool mayReadConstantDirectly(IRInst& /*reader*/, int /*i*/, const IRInst& /*move*/) const { return false; }

  // After register allocation.

  /// By default turns round the ifs whose first arm is empty.
  virtual void afterMiddlePasses(FlowGraph& graph);
  virtual void afterLowering(FlowGraph&) {}
  /// A move that the allocator has made pointless.
  virtual bool isRedundantMove(const IRInst& inst) const;
  virtual std::unique_ptr<ShaderAssembler> createAssembler(EmitContext& emit) = 0;
  /// Describes the emitted code in the compile's output.
  virtual void storeProgram(FlowGraph& graph, ShaderCompileOutput& output) = 0;

 protected:
  TargetCompiler(CompilerContext& context, const OpcodeDescTable& opcodes);

  TargetTraits traits_;
  TargetLimits limits_;
  OptionSet options_ = OptionSet::targetDefaults();
  HostPtr<TargetInfo> targetInfo_;
  HostPtr<TargetInfoCompanion> companion_;

 private:
  ConstantSet* freeConstantsOf(RegFile file);

  CompilerContext& context_;
  const OpcodeDescTable& opcodes_;
  /// By `ConstantKind`.
  std::array<ConstantSet, 3> freeConstants_;
};

/// One of the rewrites that a target tries on each use of a value, in the order of its list.
struct UseRewrite {
  /// True when it changed the user or what it reads.
  bool (*run)(IRInst& user, int i);
  std::optional<Option> option = {};
};

/// Runs every step whose option is on, each whatever the ones before did; true when any changed anything.
bool RunUseRewrites(std::span<const UseRewrite> steps, IRInst& user, int i);

/// The program constants that a file names, the compiler's own counting with the caller's; nothing for other files.
std::optional<ConstantKind> ConstantKindOf(RegFile file);

/// The compilers of one device class. A unified machine has one for all kinds of program.
class CompilerSet {
 public:
  explicit CompilerSet(HostPtr<TargetCompiler> unified) : vertex_(std::move(unified)), unified_(true) {}
  /// Either may be null.
  CompilerSet(HostPtr<TargetCompiler> vertex, HostPtr<TargetCompiler> pixel)
      : vertex_(std::move(vertex)), pixel_(std::move(pixel)) {}

  /// Null when the device runs no such programs.
  TargetCompiler* compilerFor(ProgramKind kind) const;

 private:
  HostPtr<TargetCompiler> vertex_;
  HostPtr<TargetCompiler> pixel_;
  bool unified_ = false;
};

/// Null for a device class that has no compiler.
HostPtr<CompilerSet> CreateTargetCompilers(CompilerContext& context, const ShaderCompilerHostRecord& host);

}  // namespace vek::sc
