// The lane registers of generated code, handed out one instruction at a time, and at the same time a small
// write-back cache of the register-file image: a register may hold one location's current value, clean or dirty.
#pragma once

#include <array>
#include <cstdint>

#include "jit/jit_operand.h"
#include "jit/x86/x86_operands.h"

namespace vek::jit {

struct JitState;
namespace x86 {
struct JitEmitter;
}

/// A value that a handler knows without looking at it.
enum class ConstKind : uint8_t { Ordinary, Zero, One, MinusOne };

/// What a handler works on: where one IL component of four lanes is, and what is still to be done to it.
struct LaneOperand {
  JitOperandWord il;
  x86::Operand where;
  bool resolved = false;
  /// The value is the negation of what the location holds.
  bool negate = false;
  ConstKind kind = ConstKind::Ordinary;

  bool isRegister() const { return resolved && where.word.isRegister(); }
  uint32_t registerNumber() const { return where.word.reg(); }
};

/// A key that names no location.
inline constexpr uint32_t kNoKey = 0x7FFFFFFF;

struct LaneRegisterEntry {
  bool cached = false;
  bool dirty = false;
  uint32_t stamp = 0;
  uint32_t key = kNoKey;
  uint32_t uses = 0;
};

struct JitTranslator;

struct JitRegisterAllocator {
  std::array<LaneRegisterEntry, 16> entries{};
  uint32_t age = 1;
  uint32_t count = 8;
  uint32_t search = 7;
  /// MMX registers for the two-lane set, XMM registers otherwise.
  x86::RegKind kind = x86::RegKind::Xmm;
  x86::JitEmitter* emitter = nullptr;
  const JitState* state = nullptr;
  /// For the stores that must keep disabled lanes.
  JitTranslator* translator = nullptr;
};

void InitRegisterAllocator(JitRegisterAllocator& a, x86::JitEmitter& emitter, const JitState& state);
void ResetLaneRegisters(JitRegisterAllocator& a);
/// A register for `key` (or an anonymous one for `kNoKey`): an empty register first, else the least recently used
/// one, written back first.
void AllocScratchRegister(JitRegisterAllocator& a, LaneOperand& out, uint32_t key = kNoKey);
void ReleaseLaneRegister(JitRegisterAllocator& a, const LaneOperand& operand);
/// True and a register operand when a register caches the key; else false and [EBX + key].
bool FindCachedOperand(JitRegisterAllocator& a, uint32_t key, LaneOperand& out);
bool LookupCachedSource(JitRegisterAllocator& a, LaneOperand& operand);
void ForgetCachedKey(JitRegisterAllocator& a, uint32_t key);
void AttachRegisterToKey(JitRegisterAllocator& a, const LaneOperand& reg, uint32_t key);
void AttachDirtyRegister(JitRegisterAllocator& a, const LaneOperand& reg, JitOperandWord operand);
/// Makes the register private before its holder overwrites it: a shared register is copied first.
void DetachRegisterForWrite(JitRegisterAllocator& a, LaneOperand& operand);
void WriteBackRegister(JitRegisterAllocator& a, uint32_t entry);
/// Writes every dirty register back; afterwards no register caches a location.
void FlushLaneRegisters(JitRegisterAllocator& a);
/// The register operand of entry i.
x86::Operand LaneRegisterOperand(const JitRegisterAllocator& a, uint32_t i);

/// Stores a register to the register file, keeping the disabled lanes' old values inside divergent flow.
void StoreRegisterToRegFile(JitRegisterAllocator& a, x86::Operand destination, x86::Operand source);

}  // namespace vek::jit
