#pragma once

#include <optional>
#include <vector>

#include "hw/chip/vorn/pixel_code.h"
#include "sc/targets/shader_assembler.h"
#include "sc/targets/vorn/pixel/pixel_operations.h"
#include "sc/targets/vorn/pixel/vorn_pixel_compiler.h"

namespace vek::sc {

/// Writes a scheduled and allocated pixel program of device classes 1 and 2 as the records of `pixel_program.h`:
/// one ALU record for each issue group of one or two operations, one texture record for each texture instruction or
/// kill. The words of an ALU record are in `alu_encoding.cpp`.
class VornPixelAssembler : public ShaderAssembler {
 public:
  VornPixelAssembler(EmitContext& emit, VornPixelCompiler& compiler);

  void beginCode() override {}
  void emitElse(IfHeaderBlock&) override { refuse(); }
  void endProgram() override;
  bool isProgramTooLong() const override;
  void writeProgram(ShaderCompileOutput& output) override;

 protected:
  void emitInstructionList(IRBlock& block) override;
  /// With `wholeQuad`, the first record that the list writes, or the next one after it where it writes none, is one
  /// that the whole quad waits for.
  void emitList(IRBlock& block, bool wholeQuad);
  // The unit has no flow control: whatever of it reaches the assembler is refused.
  void emitIfHeader(IfHeaderBlock&) override { refuse(); }
  void emitIfFooter(IfFooterBlock&) override { refuse(); }
  void emitIfHeaderS(IfHeaderBlock&) override { refuse(); }
  void emitIfFooterS(IfFooterBlock&) override { refuse(); }
  int emitStaticBranch(bool, int) override { refuse(); }
  void emitLoopHeader(LoopHeaderBlock&) override { refuse(); }
  void emitLoopFooter(LoopFooterBlock&) override { refuse(); }
  void emitPostLoopFooter(PostLoopFooterBlock&) override { refuse(); }
  void emitBreak(JumpBlock&) override { refuse(); }
  void emitContinue(JumpBlock&) override { refuse(); }

  void emitAlu(IRInst& inst) override { emitAluRecord({&inst}); }
  void emitExport(IRInst& inst) override { emitAluRecord({&inst}); }
  void emitTexture(IRInst& inst) override { emitTextureRecord(inst); }
  void emitVertexFetch(IRInst&) override { refuse(); }

  /// The unit's 24-bit float, which the driver turns back into a float for the constant tables.
  uint32_t literalChannelValue(Literal literal) const override;

 protected:
  [[noreturn]] void refuse() const;

  virtual void emitAluRecord(const std::vector<IRInst*>& group);
  /// The condition of a flattened if, which sets the predicate that the arms' instructions run on.
  virtual void emitPredicateSet(const IRInst&) { refuse(); }
  virtual void emitTextureRecord(IRInst& inst);
  void append(const vorn::PixelInstruction& record);
  /// Tells the unit that the record's results are read by the next one before they would otherwise be there.
  virtual void setWaitFlag(vorn::PixelInstruction& record) const;
  /// The records that the whole quad waits for: the first of each list that runs for the whole quad, or where such a
  /// list writes none, the next record written.
  std::vector<size_t> quadWaits_;
  bool quadWaitPending_ = false;
  /// The last texture records of lists that run for the whole quad: their phase ends there.
  std::vector<size_t> phaseEnds_;

  /// The source address of a value: a temporary or a constant register; 64 of each with the fifth word. The unified
  /// class also reads a few literal values from the address itself, and constants counted from the loop index.
  struct Address {
    enum class Kind : uint8_t { Temporary, Constant, InlineFloat, ConstantByLoop };
    uint32_t number = 0;
    Kind kind = Kind::Temporary;
    bool constant() const { return kind != Kind::Temporary; }
  };
  std::optional<Address> addressOf(const IRInst& inst, int i) const;
  /// Of a value that a source reads through this swizzle, itself or through a MIX.
  std::optional<Address> addressOf(const IRInst& value, Swizzle swizzle) const;
  static int64_t KeyOf(Address address) { return int64_t{ToUnderlying(address.kind)} << 8 | address.number; }
  uint32_t destinationRegister(const IRInst& inst);

  VornPixelCompiler& compiler_;
  FlowGraph& graph_;
  vorn::PixelStoredProgram& info_;
  std::vector<vorn::PixelInstruction> records_;
  int highestTemporary_ = -1;
  /// Whether the last record was an ALU one, and the registers that the texture records since then wrote.
  bool afterAlu_ = false;
  uint64_t phaseWrites_ = 0;
  /// As the layer groups the records: a node's texture instructions come before its ALU instructions.
  int nodes_ = 1;
};

/// Sets in the words of the units that an instruction takes the operation that each runs, and the result's shift and
/// clamp; under a scalar operation the RGB unit copies what the alpha unit computes. For the words of either class.
template <class UnitWords>
void SetUnitOperations(const IRInst& inst, const vorn_pixel::Operation& operation, vorn_pixel::Units units,
                       UnitWords& rgb, UnitWords& alpha) {
  if (units.rgb) {
    rgb.opcode = operation.form == vorn_pixel::Form::Scalar ? static_cast<uint32_t>(vorn::pixel::RgbOp::ReplicateAlpha)
                                                            : operation.rgb;
    rgb.shift = inst.resultShift;
    rgb.saturate = inst.clamp;
  }
  if (units.alpha) {
    alpha.opcode = operation.alpha;
    alpha.shift = inst.resultShift;
    alpha.saturate = inst.clamp;
  }
}

}  // namespace vek::sc
