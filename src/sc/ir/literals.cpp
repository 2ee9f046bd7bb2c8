/*
 * Shares constant vectors within a graph and tells which sources read known constants. LiteralPool
 * prefers an inline constant, otherwise a literal register, and reuses live definitions through
 * byValue_, which maps the bits of a value to the definitions created with it. The swizzle handed
 * back says where the definition keeps each requested value. AssignLiteralRegisters gives the used
 * literals their slots and sets LiteralsAssigned, after which create allocates a slot at once.
 */
#include "sc/ir/literals.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

bool SameValue(Literal a, Literal b) {
  // Equal bits match whatever the types; the second test adds float zeros that differ only in
  // sign.
  return a.bits == b.bits || (a.type == LiteralType::Float && b.type == LiteralType::Float && a.isZero() && b.isZero());
}

/// Where `held` has each value that is read; a channel that has it in place is preferred.
template <class Equal>
std::optional<Swizzle> Locate(const LiteralVector& held, const LiteralVector& values, ChannelSet read, Equal equal) {
  Swizzle swizzle = Swizzle::inPlace(read);
  for (int c : read) {
    if (equal(held[c], values[c])) continue;
    // With held (2, 1) and values (1, 2) read at x and y, the result is yx.
    const auto found = std::find_if(held.begin(), held.end(), [&](Literal value) { return equal(value, values[c]); });
    if (found == held.end()) return std::nullopt;
    swizzle.set(c, static_cast<int>(found - held.begin()));
  }
  return swizzle;
}

/// Each value once, in one order, so that equal sets make equal literals.
LiteralVector DistinctValues(const LiteralVector& values, ChannelSet read) {
  std::vector<Literal> distinct;
  for (int c : read) {
    if (std::find(distinct.begin(), distinct.end(), values[c]) == distinct.end()) distinct.push_back(values[c]);
  }
  // Sorted descending by type, then bits: (0.5, 1.0, 0.5) and (1.0, 0.5) both pack to 1.0, 0.5.
  std::sort(distinct.begin(), distinct.end(),
            [](Literal a, Literal b) { return std::pair(a.type, a.bits) > std::pair(b.type, b.bits); });
  LiteralVector packed{};
  std::copy(distinct.begin(), distinct.end(), packed.begin());
  return packed;
}

bool AllFloats(const LiteralVector& values, ChannelSet read) {
  for (int c : read) {
    if (values[c].type != LiteralType::Float) return false;
  }
  return true;
}

/// A liveness pass may have narrowed it to what was read then.
IRInst* HandOut(IRInst* literal) {
  literal->dest.mask = WriteMask::all();
  return literal;
}

const IRInst* ConstantBehind(const IROperand& operand) {
  const IRInst* def = operand.def();
  // An operand without a definition is followed through its register, but only in the constant
  // files.
  if (!def && operand.reg() && RegFileIsConstant(operand.file())) def = operand.reg()->firstDefinition();
  return def && def->isLiteralConst() ? def : nullptr;
}

/// Whether every position that source i reads has a known value that passes the test.
template <class Test>
bool AllSourceLiterals(const IRInst& inst, int i, Test test) {
  const ChannelSet read = inst.sourceChannelUse(i, inst.dest.mask.computed()) & inst.source(i).swizzle.positions();
  for (int c : read) {
    const std::optional<Literal> value = SourceLiteral(inst, i, c);
    if (!value || !test(*value)) return false;
  }
  // Reading no channel counts as no match, so an empty set never passes for a constant.
  return !read.empty();
}

}  // namespace

LiteralPool::LiteralPool(FlowGraph& graph, CompilerArena& arena) : graph_(graph), byValue_(arena), declared_(arena) {}

ArenaVector<IRInst*>& LiteralPool::holdersOf(uint32_t bits) {
  return byValue_.try_emplace(bits, graph_.arena()).first->second;
}

