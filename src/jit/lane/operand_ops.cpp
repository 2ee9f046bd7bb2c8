// Where a handler's values come from and go to: sources are loaded as lane operands with their modifiers, results
// become dirty cached registers of their destination, and negations may stay pending for the handler to fold.
#include <cstring>

#include "jit/lane/translator.h"
#include "jit/state.h"
#include "jit/variant.h"

namespace vek::jit {
namespace {

using namespace x86;

constexpr uint32_t kOneBits = 0x3F800000, kMinusOneBits = 0xBF800000;

bool LaneFile(uint32_t file) { return file == kTempFile || file == kVertexFile || file == kOutputFile; }

/// A value that all lanes share, repeated across the lanes of a fresh register that caches it.
void LoadShared(JitTranslator& t, LaneOperand& out, uint32_t offset) {
  out.il = out.il;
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
      Emit(t, Op::Movdqa, mask, o);
      Emit(t, Op::PsradImm, mask, kNoOperand, 31);
      Emit(t, Op::Pxor, o, mask);
      Emit(t, Op::Psubd, o, mask);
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
      JitEmit(t.e(), Op::Xorps, above.where, above.where);
      Emit(t, Op::Cmpps, above, o, 1);
      Emit(t, Op::Cmpps, o, Pool(t, PoolEntry::Zero), 1);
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

void MakePrivate(JitTranslator& t, LaneOperand& operand) { ToRegister(t, operand); }

bool LoadLaneSource(JitTranslator& t, const IlInstruction& instruction, unsigned s, unsigned place, LaneOperand& out,
                    DataKind kind) {
  out = {};
  const JitSource& source = instruction.source[s];
  const uint8_t select = source.select[place & 3];
  if (select > kSelectOne) return t.refuse(), false;
  // Relative reads and the projective divide are left to the interpreter.
  // PENDING(jit/lane): relatively addressed sources and the divide modifier.
  if (source.relative != JitRelative::None || source.divide != il::Divide::None) return t.refuse(), false;
  const uint32_t component = select < kSelectZero ? select : 0;
  const JitOperandWord operand = source.operand;
  const uint32_t file = operand.file();
  out.il = operand.withComponent(component);
  out.negate = (source.negate >> (place & 3)) & 1;
  if (select == kSelectZero) out.kind = ConstKind::Zero;
  if (select == kSelectOne) out.kind = ConstKind::One;
  if (out.kind == ConstKind::Ordinary) {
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
    Emit(t, Op::Pxor, operand, Pool(t, PoolEntry::AllOnes));
    Emit(t, Op::Paddd, operand, Pool(t, PoolEntry::IntOne));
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
  if (instruction.dest.relative != JitRelative::None) return t.refuse();
  const JitOperandWord key = instruction.dest.operand.withComponent(place);
  const uint32_t file = key.file();
  if (!LaneFile(file) && file != kAddressFile) return t.refuse();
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
  if (dest.relative != JitRelative::None) return t.refuse();
  const uint32_t file = dest.operand.file();
  if (!LaneFile(file) && file != kAddressFile) return t.refuse();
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
        t.generators.addressLoad(t, result, kNoOperand, false);
      } else if ((t.e().isa & kIsaDenormalsAsZero) && !integer && !FlushExemptOpcode(instruction.opcode)) {
        LaneOp(t, VecOp::Add, result, Pool(t, PoolEntry::Zero));
      }
    }
    const JitOperandWord key = dest.operand.withComponent(c);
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
