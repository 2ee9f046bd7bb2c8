// One instruction record: what a generator appends, the optimizer rewrites and the assembler encodes.
#pragma once

#include <cstdint>

#include "jit/x86/templates.h"
#include "jit/x86/x86_operands.h"

namespace vek::jit::x86 {

/// 32 bytes, appended to a list by one copy. Branches name their target by its record index; a NOP record with no
/// alignment is a label that costs no bytes.
struct JitInstr {
  Op op = Op::Nop;
  /// The record's place in its list: the number that branches name it by.
  uint16_t index = 0;
  /// For a branch, the low half holds the target record's index.
  OperandWord src;
  int32_t srcDisp = 0;
  OperandWord dst;
  int32_t dstDisp = 0;
  uint32_t unused = 0;
  /// Immediate value; condition code of CMOVcc and SETcc; alignment of an alignment record.
  uint32_t imm0 = 0;
  /// High half of a 64-bit immediate.
  uint32_t imm1 = 0;

  Operand destination() const { return {dst, dstDisp}; }
  Operand source() const { return {src, srcDisp}; }
  uint16_t branchTarget() const { return static_cast<uint16_t>(src.bits & 0xFFFF); }
};
static_assert(sizeof(JitInstr) == 32);

/// The branch marker that appending sets in the half-word above a branch's target.
inline constexpr uint32_t kBranchMark = 2;

}  // namespace vek::jit::x86
