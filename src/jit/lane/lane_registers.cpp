#include "jit/lane/lane_registers.h"

#include "jit/gen/generators.h"
#include "jit/lane/translator.h"
#include "jit/state.h"
#include "jit/x86/x86_emitter.h"

namespace vek::jit {
namespace {

using namespace x86;

void Stamp(JitRegisterAllocator& a, LaneRegisterEntry& entry) {
  entry.stamp = a.age++;
  if (a.age == 0) a.age = 1;
}

}  // namespace

Operand LaneRegisterOperand(const JitRegisterAllocator& a, uint32_t i) {
  return {OperandWord::Make(AddrClass::Register, i, a.kind), 0};
}

void InitRegisterAllocator(JitRegisterAllocator& a, JitEmitter& emitter, const JitState& state) {
  a.emitter = &emitter;
  a.state = &state;
  a.count = emitter.is64Bit() && !(emitter.isa & kIsaTwoLane && !(emitter.isa & kIsaSse)) ? 16 : 8;
  a.kind = emitter.isa & kIsaSse ? RegKind::Xmm : RegKind::Mmx;
  ResetLaneRegisters(a);
}

void ResetLaneRegisters(JitRegisterAllocator& a) {
  a.entries = {};
  a.age = 1;
  a.search = a.count - 1;
}

void AllocScratchRegister(JitRegisterAllocator& a, LaneOperand& out, uint32_t key) {
  const uint32_t start = (a.search + 1) % a.count;
  uint32_t best = 0, bestStamp = 0xFFFFFFFF;
  bool taken = false;
  for (uint32_t n = 0; n < a.count && !taken; ++n) {
    const uint32_t i = (start + n) % a.count;
    const LaneRegisterEntry& entry = a.entries[i];
    if (entry.uses) continue;
    if (entry.cached) {
      if (entry.stamp < bestStamp) {
        best = i;
        bestStamp = entry.stamp;
      }
    } else if (key == kNoKey || entry.key == key) {
      best = i;
      taken = true;
    } else if (bestStamp != 0) {
      best = i;
      bestStamp = 0;
    }
  }
  if (a.entries[best].uses) {
    // Every register is in use: the handler asked for more than the set has, and the stage is left to the
    // interpreter rather than given a register that holds a live value.
    if (a.translator) a.translator->refuse();
    out.where = LaneRegisterOperand(a, best);
    out.resolved = true;
    return;
  }
  a.search = best;
  WriteBackRegister(a, best);
  LaneRegisterEntry& entry = a.entries[best];
  entry.dirty = false;
  entry.cached = key != kNoKey;
  entry.uses = 1;
  if (entry.cached) Stamp(a, entry);
  entry.key = key;
  out.where = LaneRegisterOperand(a, best);
  out.resolved = true;
}

void ReleaseLaneRegister(JitRegisterAllocator& a, const LaneOperand& operand) {
  if (!operand.isRegister()) return;
  LaneRegisterEntry& entry = a.entries[operand.registerNumber() % a.count];
  if (entry.uses) --entry.uses;
}

bool FindCachedOperand(JitRegisterAllocator& a, uint32_t key, LaneOperand& out) {
  out.resolved = true;
  for (uint32_t i = 0; key != kNoKey && i < a.count; ++i) {
    LaneRegisterEntry& entry = a.entries[i];
    if (!entry.cached || entry.key != key) continue;
    ++entry.uses;
    Stamp(a, entry);
    out.where = LaneRegisterOperand(a, i);
    return true;
  }
  out.where = At(ebx, static_cast<int32_t>(key));
  return false;
}

bool LookupCachedSource(JitRegisterAllocator& a, LaneOperand& operand) {
  return FindCachedOperand(a, JitDecodeOperand(*a.state, operand.il), operand);
}

void ForgetCachedKey(JitRegisterAllocator& a, uint32_t key) {
  if (key == kNoKey) return;
  for (uint32_t i = 0; i < a.count; ++i) {
    LaneRegisterEntry& entry = a.entries[i];
    if (entry.cached && entry.key == key) {
      entry.cached = entry.dirty = false;
      entry.key = kNoKey;
    }
  }
}

void AttachRegisterToKey(JitRegisterAllocator& a, const LaneOperand& reg, uint32_t key) {
  ForgetCachedKey(a, key);
  LaneRegisterEntry& entry = a.entries[reg.registerNumber() % a.count];
  entry.cached = true;
  entry.dirty = false;
  entry.uses = 1;
  entry.key = key;
  Stamp(a, entry);
}

void AttachDirtyRegister(JitRegisterAllocator& a, const LaneOperand& reg, JitOperandWord operand) {
  const uint32_t key = JitDecodeOperand(*a.state, operand);
  ForgetCachedKey(a, key);
  LaneRegisterEntry& entry = a.entries[reg.registerNumber() % a.count];
  entry.cached = entry.dirty = true;
  entry.uses = 1;
  entry.key = key;
  Stamp(a, entry);
}

void DetachRegisterForWrite(JitRegisterAllocator& a, LaneOperand& operand) {
  if (!operand.isRegister()) return;
  const uint32_t i = operand.registerNumber() % a.count;
  LaneRegisterEntry& entry = a.entries[i];
  if (entry.uses <= 1) {
    WriteBackRegister(a, i);
    entry.cached = entry.dirty = false;
    entry.key = kNoKey;
    return;
  }
  const Operand old = operand.where;
  AllocScratchRegister(a, operand, kNoKey);
  --entry.uses;
  JitEmit(*a.emitter, a.emitter->vecOp(VecOp::Move), operand.where, old);
}

void WriteBackRegister(JitRegisterAllocator& a, uint32_t i) {
  LaneRegisterEntry& entry = a.entries[i];
  if (!entry.cached || !entry.dirty) return;
  StoreRegisterToRegFile(a, At(ebx, static_cast<int32_t>(entry.key)), LaneRegisterOperand(a, i));
  entry.dirty = false;
}

void FlushLaneRegisters(JitRegisterAllocator& a) {
  for (uint32_t i = 0; i < a.count; ++i) {
    WriteBackRegister(a, i);
    a.entries[i].cached = false;
  }
}

void StoreRegisterToRegFile(JitRegisterAllocator& a, Operand destination, Operand source) {
  JitEmitter& e = *a.emitter;
  if (a.translator && a.translator->divergentDepth) {
    // New value where the lane is enabled, the old one where it is not: the mask holds the disabled lanes.
    const auto pool = [&](PoolEntry n) {
      return Operand(At(ebx, static_cast<int32_t>(16 * static_cast<uint32_t>(n))));
    };
    JitEmit(e, e.vecOp(VecOp::Move), pool(PoolEntry{5}), source);
    JitEmit(e, e.vecOp(VecOp::Move), source, At(esi, gen::kDisabledLanes));
    JitEmit(e, e.vecOp(VecOp::And), source, destination);
    JitEmit(e, e.vecOp(VecOp::Move), pool(PoolEntry{6}), source);
    JitEmit(e, e.vecOp(VecOp::Move), source, At(esi, gen::kDisabledLanes));
    JitEmit(e, e.vecOp(VecOp::Xor), source, pool(PoolEntry::AllOnes));
    JitEmit(e, e.vecOp(VecOp::And), source, pool(PoolEntry{5}));
    JitEmit(e, e.vecOp(VecOp::Or), source, pool(PoolEntry{6}));
  }
  JitEmit(e, e.vecOp(VecOp::Move), destination, source);
}

}  // namespace vek::jit
