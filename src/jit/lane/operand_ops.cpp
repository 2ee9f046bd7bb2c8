// Where a handler's values come from and go to: sources are loaded as lane operands with their modifiers, results
// become dirty cached registers of their destination, and negations may stay pending for the handler to fold.
#include <bit>
#include <cstring>

#include "jit/gen/generators.h"
#include "jit/gen/math.h"
#include "jit/lane/translator.h"
#include "jit/state.h"
#include "jit/variant.h"
#include "jit/x86/instr.h"

namespace vek::jit {
namespace {

using namespace x86;

constexpr uint32_t kOneBits = 0x3F800000, kMinusOneBits = 0xBF800000;

void StoreIndexedResult(JitTranslator& t, const IlInstruction& instruction, LaneOperand& result, uint32_t mask);

bool LaneFile(uint32_t file) { return file == kTempFile || file == kVertexFile || file == kOutputFile; }

/// A value that all lanes share, repeated across the lanes of a fresh register that caches it.
void LoadShared(JitTranslator& t, LaneOperand& out, uint32_t offset) {
  if (FindCachedOperand(t.regs(), offset, out)) return;
  AllocScratchRegister(t.regs(), out, offset);
  t.generators.scalarBroadcast(t, out, At(ebx, static_cast<int32_t>(offset)));
}

/// Known constants fold into the handler's choice of instructions.
ConstKind LiteralKind(uint32_t bits, DataKind kind) {
  if (bits == 0) return ConstKind::Zero;
  if (kind == DataKind::Float) {
    if (bits == kOneBits) return ConstKind::One;
    if (bits == kMinusOneBits) return ConstKind::MinusOne;
  } else {
    if (bits == 1) return ConstKind::One;
    if (bits == 0xFFFFFFFF) return ConstKind::MinusOne;
  }
  return ConstKind::Ordinary;
}

void ToRegister(JitTranslator& t, LaneOperand& operand) {
  if (operand.isRegister()) {
    DetachRegisterForWrite(t.regs(), operand);
    return;
  }
  const Operand from = operand.where;
  AllocScratchRegister(t.regs(), operand, kNoKey);
  JitEmit(t.e(), t.e().vecOp(VecOp::Move), operand.where, from);
}

/// A folded constant that a modifier changes becomes an ordinary value first.
void Unfold(JitTranslator& t, LaneOperand& operand) {
  if (operand.kind == ConstKind::Ordinary) return;
  operand.kind = ConstKind::Ordinary;
  ToRegister(t, operand);
}

void ApplySourceModifiers(JitTranslator& t, const JitSource& source, LaneOperand& o, DataKind kind) {
  if (kind == DataKind::Integer) {
    if (source.absolute) {
      Unfold(t, o);
      ToRegister(t, o);
      LaneOperand mask = ScratchLane(t);
      IntOp(t, Op::Movdqa, mask, o);
      IntOp(t, Op::PsradImm, mask, kNoOperand, 31);
      IntOp(t, Op::Pxor, o, mask);
      IntOp(t, Op::Psubd, o, mask);
      Release(t, mask);
    }
  } else {
    const bool changes =
        source.invert || source.bias || source.doubled || source.sign || source.absolute || source.clamp;
    if (changes) {
      Unfold(t, o);
      ToRegister(t, o);
    }
    if (source.invert) {
      LaneOp(t, VecOp::Xor, o, Pool(t, PoolEntry::SignMask));
      LaneOp(t, VecOp::Add, o, Pool(t, PoolEntry::One));
    }
    if (source.bias) LaneOp(t, VecOp::Sub, o, Pool(t, PoolEntry::Half));
    if (source.doubled) LaneOp(t, VecOp::Add, o, o);
    if (source.sign) {
      // -1.0 below zero, +1.0 above, and zero stays zero.
      LaneOperand above = ScratchLane(t);
      LaneOp(t, VecOp::Xor, above, above);
      t.generators.compareMask(t, above, o, il::Relation::Less);
      t.generators.compareMask(t, o, PoolOperand(t, PoolEntry::Zero), il::Relation::Less);
      LaneOp(t, VecOp::And, o, Pool(t, PoolEntry::MinusOne));
      LaneOp(t, VecOp::And, above, Pool(t, PoolEntry::One));
      LaneOp(t, VecOp::Or, o, above);
      Release(t, above);
    }
    if (source.absolute) LaneOp(t, VecOp::And, o, Pool(t, PoolEntry::AbsMask));
    if (source.clamp) {
      ApplyPendingNegate(t, o, kind);
      LaneOp(t, VecOp::Min, o, Pool(t, PoolEntry::One));
      LaneOp(t, VecOp::Max, o, Pool(t, PoolEntry::Zero));
    }
  }
  if (!(t.flags & kLazySign)) ApplyPendingNegate(t, o, kind);
}

x86::Operand ConstantOperand(const JitTranslator& t, ConstKind kind, DataKind data) {
  switch (kind) {
    case ConstKind::Zero: return Pool(t, PoolEntry::Zero);
    case ConstKind::One: return Pool(t, data == DataKind::Integer ? PoolEntry::IntOne : PoolEntry::One);
    case ConstKind::MinusOne: return Pool(t, data == DataKind::Integer ? PoolEntry::AllOnes : PoolEntry::MinusOne);
    case ConstKind::Ordinary: break;
  }
  return kNoOperand;
}

/// The offset of a value that all lanes share, as the interpreter reads it.
uint32_t SharedOffset(const JitState& state, JitOperandWord operand, uint32_t component) {
  if (operand.file() == kConstBoolFile) return JitDecodeOperand(state, operand.withComponent(0));
  return JitDecodeOperand(state, operand.withComponent(0)) + 4 * component;
}

/// Each lane's index: its value of the index register, or the innermost loop's counter, which all lanes share.
void LoadRelativeIndex(JitTranslator& t, JitRelative relative, JitOperandWord reg, LaneOperand& into) {
  if (relative == JitRelative::LoopCounter) return LoadLoopCounterLanes(t, into);
  LaneOperand index;
  index.il = reg;
  LookupCachedSource(t.regs(), index);
  LaneOp(t, VecOp::Move, into, index);
  Release(t, index);
}

bool SameGather(const JitSource& a, const JitSource& b);

/// The keys under which an offset-table entry's register offsets and in-range mask are cached: past every image
/// offset, and apart from the gathered constants' keys.
constexpr uint32_t kOffsetKeyBase = 0x7E000000;

/// Forgets the offsets formed from an address register, whose values change with it.
void ForgetOffsetRows(JitTranslator& t) {
  for (uint32_t slot = 0; slot < t.offsetRows.size(); ++slot) {
    if (!t.offsetRows[slot].active) continue;
    t.offsetRows[slot].active = false;
    for (uint32_t k = 0; k < 2; ++k) ForgetCachedKey(t.regs(), kOffsetKeyBase + 2 * slot + k);
  }
}

/// Forgets the offsets formed from a temporary's component that is about to be written: a read through it later must
/// see the new index.
void ForgetOffsetRowsIndexedBy(JitTranslator& t, JitOperandWord component) {
  for (uint32_t slot = 0; slot < t.offsetRows.size(); ++slot) {
    const JitSource& source = t.offsetRows[slot].source;
    if (!t.offsetRows[slot].active || source.relative != JitRelative::Index ||
        source.relativeRegister.withComponent(0) != component.withComponent(0) ||
        source.relativeRegister.component() != component.component())
      continue;
    t.offsetRows[slot].active = false;
    for (uint32_t k = 0; k < 2; ++k) ForgetCachedKey(t.regs(), kOffsetKeyBase + 2 * slot + k);
  }
}

/// Into fresh registers: each lane's offset of the register (component 0) that its own index names, relative to the
/// file's register 0, and the mask of lanes whose register lies inside the span that the index may reach. Formed
/// once per source while registers still hold them; later reads of its other components copy them.
void RowOffsets(JitTranslator& t, const JitSource& source, LaneOperand& offsets, LaneOperand& valid) {
  const JitState& state = *t.state;
  const bool shared = IsSharedValueFile(source.operand.file());
  auto& table = t.offsetRows;
  uint32_t slot = 0;
  while (slot < table.size() && !(table[slot].active && SameGather(table[slot].source, source))) ++slot;
  offsets = ScratchLane(t);
  valid = ScratchLane(t);
  LaneOperand cachedRow, cachedValid;
  if (slot < table.size() && FindCachedOperand(t.regs(), kOffsetKeyBase + 2 * slot, cachedRow)) {
    if (FindCachedOperand(t.regs(), kOffsetKeyBase + 2 * slot + 1, cachedValid)) {
      LaneOp(t, VecOp::Move, offsets, cachedRow);
      LaneOp(t, VecOp::Move, valid, cachedValid);
      Release(t, cachedRow, cachedValid);
      return;
    }
    Release(t, cachedRow);
  }
  if (slot == table.size()) {
    slot = 0;
    while (slot < table.size() && table[slot].active) ++slot;
    if (slot == table.size()) slot = t.nextOffsetRow++ % table.size();
    table[slot] = {true, source};
  }
  for (uint32_t k = 0; k < 2; ++k) ForgetCachedKey(t.regs(), kOffsetKeyBase + 2 * slot + k);
  LoadRelativeIndex(t, source.relative, source.relativeRegister, offsets);
  LaneOperand constant = ScratchLane(t);
  gen::BroadcastImmediate(t, constant, source.operand.index() + static_cast<uint32_t>(source.relativeOffset));
  IntOp(t, Op::Paddd, offsets, constant);
  // first <= index <= last, as signed integers.
  gen::BroadcastImmediate(t, constant, source.relativeBase - 1);
  LaneOp(t, VecOp::Move, valid, offsets);
  IntOp(t, Op::Pcmpgtd, valid, constant);
  gen::BroadcastImmediate(t, constant, source.relativeBase + source.relativeSpan);
  IntOp(t, Op::Pcmpgtd, constant, offsets);
  IntOp(t, Op::Pand, valid, constant);
  const uint32_t registerBytes = shared ? 16 : state.regStride;
  IntOp(t, Op::PslldImm, offsets, kNoOperand, registerBytes == 16 ? 4 : 6);
  Release(t, constant);
  for (uint32_t k = 0; k < 2; ++k) {
    LaneOperand copy = ScratchLane(t);
    LaneOp(t, VecOp::Move, copy, k ? valid : offsets);
    AttachRegisterToKey(t.regs(), copy, kOffsetKeyBase + 2 * slot + k);
    Release(t, copy);
  }
}

/// Each lane's byte offset in the image of component `component` of the register that its own index names, and the
/// mask of lanes whose register lies inside the span that the index may reach; a lane outside it gets offset 0.
/// False for a file that cannot be gathered from.
bool GatherOffsets(JitTranslator& t, const JitSource& source, uint32_t component, LaneOperand& offsets,
                   LaneOperand& valid) {
  const JitState& state = *t.state;
  const uint32_t file = source.operand.file();
  const bool shared = IsSharedValueFile(file);
  if ((!shared && !LaneFile(file)) || state.regTypeBase[file] < 0 || !source.relativeSpan) return false;
  // The gather reads the image: registers newer than it are written back first, so that nothing is stored between
  // the lanes' loads.
  if (!shared)
    for (uint32_t i = 0; i < t.regs().count; ++i) WriteBackRegister(t.regs(), i);
  RowOffsets(t, source, offsets, valid);
  LaneOperand constant = ScratchLane(t);
  const uint32_t start = JitDecodeOperand(state, source.operand.withIndex(0).withComponent(0)) +
                         (shared ? 4 * component : component << state.componentShift);
  gen::BroadcastImmediate(t, constant, start);
  IntOp(t, Op::Paddd, offsets, constant);
  if (!shared) {
    LaneOp(t, VecOp::Move, constant, Pool(t, PoolEntry::LaneNumbers));
    IntOp(t, Op::PslldImm, constant, kNoOperand, 2);
    IntOp(t, Op::Paddd, offsets, constant);
  }
  IntOp(t, Op::Pand, offsets, valid);
  Release(t, constant);
  return true;
}

/// Loads `what(lane)` from the image at each lane's offset, lane 0 first.
template <class Load>
void ForEachLaneOffset(JitTranslator& t, const LaneOperand& offsets, Load&& load) {
  for (unsigned l = 0; l < t.lanes(); ++l) {
    if (l) IntOp(t, Op::Pshufd, offsets.where, offsets.where, 0x39);
    IntOp(t, Op::MovdXmm, eax, offsets.where);
    load(l, At(ebx, eax, 1, 0));
  }
}

/// Each lane reads the register that its own index names: the operand's index plus the offset plus the lane's value
/// of the index register. A lane whose register lies outside the span that the index may reach reads 0.
bool LoadGatheredSource(JitTranslator& t, const JitSource& source, uint32_t component, LaneOperand& out) {
  LaneOperand offsets, valid;
  if (!GatherOffsets(t, source, component, offsets, valid)) return false;
  if (source.relative == JitRelative::LoopCounter && IsSharedValueFile(source.operand.file())) {
    // Every lane reads the same constant: one load, repeated across the lanes.
    IntOp(t, Op::MovdXmm, eax, offsets.where);
    LaneOperand value = ScratchLane(t);
    t.generators.scalarBroadcast(t, value, At(ebx, eax, 1, 0));
    LaneOp(t, VecOp::And, value, valid);
    Release(t, offsets, valid);
    out.where = value.where;
    out.resolved = true;
    return true;
  }
  std::array<LaneOperand, 4> lanes;
  ForEachLaneOffset(t, offsets, [&](unsigned l, Operand at) {
    lanes[l] = ScratchLane(t);
    JitEmit(t.e(), t.twoLanes() ? Op::MovdMmx : Op::Movss, lanes[l].where, at);
  });
  if (t.twoLanes()) {
    Emit(t, Op::MmxPunpckldq, lanes[0], lanes[1]);
  } else {
    Emit(t, Op::Unpcklps, lanes[0], lanes[1]);
    Emit(t, Op::Unpcklps, lanes[2], lanes[3]);
    Emit(t, Op::Movlhps, lanes[0], lanes[2]);
  }
  LaneOp(t, VecOp::And, lanes[0], valid);
  for (unsigned l = 1; l < t.lanes(); ++l) Release(t, lanes[l]);
  Release(t, offsets, valid);
  out.where = lanes[0].where;
  out.resolved = true;
  return true;
}

/// The key under which the gathered component of a gather-table entry is cached: past every image offset.
constexpr uint32_t kGatherKeyBase = 0x7F000000;

bool SameGather(const JitSource& a, const JitSource& b) {
  return a.operand.withComponent(0) == b.operand.withComponent(0) && a.relative == b.relative &&
         a.relativeRegister == b.relativeRegister && a.relativeOffset == b.relativeOffset &&
         a.relativeBase == b.relativeBase && a.relativeSpan == b.relativeSpan;
}

/// Forgets every constant gathered through an address register, whose values change with it.
void ForgetGathers(JitTranslator& t) {
  for (uint32_t slot = 0; slot < t.gathers.size(); ++slot) {
    if (!t.gathers[slot].active) continue;
    t.gathers[slot].active = false;
    for (uint32_t c = 0; c < 4; ++c) ForgetCachedKey(t.regs(), kGatherKeyBase + 4 * slot + c);
  }
}

/// A constant read through an address-register component is gathered whole when the instructions that follow, up
/// to the next flow instruction or write of that component, read three or more of its components; each component
/// then stays cached until the address register changes.
bool Gatherable(const JitSource& source) {
  return source.operand.file() == kConstFloatFile && source.relative == JitRelative::Address;
}

uint32_t ComponentsReadAhead(const JitTranslator& t, const JitSource& source) {
  if (!t.program || !t.current) return 0;
  const auto& code = t.program->instructions;
  uint32_t components = 0;
  for (size_t i = static_cast<size_t>(t.current - code.data()); i < code.size(); ++i) {
    const IlInstruction& ins = code[i];
    if (il::Info(ins.opcode).kind == il::OpcodeKind::Flow) break;
    const uint32_t places = ins.opcode == il::Opcode::Dp3 || ins.opcode == il::Opcode::Dp4 ? 0xF
                            : il::Info(ins.opcode).kind == il::OpcodeKind::Lanewise
                                ? [&] {
                                    uint32_t m = 0;
                                    for (unsigned c = 0; c < 4; ++c)
                                      if (ins.dest.mode(c) == il::WriteMode::Write) m |= 1u << c;
                                    return m;
                                  }()
                                : 0;
    for (unsigned s = 0; s < std::min<unsigned>(ins.sourceCount, 3); ++s) {
      if (!SameGather(ins.source[s], source)) continue;
      for (unsigned p = 0; p < 4; ++p)
        if ((places >> p & 1) && ins.source[s].select[p] < 4) components |= 1u << ins.source[s].select[p];
    }
    const JitOperandWord address = source.relativeRegister;
    if (ins.dest.operand.file() == kAddressFile && ins.dest.operand.index() == address.index() &&
        ins.dest.mode(address.component()) != il::WriteMode::Keep)
      break;
  }
  return components;
}

/// The gathered component when a register still holds it, all four gathered at once when enough of them will be
/// read, or this one alone; false when the source is not a constant read through an address register, or cannot be
/// gathered.
bool LoadCachedGather(JitTranslator& t, const JitSource& source, uint32_t component, LaneOperand& out) {
  auto& table = t.gathers;
  uint32_t slot = 0;
  while (slot < table.size() && !(table[slot].active && SameGather(table[slot].source, source))) ++slot;
  if (slot < table.size() && FindCachedOperand(t.regs(), kGatherKeyBase + 4 * slot + component, out)) return true;
  if (slot == table.size()) {
    slot = 0;
    while (slot < table.size() && table[slot].active) ++slot;
    if (slot == table.size()) slot = t.nextGather++ % table.size();
    // What the slot held before is no longer this constant's.
    for (uint32_t c = 0; c < 4; ++c) ForgetCachedKey(t.regs(), kGatherKeyBase + 4 * slot + c);
    table[slot] = {true, source};
  }
  if (std::popcount(ComponentsReadAhead(t, source)) < 3 || t.twoLanes()) {
    // One component, gathered alone, is cached as well. Two lanes gather each component apart: turning whole
    // registers into components is four-lane code.
    if (!LoadGatheredSource(t, source, component, out)) return false;
    AttachRegisterToKey(t.regs(), out, kGatherKeyBase + 4 * slot + component);
    return true;
  }
  LaneOperand offsets, valid;
  if (!GatherOffsets(t, source, 0, offsets, valid)) return false;
  // Each lane's whole register, turned into one register per component.
  std::array<LaneOperand, 4> rows;
  ForEachLaneOffset(t, offsets, [&](unsigned l, Operand at) {
    rows[l] = ScratchLane(t);
    JitEmit(t.e(), Op::Movups, rows[l].where, at);
  });
  Release(t, offsets);
  gen::GenTranspose(t, rows);
  for (unsigned c = 0; c < 4; ++c) {
    LaneOp(t, VecOp::And, rows[c], valid);
    AttachRegisterToKey(t.regs(), rows[c], kGatherKeyBase + 4 * slot + c);
    if (c != component) Release(t, rows[c]);
  }
  Release(t, valid);
  out.where = rows[component].where;
  out.resolved = true;
  return true;
}

/// Each lane writes the register that its own index names, clamped into the span that the index may reach. Nothing
/// stays cached across the scattered stores.
void StoreIndexedResult(JitTranslator& t, const IlInstruction& instruction, LaneOperand& result, uint32_t mask) {
  const JitDest& dest = instruction.dest;
  const JitState& state = *t.state;
  const uint32_t file = dest.operand.file();
  if (!LaneFile(file) || !dest.relativeSpan) return t.refuse();
  JitEmitter& e = t.e();
  ToRegister(t, result);
  bool prepared = false;
  for (unsigned c = 0; c < 4; ++c) {
    if (!(mask >> c & 1)) continue;
    const il::WriteMode mode = DestComponentMode(instruction, c);
    if (mode == il::WriteMode::Keep) continue;
    if (mode == il::WriteMode::Write && !prepared) {
      prepared = true;
      ApplyDestModifiers(t, instruction, result);
      if ((e.isa & kIsaDenormalsAsZero) && !IntegerResultOpcode(instruction.opcode) &&
          !FlushExemptOpcode(instruction.opcode))
        LaneOp(t, VecOp::Add, result, Pool(t, PoolEntry::Zero));
    }
    LaneOperand value = result;
    if (mode != il::WriteMode::Write) {
      value = ScratchLane(t);
      if (mode == il::WriteMode::One)
        LaneOp(t, VecOp::Move, value,
               Pool(t, IntegerResultOpcode(instruction.opcode) ? PoolEntry::IntOne : PoolEntry::One));
      else
        LaneOp(t, VecOp::Xor, value, value);
    }
    FlushLaneRegisters(t.regs());
    LaneOperand offsets = ScratchLane(t), bound = ScratchLane(t), beyond = ScratchLane(t);
    LoadRelativeIndex(t, dest.relative, dest.relativeRegister, offsets);
    gen::BroadcastImmediate(t, bound, dest.operand.index() + static_cast<uint32_t>(dest.relativeOffset));
    IntOp(t, Op::Paddd, offsets, bound);
    // Clamped at both ends, as signed integers.
    for (const bool low : {true, false}) {
      gen::BroadcastImmediate(t, bound, low ? dest.relativeBase : dest.relativeBase + dest.relativeSpan - 1);
      LaneOp(t, VecOp::Move, beyond, low ? bound : offsets);
      IntOp(t, Op::Pcmpgtd, beyond, low ? offsets : bound);
      KeepWhere(t, bound, beyond, offsets);
      LaneOp(t, VecOp::Move, offsets, bound);
    }
    IntOp(t, Op::PslldImm, offsets, kNoOperand, 6);
    gen::BroadcastImmediate(
        t, bound, JitDecodeOperand(state, dest.operand.withIndex(0).withComponent(0)) + (c << state.componentShift));
    IntOp(t, Op::Paddd, offsets, bound);
    LaneOp(t, VecOp::Move, bound, Pool(t, PoolEntry::LaneNumbers));
    IntOp(t, Op::PslldImm, bound, kNoOperand, 2);
    IntOp(t, Op::Paddd, offsets, bound);
    for (unsigned l = 0; l < t.lanes(); ++l) {
      if (l) {
        IntOp(t, Op::Pshufd, offsets.where, offsets.where, 0x39);
        IntOp(t, Op::Pshufd, value.where, value.where, 0x39);
      }
      // A lane that flow control has disabled keeps its register's value.
      uint16_t disabled = 0;
      if (t.divergentDepth) {
        JitEmitDstImm(e, Op::CmpImm, At(esi, gen::kDisabledLanes + 4 * static_cast<int32_t>(l)), 0);
        disabled = JitEmitBranch(e, Op::Jcc, 0, Cond::NotEqual);
      }
      IntOp(t, Op::MovdXmm, eax, offsets.where);
      JitEmit(e, t.twoLanes() ? Op::MovdMmx : Op::Movss, At(ebx, eax, 1, 0), value.where);
      if (t.divergentDepth) JitPatchBranchTarget(&RecordsOf(*e.instrList)[disabled], JitNextIndex(e), kBranchMark);
    }
    IntOp(t, Op::Pshufd, value.where, value.where, 0x39);
    Release(t, offsets, bound, beyond);
    if (mode != il::WriteMode::Write) Release(t, value);
  }
}

}  // namespace

Operand Pool(const JitTranslator& t, PoolEntry entry) {
  return At(ebx, static_cast<int32_t>(JitDecodeOperand(
                     *t.state, JitOperandWord::Make(kConstantPoolFile, static_cast<uint32_t>(entry)))));
}

LaneOperand PoolOperand(const JitTranslator& t, PoolEntry entry, ConstKind kind) {
  LaneOperand o;
  o.il = JitOperandWord::Make(kConstantPoolFile, static_cast<uint32_t>(entry));
  o.where = Pool(t, entry);
  o.resolved = true;
  o.kind = kind;
  return o;
}

Operand RegFile(const JitTranslator& t, JitOperandWord operand) {
  return At(ebx, static_cast<int32_t>(JitDecodeOperand(*t.state, operand)));
}

void LaneOp(JitTranslator& t, VecOp op, const LaneOperand& dst, const LaneOperand& src) {
  JitEmit(t.e(), t.e().vecOp(op), dst.where, src.where);
}
void LaneOp(JitTranslator& t, VecOp op, const LaneOperand& dst, Operand src) {
  JitEmit(t.e(), t.e().vecOp(op), dst.where, src);
}
void Emit(JitTranslator& t, Op op, const LaneOperand& dst, const LaneOperand& src, uint32_t imm) {
  JitEmitFull(t.e(), op, dst.where, src.where, imm, 0);
}
void Emit(JitTranslator& t, Op op, const LaneOperand& dst, Operand src, uint32_t imm) {
  JitEmitFull(t.e(), op, dst.where, src, imm, 0);
}

void KeepWhere(JitTranslator& t, const LaneOperand& value, const LaneOperand& mask, const LaneOperand& other) {
  KeepWhere(t, value, mask, other.where);
}
void KeepWhere(JitTranslator& t, const LaneOperand& value, const LaneOperand& mask, Operand other) {
  LaneOp(t, VecOp::And, value, mask);
  Emit(t, Op::AndNot, mask, other);
  LaneOp(t, VecOp::Or, value, mask);
}

void SignedOne(JitTranslator& t, const LaneOperand& value) {
  LaneOp(t, VecOp::And, value, Pool(t, PoolEntry::SignMask));
  LaneOp(t, VecOp::Or, value, Pool(t, PoolEntry::One));
}

il::WriteMode DestComponentMode(const IlInstruction& instruction, unsigned c) { return instruction.dest.mode(c); }

bool FlushExemptOpcode(il::Opcode opcode) {
  using il::Opcode;
  return opcode == Opcode::Cmov || opcode == Opcode::Mov || opcode == Opcode::CmovLogical ||
         opcode == Opcode::InvariantMov;
}

bool IntegerResultOpcode(il::Opcode opcode) {
  const auto number = static_cast<unsigned>(opcode);
  return number >= 142 && number <= 169;
}

LaneOperand ScratchLane(JitTranslator& t) {
  LaneOperand o;
  AllocScratchRegister(t.regs(), o, kNoKey);
  return o;
}

void Release(JitTranslator& t, const LaneOperand& operand) { ReleaseLaneRegister(t.regs(), operand); }

void EndInstruction(JitTranslator& t) {
  for (LaneRegisterEntry& entry : t.regs().entries) entry.uses = 0;
  t.flags &= ~uint32_t{kLazySign};
}

bool LoadLaneSource(JitTranslator& t, const IlInstruction& instruction, unsigned s, unsigned place, LaneOperand& out,
                    DataKind kind) {
  out = {};
  const JitSource& source = instruction.source[s];
  const uint8_t select = source.select[place & 3];
  if (select > kSelectOne) return t.refuse(), false;
  // The projective divide is left to the interpreter.
  if (source.divide != il::Divide::None) return t.refuse(), false;
  const uint32_t component = select < kSelectZero ? select : 0;
  const JitOperandWord operand = source.operand;
  const uint32_t file = operand.file();
  out.il = operand.withComponent(component);
  out.negate = (source.negate >> (place & 3)) & 1;
  if (select == kSelectZero) out.kind = ConstKind::Zero;
  if (select == kSelectOne) out.kind = ConstKind::One;
  if (out.kind == ConstKind::Ordinary && source.relative != JitRelative::None) {
    if (!(Gatherable(source) ? LoadCachedGather : LoadGatheredSource)(t, source, component, out))
      return t.refuse(), false;
  } else if (out.kind == ConstKind::Ordinary) {
    if (HasNoStorage(file)) {
      out.kind = ConstKind::Zero;
    } else if (file >= t.state->regTypeBase.size() || t.state->regTypeBase[file] < 0) {
      return t.refuse(), false;
    } else if (file == kLiteralFile && t.program) {
      const uint32_t index = operand.index();
      uint32_t bits = 0;
      if (index >= 1 && index - 1 < t.program->literals.size()) bits = t.program->literals[index - 1][component];
      out.kind = LiteralKind(bits, kind);
      if (out.kind == ConstKind::Ordinary) LoadShared(t, out, SharedOffset(*t.state, operand, component));
    } else if (IsSharedValueFile(file) || file == kConstBoolFile) {
      LoadShared(t, out, SharedOffset(*t.state, operand, component));
    } else if (LaneFile(file) || file == kAddressFile) {
      LookupCachedSource(t.regs(), out);
    } else {
      return t.refuse(), false;
    }
  }
  if (out.kind != ConstKind::Ordinary) out.where = ConstantOperand(t, out.kind, kind);
  out.resolved = true;
  ApplySourceModifiers(t, source, out, kind);
  return true;
}

void ApplyPendingNegate(JitTranslator& t, LaneOperand& operand, DataKind kind) {
  if (!operand.negate) return;
  operand.negate = false;
  operand.kind = ConstKind::Ordinary;
  ToRegister(t, operand);
  if (kind == DataKind::Integer) {
    IntOp(t, Op::Pxor, operand, Pool(t, PoolEntry::AllOnes));
    IntOp(t, Op::Paddd, operand, Pool(t, PoolEntry::IntOne));
  } else {
    LaneOp(t, VecOp::Xor, operand, Pool(t, PoolEntry::SignMask));
  }
}

void BindLaneDestination(JitTranslator& t, LaneOperand& first, LaneOperand* second, bool secondInRegister) {
  ToRegister(t, first);
  if (second && secondInRegister && !second->isRegister()) {
    const Operand from = second->where;
    AllocScratchRegister(t.regs(), *second, kNoKey);
    JitEmit(t.e(), t.e().vecOp(VecOp::Move), second->where, from);
  }
}

bool LoadZeroOpConstant(JitTranslator& t, const IlInstruction& instruction, LaneOperand& out) {
  const il::ZeroMode mode = il::ZeroControl::from(instruction.control).mode;
  switch (mode) {
    case il::ZeroMode::FloatMax: out = PoolOperand(t, PoolEntry::FloatMax); return false;
    case il::ZeroMode::Zero: out = PoolOperand(t, PoolEntry::Zero); return false;
    default: out = PoolOperand(t, PoolEntry::Infinity); return true;
  }
}

void StoreLaneConstant(JitTranslator& t, const IlInstruction& instruction, bool one, unsigned place) {
  if (instruction.dest.relative != JitRelative::None) {
    LaneOperand value = ScratchLane(t);
    return StoreIndexedResult(t, instruction, value, 1u << place);
  }
  const JitOperandWord key = instruction.dest.operand.withComponent(place);
  const uint32_t file = key.file();
  if (!LaneFile(file) && file != kAddressFile) return t.refuse();
  if (file == kAddressFile) {
    ForgetGathers(t);
    ForgetOffsetRows(t);
  } else {
    ForgetOffsetRowsIndexedBy(t, key);
  }
  LaneOperand reg;
  AllocScratchRegister(t.regs(), reg, JitDecodeOperand(*t.state, key));
  if (one) {
    // The address register holds integers: 1.0 floors to 1.
    const bool integer = IntegerResultOpcode(instruction.opcode) || file == kAddressFile;
    LaneOp(t, VecOp::Move, reg, Pool(t, integer ? PoolEntry::IntOne : PoolEntry::One));
  } else {
    LaneOp(t, VecOp::Xor, reg, reg);
  }
  AttachDirtyRegister(t.regs(), reg, key);
}

void ApplyDestModifiers(JitTranslator& t, const IlInstruction& instruction, LaneOperand& result) {
  const JitDest& dest = instruction.dest;
  switch (dest.shift) {
    case il::Shift::Times8: LaneOp(t, VecOp::Add, result, result); [[fallthrough]];
    case il::Shift::Times4: LaneOp(t, VecOp::Add, result, result); [[fallthrough]];
    case il::Shift::Times2: LaneOp(t, VecOp::Add, result, result); break;
    case il::Shift::Half: LaneOp(t, VecOp::Mul, result, Pool(t, PoolEntry::Half)); break;
    case il::Shift::Quarter: LaneOp(t, VecOp::Mul, result, Pool(t, PoolEntry::Quarter)); break;
    case il::Shift::Eighth: LaneOp(t, VecOp::Mul, result, Pool(t, PoolEntry::Eighth)); break;
    case il::Shift::None: break;
  }
  if (dest.saturate) {
    LaneOp(t, VecOp::Min, result, Pool(t, PoolEntry::One));
    LaneOp(t, VecOp::Max, result, Pool(t, PoolEntry::Zero));
  }
}

void StoreLaneResult(JitTranslator& t, const IlInstruction& instruction, LaneOperand& result, uint32_t mask) {
  const JitDest& dest = instruction.dest;
  if (dest.relative != JitRelative::None) return StoreIndexedResult(t, instruction, result, mask);
  const uint32_t file = dest.operand.file();
  if (!LaneFile(file) && file != kAddressFile) return t.refuse();
  if (file == kAddressFile) {
    ForgetGathers(t);
    ForgetOffsetRows(t);
  }
  const bool integer = IntegerResultOpcode(instruction.opcode);
  // Scale and saturation change the value once, whatever number of components receive it.
  bool prepared = false;
  bool first = true;
  for (unsigned c = 0; c < 4; ++c) {
    if (!(mask >> c & 1)) continue;
    const il::WriteMode mode = DestComponentMode(instruction, c);
    if (mode == il::WriteMode::Keep) continue;
    if (mode != il::WriteMode::Write) {
      StoreLaneConstant(t, instruction, mode == il::WriteMode::One, c);
      continue;
    }
    if (!prepared) {
      prepared = true;
      // A folded result may still be a source's cached register: it becomes private before it names the
      // destination.
      ToRegister(t, result);
      ApplyDestModifiers(t, instruction, result);
      if (file == kAddressFile) {
        t.generators.addressLoad(t, result, false);
      } else if ((t.e().isa & kIsaDenormalsAsZero) && !integer && !FlushExemptOpcode(instruction.opcode)) {
        LaneOp(t, VecOp::Add, result, Pool(t, PoolEntry::Zero));
      }
    }
    const JitOperandWord key = dest.operand.withComponent(c);
    if (file != kAddressFile) ForgetOffsetRowsIndexedBy(t, key);
    if (first) {
      first = false;
      AttachDirtyRegister(t.regs(), result, key);
      continue;
    }
    const uint32_t offset = JitDecodeOperand(*t.state, key);
    JitRegisterAllocator& a = t.regs();
    bool cached = false;
    for (uint32_t i = 0; i < a.count && !cached; ++i) {
      LaneRegisterEntry& entry = a.entries[i];
      if (!entry.cached || entry.key != offset) continue;
      entry.dirty = true;
      JitEmit(t.e(), t.e().vecOp(VecOp::Move), LaneRegisterOperand(a, i), result.where);
      cached = true;
    }
    if (!cached) StoreRegisterToRegFile(a, At(ebx, static_cast<int32_t>(offset)), result.where);
  }
}

}  // namespace vek::jit
