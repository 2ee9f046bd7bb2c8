#pragma once

#include <span>
#include <vector>

#include "gpu/yolt/shader/alu_kernels.h"
#include "hw/chip/isa/flow_word.h"

namespace vek::gpu {

struct AluOperand {
  enum class Kind : uint8_t { Register, Previous, Fixed, Constant, Cached };

  Kind kind = Kind::Fixed;
  bool relative = false;
  yolt::IndexMode indexMode{};
  uint8_t channel = 0;  ///< For `Previous`, the slot.
  uint8_t buffer = 0;
  uint32_t number = 0;  ///< The register or the constant; for `Fixed`, the value's bits.
  uint32_t clearedBits = 0;
  uint32_t flippedBits = 0;
};

struct AluOperation {
  static constexpr size_t kMaxOperands = 8;

  AluKernel kernel;
  unsigned firstSlot;
  std::vector<AluOperand> operands;
};

/// What becomes of one slot's result.
struct AluRetirement {
  unsigned slot;
  yolt::AluInstruction instruction;
  AluEffect effect;
};

struct DecodedGroup {
  std::vector<AluOperation> operations;
  std::vector<AluRetirement> retirements;
};

/// An ALU clause whose groups are known to keep the hardware's rules.
struct AluClause {
  yolt::AluClauseWord word;
  std::vector<DecodedGroup> groups;
  bool kills = false;
};

/// Throws `ShaderFault`.
/// The clause opcodes that the model runs; the field's one other value (12) it refuses.
bool RunsAluClauseOp(yolt::AluClauseOp op);

AluClause DecodeAluClause(const yolt::AluClauseWord& word, std::span<const uint32_t> words, yolt::AluLayout layout,
                          yolt::ConstantReads constants);

}  // namespace vek::gpu