IRInst* LiteralPool::create(RegFile file, const LiteralVector& values) {
  const int number = graph_.registers.takeDescendingNumber();
  IRInst* inst;
  if (graph_.inRegisterForm()) {
    inst = graph_.registers.findOrCreate(file, number)->firstDefinition();
  } else {
    inst = graph_.newInst(Op::IR_LOAD_CONST);
    inst->setDest(file, number);
    graph_.entry()->placeDeclaration(inst);
  }
  inst->editLiteral() = values;
  // AssignLiteralRegisters has already numbered the earlier literals, so a later one needs its
  // slot here.
  if (file == RegFile::Literal && graph_.flags.any(GraphFlag::LiteralsAssigned))
    inst->dest.number = graph_.target().allocateConstantSlot(file, values[kX].type, number);
  for (Literal value : values) {
    ArenaVector<IRInst*>& holders = holdersOf(value.bits);
    // A vector such as (1, 0, 1, 0) is listed once under each value, because it is still the last
    // holder when the value repeats.
    if (value.type != LiteralType::Unknown && (holders.empty() || holders.back() != inst)) holders.push_back(inst);
  }
  return inst;
}

IRInst* LiteralPool::findOrCreateInline(LiteralVector values, ChannelSet read) {
  if (read.empty() || !AllFloats(values, read) || !graph_.target().matchInlineConstant(values, read)) return nullptr;
  // A usable holder must contain the first read value, so one list is enough. Its entries are only
  // candidates: liveness, file and current contents are checked again.
  for (IRInst* known : holdersOf(values[read.first()].bits)) {
    if (!known->isLive() || known->dest.file != RegFile::InlineConst) continue;
    if (Locate(known->literal(), values, read, std::equal_to<>()) == Swizzle::inPlace(read)) return HandOut(known);
  }
  return create(RegFile::InlineConst, values);
}

// Tries a live literal, then a new packed one, then a new one with the values in place. A non-null
// `readable` may veto the swizzle of the first two; the last is taken without asking. `read` must
// not be empty.
IRInst* LiteralPool::findOrCreateKLiteral(const LiteralVector& values, ChannelSet read, Swizzle& swizzle,
                                          bool (*readable)(Swizzle)) {
  const auto accepted = [&](Swizzle found) { return !readable || readable(found); };
  for (IRInst* known : holdersOf(values[read.first()].bits)) {
    if (!known->isLive() || known->dest.file != RegFile::Literal) continue;
    if (const auto found = Locate(known->literal(), values, read, std::equal_to<>()); found && accepted(*found)) {
      swizzle = *found;
      return HandOut(known);
    }
  }
  const LiteralVector packed = DistinctValues(values, read);
  // Locate cannot fail here, since packed holds every read value. For (0.5, 1.0, 0.5) packed
  // starts 1.0, 0.5 and the swizzle is yxy.
  if (const Swizzle found = *Locate(packed, values, read, std::equal_to<>()); accepted(found)) {
    swizzle = found;
    return create(RegFile::Literal, packed);
  }
  LiteralVector inPlace{};
  for (int c : read) inPlace[c] = values[c];
  swizzle = Swizzle::inPlace(read);
  return create(RegFile::Literal, inPlace);
}

// `swizzle` goes in as the positions wanted and comes out as where the returned definition holds
// their values. With no positions the result is null and `swizzle` is untouched.
IRInst* LiteralPool::findOrCreate(const LiteralVector& values, Swizzle& swizzle) {
  const ChannelSet read = swizzle.positions();
  if (read.empty()) return nullptr;
  if (IRInst* inlined = findOrCreateInline(values, read)) {
    swizzle = Swizzle::inPlace(read);
    return inlined;
  }
  return findOrCreateKLiteral(values, read, swizzle);
}

IROperand LiteralPool::operandFor(const LiteralVector& values, ChannelSet read) {
  if (read.empty()) read = ChannelSet::all();
  Swizzle swizzle = Swizzle::inPlace(read);
  IRInst* inst = findOrCreateInline(values, read);
  if (!inst) inst = findOrCreateKLiteral(values, read, swizzle);
  return graph_.resultOf(inst, swizzle);
}

bool LiteralPool::declare(IRInst* definition, const LiteralVector& values) {
  for (int c = 0; c < kChannels; ++c) {
    // Unknown channels accept any value, and types are not compared. All channels are checked
    // before anything changes, so a refusal leaves the definition as it was.
    if (definition->literal()[c].known() && definition->literal()[c].bits != values[c].bits) return false;
  }
  if (std::find(declared_.begin(), declared_.end(), definition) == declared_.end()) declared_.push_back(definition);
  definition->editLiteral() = values;
  return true;
}

