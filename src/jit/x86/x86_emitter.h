// The emitter: generators append instruction records to a list through it, and it assembles the list into code.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "jit/jit_memory.h"
#include "jit/x86/instr.h"

namespace vek::jit {
struct JitCallbacks;
struct JitStageProgram;
}  // namespace vek::jit

namespace vek::jit::x86 {

/// The emitter's ISA word: which template sets the code may use.
enum IsaBit : uint32_t {
  kIsaTwoLane = 0x1,
  kIsaSse = 0x2,
  kIsaSse2 = 0x4,
  /// Further processor extensions, in the order of the descriptor's feature mask.
  kIsaExtensions = 0x1F8,
  kIsaDenormalsAsZero = 0x10000,
  kIsaSseVectorOps = 0x20000,
  kIsa64Bit = 0x40000,
  /// Set in the encoder's flags for the second pass, which writes the final branch displacements.
  kEncodeSecondPass = 0x80000,
};

/// The descriptor's feature mask, as far as the emitter reads it.
enum FeatureBit : uint32_t {
  kFeatureSse = 0x01,
  kFeatureSse2 = 0x02,
  kFeatureTwoLane = 0x10,
  kFeature64Bit = 0x800000,
};

enum TuningFlag : uint32_t {
  kTuneShuffleWithPshufd = 0x08,
  kTuneSplitBroadcasts = 0x10,
  kTuneLongNops = 0x40,
};

enum class EmitStatus : uint32_t { Ready = 0, SettingUp = 1, Unsupported = 2, OutOfMemory = 3 };

/// The ten generic vector operations, each a template of the set in use.
enum class VecOp : uint8_t { Add, Sub, Mul, Min, Max, Move, And, Or, Xor, Shuffle, kCount };

/// What `JitBeginEmit` keeps for the optimizer.
struct OptimizerParams {
  uint32_t p1 = 0;
  uint32_t p2 = 0;
  const std::byte* entries = nullptr;
  uint32_t entryCount = 0;
  uint32_t p4 = 0;
  uint32_t p5 = 0;
};

struct JitEmitter {
  uint32_t isa = 0;
  uint32_t tuningCode = 0;
  uint32_t tuningFlags = 0;
  EmitStatus status = EmitStatus::SettingUp;
  const JitCallbacks* callbacks = nullptr;
  const JitStageProgram* program = nullptr;
  /// The optimizer's block boundaries.
  JitBuffer blockBounds;
  JitInstr cur;
  std::array<Op, static_cast<size_t>(VecOp::kCount)> vecOps{};
  /// Where appends go; `mainList` unless a generator builds a list of its own.
  JitBuffer* instrList = nullptr;
  JitBuffer mainList;
  std::array<JitBuffer, 5> work;
  /// Code address of each record, as an offset into the code buffer.
  JitBuffer instrAddr;
  JitBuffer extra;
  OptimizerParams optimizer;
  /// Offset of the pool file in the register image, for the constants that expansions read at [EBX + d].
  uint32_t poolBase = 0;
  // Kept for the lane translators' subroutines and masked returns.
  int32_t currentFunction = -2;
  uint32_t mainEndJump = 0;
  uint32_t returnInMain = 0;
  uint32_t maskedStoresAfterReturn = 0;

  bool is64Bit() const { return (isa & kIsa64Bit) != 0; }
  bool hasSse2() const { return (isa & kIsaSse2) != 0; }
  Op vecOp(VecOp op) const { return vecOps[static_cast<size_t>(op)]; }
};

/// The records of a list.
std::span<JitInstr> RecordsOf(const JitBuffer& list);

void JitEmitFull(JitEmitter& e, Op op, Operand dst, Operand src, uint32_t imm0, uint32_t imm1);
inline void JitEmit(JitEmitter& e, Op op, Operand dst, Operand src = kNoOperand) { JitEmitFull(e, op, dst, src, 0, 0); }
inline void JitEmitDstImm(JitEmitter& e, Op op, Operand dst, uint32_t imm0, uint32_t imm1 = 0) {
  JitEmitFull(e, op, dst, kNoOperand, imm0, imm1);
}
inline void JitEmitDst(JitEmitter& e, Op op, Operand dst) { JitEmitFull(e, op, dst, kNoOperand, 0, 0); }
inline void JitEmitImm(JitEmitter& e, Op op, uint32_t imm0, uint32_t imm1 = 0) {
  JitEmitFull(e, op, kNoOperand, kNoOperand, imm0, imm1);
}
/// A branch to a record of the list, which may come later; the answer is the branch's own index.
uint16_t JitEmitBranch(JitEmitter& e, Op op, uint16_t target, Cond cond = Cond::Overflow);
/// A label: a NOP record that costs no bytes. The answer is its index.
uint16_t JitEmitLabel(JitEmitter& e);
/// The index that the next appended record will get.
uint16_t JitNextIndex(const JitEmitter& e);

void JitSubmitInstr(JitEmitter& e);
void JitAppendInstr(JitEmitter& e);
void JitExpandPseudoOp(JitEmitter& e);
void JitPatchBranchTarget(JitInstr* record, uint16_t target, uint32_t flag);

/// Appends the list's code to `codeBuffer`; the answer is the number of bytes, 0 on any failure.
uint32_t JitAssemble(JitBuffer& codeBuffer, JitEmitter& e, JitBuffer& list);
void JitResolveBranches(JitEmitter& e, JitBuffer& list, std::byte* codeBase);
/// Encodes one record at `out` (`codeBase` is where the code buffer starts, for branch addresses); the answer is
/// the number of bytes, at most 15 except for an alignment record. A record that this code cannot hold (an
/// absolute address or an extended register where there is none) sets the status to `Unsupported`.
uint32_t JitEncodeInstr(JitEmitter& e, std::byte* out, std::byte* codeBase, JitInstr& record, uint32_t flags);

JitResult JitInitEmitter(JitEmitter& e, uint32_t featureMask, const JitCallbacks& callbacks, uint32_t tuningWord,
                         const JitStageProgram* program);
void JitResetEmitBuffers(JitEmitter& e, JitBuffer& list);
JitResult JitBeginEmit(JitEmitter& e, uint32_t recordCountEstimate, JitBuffer& list, const OptimizerParams& params,
                       const JitBuffer* entryBuffer);
void JitDestroyEmitter(JitEmitter& e);

/// The list as assembly text, one record a line, branches by target index: what a failing test shows.
std::string PrintInstrList(std::span<const JitInstr> records);

}  // namespace vek::jit::x86
