#include <optional>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/opt/record_walk.h"
#include "sc/targets/vorn/pixel/pixel_target_info.h"
#include "sc/targets/vorn/pixel/vorn_pixel_compiler.h"

// A sum or a difference that only one operation reads needs no record of its own: the unit's pre-subtract computes it
// from the values in slots 0 and 1 on the way into that operation.

namespace vek::sc {
namespace {

IROperand Plain(IROperand operand) {
  operand.neg = operand.abs = false;
  return operand;
}

/// What an instruction forgets of its earlier form when it is rebuilt, also where its operands change in place.
void ForgetForm(IRInst& inst) {
  inst.flags.clear(InstFlag::NoSlot | InstFlag::NoCode | InstFlag::OperandsSwapped);
  inst.setPhiPart(nullptr);
}

/// The one value that the operand reads, its negation applied, in every component that the instruction computes from
/// it; nothing where that is not a known float.
std::optional<float> ValueRead(const IRInst& inst, int i) {
  const IRInst* def = inst.sourceDef(i);
  if (!def || !def->isLiteralConst() || def->dest.file == RegFile::ConstBuffer || inst.source(i).abs)
    return std::nullopt;
  std::optional<float> value;
  for (int component : inst.source(i).swizzle.components(inst.writtenChannels())) {
    const Literal literal = def->literal()[component];
    if (literal.type != LiteralType::Float || (value && *value != literal.asFloat())) return std::nullopt;
    value = literal.asFloat();
  }
  if (value && inst.source(i).neg) value = -*value;
  return value;
}

/// The pre-subtract that computes the instruction from its sources `a` and `b` (none for a unary form), whether its
/// reader must negate it, and by how much the reader's result shift must fall.
struct PreSubtractOf {
  Op op;
  int a, b = 0;
  bool negated = false;
  int lowersShift = 0;
};

/// 0.5 - x is half of 1 - 2x: a product or a dot product of it halves its result instead.
bool MayHalve(const IRInst& user) {
  return user.is(Op::MUL_V, Op::DOT3_V, Op::DOT4_V) &&
         user.graph().target().acceptsResultShift(user.resultShift - 1, user);
}

std::optional<PreSubtractOf> FormOf(const IRInst& def, const IRInst& user) {
  if (def.is(Op::MOV_V) && def.resultShift == 1) {
    // x times 2 is x + x.
    const IROperand x = def.source(1);
    if (x.abs) return std::nullopt;
    return PreSubtractOf{Op::IR_PRESUB_ADD, 1, 1, x.neg};
  }
  // A sum with its result doubled is only 1 - 2x, from 0.5 - x.
  const bool doubled = def.resultShift == 1;
  if (!def.is(Op::ADD_V) || (def.resultShift != 0 && !doubled)) return std::nullopt;
  const IROperand &a = def.source(1), &b = def.source(2);
  if (a.abs || b.abs) return std::nullopt;
  for (int k = 1; k <= 2; ++k) {
    const IROperand& x = def.source(3 - k);
    const std::optional<float> constant = ValueRead(def, k);
    // 1 - x, or x - 1 read negated; 0.5 - x, or x - 0.5.
    if (!constant || x.neg != (*constant > 0)) continue;
    if ((*constant == 1.0f || *constant == -1.0f) && !doubled)
      return PreSubtractOf{Op::IR_PRESUB_INVERT, 3 - k, 0, *constant < 0};
    if ((*constant == 0.5f || *constant == -0.5f) && (doubled || MayHalve(user)))
      return PreSubtractOf{Op::IR_PRESUB_BX2NEG, 3 - k, 0, *constant < 0, doubled ? 0 : 1};
  }
  if (doubled) return std::nullopt;
  if (a.neg != b.neg) return PreSubtractOf{Op::IR_PRESUB_SUB, a.neg ? 2 : 1, a.neg ? 1 : 2};
  return PreSubtractOf{Op::IR_PRESUB_ADD, 1, 2, a.neg};
}

/// Puts the value into the form of its pre-subtract for as long as it lives, and back unless it is kept. A sum of
/// two values changes in place, its operands keeping their entries among the users of what they read, so that a
/// refused try costs no more than reading the records; the other forms are rebuilt.
class PreSubtractTrial {
 public:
  PreSubtractTrial(IRInst& def, const PreSubtractOf& form)
      : def_(def),
        form_(form),
        op_(def.op()),
        shift_(def.resultShift),
        a_(def.source(1)),
        b_(def.numSources() > 1 ? def.source(2) : IROperand()),
        inPlace_(form.b != 0 && form.a != form.b && def.lastSource() == 2) {
    if (inPlace_) {
      def.changeOpcode(form.op);
      if (form.a == 2) def.swapSources(1, 2);
      for (int j = 1; j <= 2; ++j) def.source(j).neg = def.source(j).abs = false;
      ForgetForm(def);
    } else if (form.b == 0) {
      def.rebuildAs(form.op, {Plain(def.source(form.a))});
    } else {
      def.rebuildAs(form.op, {Plain(def.source(form.a)), Plain(def.source(form.b))});
    }
    def.resultShift = 0;
  }
  PreSubtractTrial(const PreSubtractTrial&) = delete;
  ~PreSubtractTrial() {
    if (kept_) return;
    if (inPlace_) {
      def_.changeOpcode(op_);
      if (form_.a == 2) def_.swapSources(1, 2);
      for (int j = 1; j <= 2; ++j) {
        const IROperand& before = j == 1 ? a_ : b_;
        def_.source(j).neg = before.neg;
        def_.source(j).abs = before.abs;
      }
    } else if (op_ == Op::MOV_V) {
      def_.rebuildAs(op_, {a_});
    } else {
      def_.rebuildAs(op_, {a_, b_});
    }
    def_.resultShift = shift_;
  }

