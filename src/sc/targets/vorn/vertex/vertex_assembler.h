#pragma once

#include <unordered_map>
#include <utility>
#include <vector>

#include "hw/chip/vorn/vertex_code.h"
#include "sc/targets/shader_assembler.h"
#include "sc/targets/vorn/vertex/vorn_vertex_compiler.h"

namespace vek::sc {

/// Writes a scheduled and allocated vertex program as instruction words and flow records. The words of one
/// instruction are in `vertex_encoding.cpp`; the flow records and the fillers that keep their boundaries apart here.
class VornVertexAssembler : public ShaderAssembler {
 public:
  VornVertexAssembler(EmitContext& emit, VornVertexCompiler& compiler);

  void beginCode() override {}
  void emitElse(IfHeaderBlock& header) override;
  void endProgram() override;
  bool isProgramTooLong() const override;
  void writeProgram(ShaderCompileOutput& output) override;

  /// What a flow boundary asks of the instructions around it.
  enum class FillerEvent : uint8_t { Instruction, ConstructEnd, RecordStart };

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
  void emitExport(IRInst& inst) override { emitAlu(inst); }
  void emitTexture(IRInst& inst) override;
  void emitVertexFetch(IRInst& inst) override;

  void advanceFiller(FillerEvent event);
  /// The flow record of a counted loop, whose body starts with the next instruction.
  void openLoop(const LoopHeaderBlock& header);
  void closeLoop();
  /// Adds the instructions written since the last count to `steps_`.
  void countSteps();
  int appendRecord(const vorn::vertex::FlowRecord& record);
  /// Moves the position write and the last input read past a construct that they lie in.
  void moveMarksPast(const vorn::vertex::FlowRecord& record, uint32_t after);

  [[noreturn]] void refuse() const;

  // The address register.
  /// Loads into the address register the indexes of the instruction's reads through it.
  void loadAddresses(const IRInst& inst);
  /// The channel of the address register that holds the index of a read through it.
  int addressChannelOf(const IRInst& projection);
  void forgetAddressesIn(const vorn::vertex::OperationWord& written);

  VornVertexCompiler& compiler_;
  FlowGraph& graph_;
  std::vector<vorn::vertex::Instruction> code_;
  /// The instruction being written; the count of those that are complete.
  size_t count_ = 0;
  std::vector<vorn::vertex::FlowRecord> flow_;
  std::vector<int> openLoops_;
  /// The most instructions that a vertex goes through up to `counted_`, with each loop's body taken for all its rounds,
  /// and, for each open loop, that figure where it starts and its rounds.
  uint64_t steps_ = 0;
  size_t counted_ = 0;
  std::vector<std::pair<uint64_t, uint64_t>> loopSteps_;
  int fillerState_ = 0;
  /// The figures of the program, in the compiler's record.
  vorn::vertex::VertexStoredProgram& info_;
  int highestTemporary_ = -1;
  /// What each channel of the address register holds: an index as a source word reads it; -1 when nothing.
  std::array<int64_t, 4> addresses_ = {-1, -1, -1, -1};
  int nextAddressChannel_ = 0;

  // Packed pairs. A math result that only later instructions of its block read, at its one channel, can go to the
  // second bank, and its operation into the third source word of a vector operation next to it.
  /// Emits the pair as one instruction when it can; the vector operation is the one that comes first if `vectorFirst`.
  bool tryPack(IRInst& vector, IRInst& scalar, bool vectorFirst);
  /// The position in the block of every instruction that takes a word.
  std::unordered_map<const IRInst*, size_t> positions_;
  /// The math results that went to the second bank, and their registers there.
  std::unordered_map<const IRInst*, int> secondBank_;
  /// The position of the last reader of what each packed destination holds.
  std::array<size_t, vorn::vertex::kPackedDestinations> secondBankBusyUntil_{};

 protected:
  // Instruction words.
  vorn::vertex::SourceWord encodeSource(const IRInst& inst, int i, bool& inlineConstant);
  /// The word that reads the index of a read through the address register, in every channel.
  vorn::vertex::SourceWord indexWord(const IRInst& projection);
  void writeOperation(const IRInst& inst, vorn::vertex::Instruction& word);
};

/// The assembler of device class 3. An if that depends on the vertex sets the predicate, a counter in channel w of a
/// register of its own that is 0 where the vertex runs; its arms run predicated, a nested if counts the levels that
/// have switched the vertex off, and an else inverts the innermost level.
class VornVertexAssembler2 final : public VornVertexAssembler {
 public:
  using VornVertexAssembler::VornVertexAssembler;

  void emitBlock(IRBlock& block) override;
  void emitElse(IfHeaderBlock& header) override;
  bool emitIfAsSelect(IfHeaderBlock& header, JumpBlock& jump) override;

 protected:
  void emitIfHeader(IfHeaderBlock& header) override;
  void emitIfFooter(IfFooterBlock& footer) override;
  void emitLoopHeader(LoopHeaderBlock& header) override;
  void emitLoopFooter(LoopFooterBlock& footer) override;
  void emitPostLoopFooter(PostLoopFooterBlock& footer) override;
  void emitBreak(JumpBlock& jump) override;
  void emitContinue(JumpBlock& jump) override;

 private:
  bool isPredicated() const { return openIfs_ > 0 || loopsWithJumps_ > 0; }
  /// Every vertex runs again: the counter is 0.
  void resetCounter();
  /// A source word that reads the predicate's counter in every channel.
  vorn::vertex::SourceWord counter();
  /// Writes channel w of the predicate's register, or of another one, or with `writes` false only the predicate.
  void emitPredicateWord(const vorn::vertex::OperationWord& op, const vorn::vertex::SourceWord& first,
                         const vorn::vertex::SourceWord& second, int destination = -1, bool writes = true);

  int predicateRegister_ = -1;
  int openIfs_ = 0;
  int loopsWithJumps_ = 0;
  /// Of each open loop with jumps: the register that keeps the counter of the region around it, or -1 at the top.
  std::vector<int> savedCounters_;
};

}  // namespace vek::sc
