#pragma once

#include <utility>
#include <vector>

#include "sc/targets/vorn/pixel/asm/pixel_assembler.h"

namespace vek::sc {

/// Writes the pixel programs of device class 3 in the unit's six-word form. ALU records read any swizzle through the
/// three source slots; flow control is records among the others, which the pixels of a quad follow by their
/// counters: an if pushes the pixels that fail its test, an else swaps them with those that passed, the end of an if
/// pops them, and a break or continue parks its pixels until the loop's exit or the end of its round.
class VornPixelAssembler2 final : public VornPixelAssembler {
 public:
  VornPixelAssembler2(EmitContext& emit, VornPixelCompiler& compiler) : VornPixelAssembler(emit, compiler) {}

  void emitElse(IfHeaderBlock& header) override;
  void endProgram() override;

 protected:
  void emitIfHeader(IfHeaderBlock& header) override;
  void emitIfFooter(IfFooterBlock& footer) override;
  void emitIfHeaderS(IfHeaderBlock& header) override { ShaderAssembler::emitIfHeaderS(header); }
  void emitIfFooterS(IfFooterBlock& footer) override;
  int emitStaticBranch(bool skipWhen, int constant) override;
  void emitLoopHeader(LoopHeaderBlock& header) override;
  void emitLoopFooter(LoopFooterBlock& footer) override;
  void emitPostLoopFooter(PostLoopFooterBlock& footer) override { emitInstructionList(footer); }
  void emitBreak(JumpBlock& jump) override;
  void emitContinue(JumpBlock& jump) override;

  /// The unit holds floats as they are.
  uint32_t literalChannelValue(Literal literal) const override { return literal.bits; }

  void emitAluRecord(const std::vector<IRInst*>& group) override;
  void emitTextureRecord(IRInst& inst) override;
  void emitPredicateSet(const IRInst& condition) override;
  void setWaitFlag(vorn::PixelInstruction& record) const override;

 private:
  /// An instruction's address is its place among the records.
  uint32_t here() const { return static_cast<uint32_t>(records_.size()); }
  uint32_t emitFlow(const std::array<uint32_t, 3>& words);
  void setTarget(uint32_t record, uint32_t address);
  /// The ALU record that sets each active pixel's flow predicate to the if's test.
  void emitCompare(const IRInst& condition);
  /// The difference whose sign the unit tests for the condition, in these channels.
  IRInst* testDifference(const IRInst& condition, WriteMask mask);
  /// Encodes the group; with `flowCompare`, its one operation only sets the flow predicate by that compare of x, and
  /// with `predicateCompare` the instruction predicate by that compare of each channel.
  void encodeAlu(const std::vector<IRInst*>& group, int flowCompare, int predicateCompare = -1);
  void markPhases();
  bool hintsCache(const IRInst* inst) const;

  struct OpenLoop {
    uint32_t record;
    std::vector<uint32_t> jumps;  ///< Breaks and continues.
  };
  /// Records that hold derivatives, which read across the quad as texture instructions do; true where they hold
  /// nothing else.
  std::vector<std::pair<size_t, bool>> derivatives_;
  /// Texture records that the scheduler put in a phase of their own, as they read what the phase before fetched.
  std::vector<size_t> phaseStarts_;
  std::vector<uint32_t> openIfs_;  ///< The pending jump of each open if: its header's, or its else's.
  std::vector<OpenLoop> openLoops_;
};

}  // namespace vek::sc