std::optional<Literal> SourceLiteral(const IRInst& inst, int i, int position) {
  const IROperand& operand = inst.source(i);
  const IRInst* constant = ConstantBehind(operand);
  const int component = operand.swizzle[position];
  // A swizzle can select something that is no channel, so the component is checked before it
  // indexes the literal.
  if (!constant || component >= kChannels || !constant->literal()[component].known()) return std::nullopt;
  const Literal value = constant->literal()[component];
  return Literal{value.type, operand.applyModifiers(value.bits)};
}

std::optional<Literal> GetSourceScalarLiteral(const IRInst& inst, int i) {
  std::optional<Literal> first;
  // The first value read is the reference: 2, 2, 2 gives 2, while 2, 3 gives nothing.
  const bool same = AllSourceLiterals(inst, i, [&](Literal value) {
    if (!first) first = value;
    return SameValue(*first, value);
  });
  return same ? first : std::nullopt;
}

bool SourceIsLiteralValue(const IRInst& inst, int i, float value) {
  return AllSourceLiterals(inst, i, [&](Literal read) { return SameValue(read, Literal::ofFloat(value)); });
}

bool SourceIsInlineConstant(const IRInst& inst, int i, const IRInst& user) {
  const IROperand& operand = inst.source(i);
  if (!user.isComponentwise() || !ConstantBehind(operand)) return false;
  const RegFile file = operand.file();
  // A negated inline constant is refused; in the other two files negation is allowed, because
  // SourceLiteral applies the modifiers before the value is tested.
  if (file != RegFile::FloatConst && file != RegFile::Literal && (file != RegFile::InlineConst || operand.neg))
    return false;
  for (int c : user.writtenChannels() & operand.swizzle.positions()) {
    const std::optional<Literal> value = SourceLiteral(inst, i, c);
    if (!value || !inst.graph().target().isInlineConstantValue(value->asFloat())) return false;
  }
  return true;
}

bool ReadsZeroLiteral(const IRInst& inst, int i) {
  for (int c : inst.writtenChannels()) {
    const IRInst* def = inst.sourceDef(i);
    int component = inst.source(i).swizzle[c];
    // A move that writes the component leads to its source, with the component mapped through the
    // swizzle; one that does not leads to the previous value, with the component unchanged.
    while (def && def->isMove() && component < kChannels) {
      const bool here = def->writesChannel(component);
      if (here) component = def->source(1).swizzle[component];
      def = here ? def->sourceDef(1) : def->prevValue();
    }
    if (!def || component >= kChannels || !def->hasLiteralChannel(component) || !def->literal()[component].isZero())
      return false;
  }
  return true;
}

void AssignLiteralRegisters(FlowGraph& graph) {
  for (IRInst* inst : graph.entry()->instructions()) {
    if (!inst->isLiteralConst() || inst->dest.file != RegFile::Literal || inst->hasNoUses()) continue;
    // One State channel makes the whole vector State when the slot is chosen; otherwise the type
    // of x decides.
    const bool fromState = std::any_of(inst->literal().begin(), inst->literal().end(),
                                       [](Literal value) { return value.type == LiteralType::State; });
    const LiteralType type = fromState ? LiteralType::State : inst->literal()[kX].type;
    inst->dest.number = graph.target().allocateConstantSlot(RegFile::Literal, type, inst->dest.number);
    graph.context().debugPrint("(%d)  %d, regnum = %s[%d]: ", inst->id(), static_cast<int>(type),
                               Describe(inst->dest.file).name, inst->dest.number);
  }
  graph.flags.set(GraphFlag::LiteralsAssigned);
}

int FloatToFixed(float value, int integerBits, int fractionBits) {
  const float range = std::ldexp(1.0f, integerBits - 1);
  // With 4 integer and 8 fraction bits the limits are -8 and 8 - 1/128, which give -2048 and 2046.
  // A NaN becomes the upper limit, since fmin returns its other argument. The cast then truncates
  // toward zero: 0.3 scales to 76.8 and gives 76.
  const float clamped = std::fmax(std::fmin(value, range - std::ldexp(1.0f, 1 - fractionBits)), -range);
  return static_cast<int>(std::ldexp(clamped, fractionBits));
}

}  // namespace vek::sc
