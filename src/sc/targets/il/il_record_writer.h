#pragma once

#include <array>
#include <optional>

#include "il/program.h"
#include "sc/arena.h"
#include "sc/targets/shader_assembler.h"

namespace vek::sc {

class IRInst;

/// The first pool register of the literal records: below it lie the program's own constants.
inline constexpr int kFirstLiteralRecordRegister = 64;

/// Where an output of the program lies among the records' outputs, which number every kind of output in one file.
std::optional<int> RecordOutputNumber(il::RegisterType type, int number);
/// The output that a record's output number stands for; nothing for a number that none has.
std::optional<il::Register> RecordOutputRegister(int number);

/// Writes the optimised program back out as IL records, one for each instruction, behind one `defliteral` for each
/// four literal values that the records read. Lane-wise operations are written one channel at a time and merged into
/// the record before when they differ from it only in the channel that they write.
class IlRecordWriter final : public ShaderAssembler {
 public:
  explicit IlRecordWriter(EmitContext& emit);

  void beginCode() override {}
  bool emitIfAsSelect(IfHeaderBlock& header, JumpBlock& jump) override;
  void emitElse(IfHeaderBlock& header) override;
  void endProgram() override {}
  void writeProgram(ShaderCompileOutput& output) override;

  /// The pool register and channel that hold a value; a value that is in the pool already is shared.
  std::pair<int, int> poolLiteral(uint32_t bits);

 protected:
  void emitInstructionList(IRBlock& block) override;
  void emitIfHeader(IfHeaderBlock& header) override;
  void emitIfFooter(IfFooterBlock& footer) override;
  void emitIfFooterS(IfFooterBlock& footer) override;
  int emitStaticBranch(bool skipWhen, int constant) override;
  void emitLoopHeader(LoopHeaderBlock& header) override;
  void emitLoopFooter(LoopFooterBlock& footer) override;
  void emitPostLoopFooter(PostLoopFooterBlock& footer) override;
  void emitBreak(JumpBlock& jump) override;
  void emitContinue(JumpBlock& jump) override;

  void emitAlu(IRInst& inst) override;
  void emitExport(IRInst& inst) override { writePerChannel(inst); }
  void emitStore(IRInst& inst) override;
  void emitLoad(IRInst& inst) override;
  void emitTexture(IRInst& inst) override;
  void emitVertexFetch(IRInst& inst) override;

 private:
  struct StaticIf {
    int constant = 0;
    bool runsWhenClear = false;
    /// The number of records once the second arm's if is written.
    size_t reopenedAt = 0;
  };

  struct PoolNode {
    int reg = 0;
    std::array<uint32_t, 4> bits{};
  };

  void writePerChannel(IRInst& inst);
  void writeWhole(IRInst& inst);
  /// The record of one channel c of the instruction, or of all that it writes when c is negative.
  il::Instruction recordFor(IRInst& inst, int c);
  void setDest(il::Instruction& record, IRInst& inst, int c);
  il::Source sourceFor(IRInst& inst, int i);
  /// Reads the literal values of `def` at the components that the selects name, from one pool register.
  void readLiteral(il::Source& source, const IRInst& def, const IROperand& operand);
  /// The pool register whose node holds all these values.
  int poolVector(const std::array<std::optional<uint32_t>, 4>& values);
  int poolChannelOf(int reg, uint32_t bits) const;
  void append(il::Instruction record);
  /// Merges into the record before when the two differ only in the channel that `record` writes.
  bool mergeIntoPrevious(const il::Instruction& record);
  void loadAddresses(IRInst& inst);
  il::Register arrayElement(IRInst& inst, int i, int array);
  void writeCondition(const IRInst& condition, il::Opcode opcode);
  void writeControl(il::Opcode opcode);
  void writeStaticIf(int constant);
  void defineMadeConstant(const IRInst* count);
  [[noreturn]] void refuse() const;

  FlowGraph& graph_;
  ArenaVector<il::Instruction> records_;
  /// Definitions of the integer constants that the compiler made.
  ArenaVector<il::Instruction> constants_;
  ArenaVector<PoolNode> pool_;
  int poolUsed_ = 4;
  /// The reads through the address register of the instruction being written, by the channel that holds their index.
  std::array<const IRInst*, 4> addressLoads_{};
  /// Whether the record before may take the next one's channel; a flow record or a pair of records that belong
  /// together ends that.
  bool mayMerge_ = false;
  /// The static ifs around the records being written, innermost last.
  std::vector<StaticIf> staticIfs_;
};

}  // namespace vek::sc