  void keep() { kept_ = true; }

 private:
  IRInst& def_;
  const PreSubtractOf form_;
  const Op op_;
  const int8_t shift_;
  const IROperand a_, b_;
  const bool inPlace_;
  bool kept_ = false;
};

/// Whether the source reads one definition that writes all it reads: a read of partial writes may yet be given a copy
/// of its own when the values are given registers, and the copy another slot.
bool ReadsWholeValue(const IRInst& inst, int i) {
  const IRInst* def = inst.sourceDef(i);
  if (!def || def->hasPrevValue()) return false;
  return !def->hasUnpinnedRegDest() || def->writtenChannels().covers(inst.source(i).swizzle.components(
                                           inst.sourceChannelUse(i, inst.writtenChannels())));
}

}  // namespace

IRInst* CombinePreSubtract(IRInst& user, int i, IRInst& def, bool unified) {
  const vorn_pixel::Operation* operation = vorn_pixel::OperationOf(user.op());
  if (!operation || operation->form == vorn_pixel::Form::Kill || operation->form == vorn_pixel::Form::Texture ||
      user.isPresubOp() || user.isPhi() || i > user.numSources() || user.sourceDef(i) != &def)
    return nullptr;
  // A value that keeps its register, one that it shares with others, is also read through that register: a phi
  // that continues it in another channel is no user of it.
  if (def.hasPrevValue() || def.clamp || def.predicate != PredicateMode::Always || !def.hasUnpinnedRegDest() ||
      def.has(InstFlag::FixedRegister) || def.has(InstFlag::Global) || !def.hasSingleUse() ||
      def.block() != user.block())
    return nullptr;
  // An operation of one colour channel is worth more moved to the alpha unit, when that is free, than reading the sum
  // as a pre-subtract, which keeps it where it is.
  if (user.graph().isOptionEnabled(Option::MoveResultChannels) && !user.writesChannel(kW) && MayTakeEitherUnit(user))
    return nullptr;
  for (int j = 1; j <= user.lastSource(); ++j) {
    if (j != i && user.sourceDef(j) == &def) return nullptr;
  }
  for (int j = 1; j <= user.numSources(); ++j) {
    if (j != i && user.sourceDef(j) && !ReadsWholeValue(user, j)) return nullptr;
  }
  for (int j = 1; j <= def.numSources(); ++j) {
    if (!ReadsWholeValue(def, j)) return nullptr;
  }
  const std::optional<PreSubtractOf> form = FormOf(def, user);
  if (!form) return nullptr;

  const int8_t userShift = user.resultShift;
  const bool negated = user.source(i).neg;
  PreSubtractTrial trial(def, *form);
  user.resultShift = static_cast<int8_t>(userShift - form->lowersShift);
  // The magnitude of a value is that of its negation.
  if (form->negated && !user.source(i).abs) user.source(i).neg = !negated;

  vorn_pixel::SlotAssignment slots;
  if (vorn_pixel::ReadsPreSubtract(user, i, unified) && vorn_pixel::SourcesEncodable(user, unified) &&
      VornPixelTargetInfo::AddReads(user, slots, [&](const IRInst& value, Swizzle swizzle) {
        return VornPixelTargetInfo::ValueKey(value, swizzle, unified);
      })) {
    // The value is computed on the way into the user and takes no register.
    trial.keep();
    def.setDest(RegFile::PreSubtract, def.id(), def.dest.mask);
    def.flags.clear(InstFlag::FixedRegister);
    ++user.graph().rewriteCounts.combinedPreSubtracts;
    return &def;
  }
  ++user.graph().rewriteCounts.refusedPreSubtracts;
  user.resultShift = userShift;
  user.source(i).neg = negated;
  return nullptr;
}

/// (a + b) + c with c a literal: a + c may be a pre-subtract where a + b is not (-a + 1 is 1 - a, and b may read other
/// channels than a), and the user then adds b. Everything is put back where the unit cannot read it.
IRInst* CombineWithLiteralExchanged(IRInst& user, int i, IRInst& def, bool unified) {
  const int other = 3 - i;
  if (!user.is(Op::ADD_V) || !def.is(Op::ADD_V) || user.clamp || def.clamp || user.resultShift != 0 ||
      def.resultShift != 0 || user.hasPrevValue() || def.hasPrevValue() || !def.hasSingleUse() || user.source(i).abs ||
      user.dest.mask.hasConstants() || def.dest.mask.hasConstants())
    return nullptr;
  const auto isLiteral = [](const IRInst* value) { return value->isLiteralConst(); };
  const IRInst *a = def.sourceDef(1), *b = def.sourceDef(2), *c = user.sourceDef(other);
  if (!a || !b || !c || !isLiteral(c) || isLiteral(a) || isLiteral(b) || a->isPresubOp() || b->isPresubOp())
    return nullptr;
  // The sum is written where the user reads it, so that the literal keeps the user's swizzle in it.
  const ChannelSet written = user.writtenChannels();
  const Swizzle read = user.source(i).swizzle.restricted(written);
  if ((def.writtenChannels() != written && def.writtenChannels().count() > 1) ||
      !def.writtenChannels().covers(read.components()))
    return nullptr;

  const WriteMask mask = def.dest.mask;
  const IROperand sum = user.source(i), literal = user.source(other), first = def.source(1), second = def.source(2);
  // A negated read of the sum negates both the literal that goes in and the operand that comes out.
  IROperand moved = second, constant = literal;
  moved.swizzle = ComposeSwizzle(second.swizzle, read);
  moved.neg = second.neg != sum.neg;
  constant.neg = literal.neg != sum.neg;
  // The first operand reads the same value through a new swizzle, so only the second is bound anew.
  def.dest.mask = WriteMask(written);
  ForgetForm(def);
  def.source(1).swizzle = ComposeSwizzle(first.swizzle, read);
  def.setSource(2, constant);
  user.source(i).swizzle = Swizzle::inPlace(written);
  user.setSource(other, moved);
  if (IRInst* made = CombinePreSubtract(user, i, def, unified)) return made;
  user.setSource(other, literal);
  user.source(i).swizzle = sum.swizzle;
  def.source(1).swizzle = first.swizzle;
  def.setSource(2, second);
  def.dest.mask = mask;
  return nullptr;
}

/// Once each value has its virtual register: the slots that the pairing then gives a pre-subtract's operands are those
/// that the records get. Each reader is tried as the walk reaches it; a fold changes only the reader and a value that
/// comes before it, so the walk meets each reader as it was when the pass began, and the list stays as it is for the
/// cursor that asks for the records ahead.
void VornPixelTargetInfo::foldOperands(FlowGraph& graph) {
  if (!graph.isOptionEnabled(Option::PresubtractRewrites)) return;
  const bool unified = compiler_.isUnified();
  for (IRBlock* block : graph.blocks()) {
    ListRunAhead ahead(*block);
    for (IRInst* user : block->instructions()) {
      ahead.step();
      if (!TakesPixelRecord(*user) || IsPixelTextureInstruction(*user)) continue;
      for (int i = 1; i <= user->numSources(); ++i) {
        IRInst* def = user->sourceDef(i);
        if (!def || !def->is(Op::ADD_V, Op::MOV_V)) continue;
        if (CombineWithLiteralExchanged(*user, i, *def, unified) || CombinePreSubtract(*user, i, *def, unified)) break;
      }
    }
  }
}

IRInst* VornPixelCompiler::combineInstructions(IRInst& user, int i, IRInst& def, bool apply) {
  // Whether the unit could read it is only known once the pre-subtract is made.
  if (!apply) return nullptr;
  return CombinePreSubtract(user, i, def, isUnified());
}

bool VornPixelCompiler::isReplicatedAlphaSwizzle(Swizzle swizzle) const {
  return vorn_pixel::IsReplicatedAlphaSwizzle(swizzle);
}

}  // namespace vek::sc
