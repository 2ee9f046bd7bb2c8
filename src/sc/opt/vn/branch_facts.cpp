#include "sc/opt/vn/branch_facts.h"

#include <algorithm>

#include "sc/ir/flow_graph.h"
#include "sc/opt/vn/value_number_record.h"
#include "sc/opt/vn/value_numbering.h"

namespace vek::sc {
namespace {

bool IsEqualityKind(CompareKind kind) {
  return kind == CompareKind::Equal || kind == CompareKind::NotEqual || kind == CompareKind::IntEqual ||
         kind == CompareKind::IntNotEqual;
}

bool TestsEqual(CompareKind kind) { return kind == CompareKind::Equal || kind == CompareKind::IntEqual; }

/// The branch that a walk records for, and where.
struct FactWalk {
  ValueNumbering& numbering;
  IRBlock& arm;
  int compareBlock;
  ChannelSet compareChannels;

  ValueNumberStore& store() const { return numbering.store(); }
  ValueNumber constant(uint32_t value) const { return store().constantValueNumber(value)->id; }

  BranchFact& factFor(IRInst& inst, ChannelSet read) {
    ArenaVector<BranchFact*>& facts = store().factsOf(arm);
    for (BranchFact* fact : facts) {
      if (fact->inst == &inst && fact->compareBlock == compareBlock && fact->compareChannels == compareChannels) {
        fact->readMask |= read;
        return *fact;
      }
    }
    auto* fact = store().arena().make<BranchFact>();
    fact->inst = &inst;
    fact->readMask = read;
    fact->compareBlock = compareBlock;
    fact->compareChannels = compareChannels;
    facts.push_back(fact);
    return *fact;
  }

  /// In the arm, channel c of the fact's value equals `number`.
  void equal(BranchFact& fact, int c, ValueNumber number) {
    fact.number[c] = number;
    fact.kind[c] = FactClass::Equal;
    const ValueNumberRecord* record = store().recordOf(*fact.inst);
    if (record && vn::IsConstant(number)) numbering.noteConstantFact(arm, record->result.number[c], number);
  }

  /// The constant number that source i of `inst` supplies in every channel of `read`, or none.
  ValueNumber constantSource(IRInst& inst, int i, ChannelSet read) const {
    const ValueNumberRecord* record = store().recordOf(inst);
    if (!record || i > record->sourceCount()) return vn::kNone;
    ValueNumber found = vn::kNone;
    for (int c : read) {
      const ValueNumber number = record->operandValue(i, c);
      if (!vn::IsConstant(number) || (found != vn::kNone && number != found)) return vn::kNone;
      found = number;
    }
    return found;
  }

  /// The instruction that source i reads, and the components that it reads of it at the positions.
  static std::pair<IRInst*, ChannelSet> follow(IRInst& inst, int i, ChannelSet positions) {
    const IROperand& operand = inst.source(i);
    if (operand.hasModifier()) return {nullptr, {}};
    return {operand.def(), operand.swizzle.components(positions)};
  }

  /// The value `inst` has is zero (or not) in the channels `read`; records what follows from it.
  void walk(IRInst* inst, ChannelSet read, bool zero, bool integer, int depth = 0) {
    if (!inst || read.empty() || depth > 16 || !inst->hasDest) return;
    BranchFact& fact = factFor(*inst, read);
    for (int c : read) {
      if (!zero) {
        fact.kind[c] = FactClass::NotZero;
      } else if (integer) {
        equal(fact, c, constant(0));
      } else {
        // A float test for zero also passes -0.0: only the class is known.
        fact.zero[c] = true;
      }
    }
    if (inst->hasPrevValue() && !inst->dest.mask.computed().covers(read)) return;
    if (inst->is(Op::XORi) || inst->is(Op::SETNEi)) {
      walkIntegerTest(*inst, read, zero, integer, depth);
    } else if (inst->isPhi()) {
      walkPhi(*inst, read, zero, depth);
    }
  }

  /// XORi and SETNEi against a constant: equal to it when the test is zero.
  void walkIntegerTest(IRInst& inst, ChannelSet read, bool zero, bool integer, int depth) {
    const bool isXor = inst.is(Op::XORi);
    // An exclusive-or that a float test finds zero may be -0.0.
    if (isXor && zero && !integer) return;
    for (int i : {1, 2}) {
      const ValueNumber k = constantSource(inst, i, read);
      if (k == vn::kNone) continue;
      const int other = 3 - i;
      auto [def, components] = follow(inst, other, read);
      if (!def || !def->hasDest) return;
      if (!isXor && !zero) {
        // The SETNEi itself holds all bits set.
        BranchFact& own = factFor(inst, read);
        for (int c : read) {
          own.kind[c] = FactClass::Equal;
          equal(own, c, constant(0xffffffffu));
        }
      }
      if (zero) {
        BranchFact& fact = factFor(*def, components);
        for (int c : components) equal(fact, c, k);
        // Equal to a constant: the walk goes on only through a test against zero.
        if (k == constant(0)) walk(def, components, true, true, depth + 1);
        return;
      }
      const ConstantValueEntry* entry = store().findConstantById(k);
      const uint32_t value = entry ? entry->value : 0;
      if (value == 0) {
        walk(def, components, false, true, depth + 1);
      } else if (value == 0xffffffffu) {
        BranchFact& fact = factFor(*def, components);
        for (int c : components) {
          fact.kind[c] = isXor ? FactClass::DiffersByXor : FactClass::DiffersBySetNe;
          fact.number[c] = k;
        }
      }
      return;
    }
  }

  /// A phi of two constants in the footer of an earlier if tells which way that if went.
  void walkPhi(IRInst& phi, ChannelSet read, bool zero, int depth) {
    auto* footer = phi.block()->as<IfFooterBlock>();
    if (!footer || phi.lastSource() != 2 || !footer->header) return;
    IfHeaderBlock* header = footer->header;
    const ValueNumberRecord* record = store().recordOf(phi);
    if (!record || !header->condition || !header->condition->is(Op::IR_CMP1D) ||
        !IsEqualityKind(header->condition->compareKind))
      return;
    const ValueNumber zeroNumber = constant(0), floatZero = constant(0x80000000u);
    const auto isZeroIn = [&](int i) {
      for (int c : read) {
        const ValueNumber n = record->operandValue(i, c);
        if (n != zeroNumber && n != floatZero) return false;
      }
      return true;
    };
    const auto isOtherConstant = [&](int i) {
      for (int c : read) {
        const ValueNumber n = record->operandValue(i, c);
        if (!vn::IsConstant(n) || n == zeroNumber || n == floatZero) return false;
      }
      return true;
    };
    int taken = 0;
    for (int i : {1, 2}) {
      if (isZeroIn(i) && isOtherConstant(3 - i)) taken = zero ? i : 3 - i;
    }
    if (taken == 0) return;
    IRBlock* pred = footer->predecessor(taken - 1);
    if (!pred) return;
    const bool firstArm = header->firstArm->isSameOrAncestorOf(pred);
    // The other phis of the footer hold what the taken path gave them.
    for (IRInst* other : footer->phis()) {
      const ValueNumberRecord* otherRecord = store().recordOf(*other);
      if (other == &phi || !otherRecord || other->lastSource() != 2) continue;
      BranchFact& fact = factFor(*other, ChannelSet::all());
      for (int c = 0; c < kChannels; ++c) {
        const ValueNumber n = otherRecord->operandValue(taken, c);
        if (vn::IsConstant(n) || vn::IsValue(n)) equal(fact, c, n);
      }
    }
    IRInst* condition = header->condition;
    const bool conditionZero = firstArm == TestsEqual(condition->compareKind);
    auto [def, components] = follow(*condition, 1, ChannelSet::only(kX));
    const bool integer =
        condition->compareKind == CompareKind::IntEqual || condition->compareKind == CompareKind::IntNotEqual;
    walk(def, components, conditionZero, integer, depth + 1);
  }
};

}  // namespace

bool IsFactSource(const IRInst& inst) {
  if (inst.is(Op::IR_CMP1D)) return IsEqualityKind(inst.compareKind);
  return inst.is(Op::IR_PHI_NODE, Op::XORi, Op::SETNEi);
}

void RecordBranchFacts(ValueNumberRecord& record) {
  IRInst& inst = record.instruction();
  auto* header = inst.block() ? inst.block()->as<IfHeaderBlock>() : nullptr;
  if (!header || header->condition != &inst || !IsFactSource(inst) || !inst.is(Op::IR_CMP1D)) return;
  const IROperand& tested = inst.source(1);
  IRInst* def = tested.def();
  if (!def || tested.hasModifier() || !def->hasDest || !header->secondArm) return;
  const ChannelSet read = tested.swizzle.components(ChannelSet::only(kX));
  const bool integer = inst.compareKind == CompareKind::IntEqual || inst.compareKind == CompareKind::IntNotEqual;
  const bool equal = TestsEqual(inst.compareKind);
  for (IRBlock* arm : {header->firstArm, header->secondArm}) {
    const bool zero = (arm == header->firstArm) == equal;
    FactWalk walk{record.numbering(), *arm, header->id(), read};
    walk.walk(def, read, zero, integer);
  }
}

}  // namespace vek::sc
