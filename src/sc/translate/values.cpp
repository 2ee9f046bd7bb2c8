/*
 * Turns values, meaning a register or literal with a swizzle and modifiers, into instructions that
 * wait in a queue until they are flushed into a block. Lanes computes over a set of channels, puts
 * each new result in a fresh register, and inserts copies where the target or the operation cannot
 * read an operand as it stands. Assigning such a result to its destination redirects the
 * instruction that made it where possible and adds a move otherwise. That shortcut looks only at
 * what is still queued, so the order of adding, assigning and flushing matters.
 */
#include "sc/translate/values.h"

#include <algorithm>

#include "sc/ir/flow_graph.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

using il::Relation;

// The position is the channel as read, after the swizzle, and not the place in the stored vector.
Literal LiteralAt(const Value& value, int position) { return (*value.literal)[value.swizzle[position]]; }

// A literal's swizzle is resolved here, before the literal table sees it, while its modifiers stay
// on the operand.
IROperand OperandFor(FlowGraph& graph, const Value& value, ChannelSet read) {
  const auto base = [&] {
    if (!value.literal) return IROperand(value.file, value.number, value.swizzle);
    return graph.literals.operandFor(
        {LiteralAt(value, kX), LiteralAt(value, kY), LiteralAt(value, kZ), LiteralAt(value, kW)}, read);
  };
  IROperand operand = base();
  operand.neg = value.neg;
  operand.abs = value.abs;
  return operand;
}

// Any two literals match, whatever their bits or modifiers, because Combine can fold them into one
// new literal. Registers must also agree in neg and abs, since an operand has one of each for all
// channels; their swizzles may differ.
bool SameSource(const Value& a, const Value& b) {
  return a.literal ? b.literal.has_value()
                   : a.file == b.file && a.number == b.number && a.neg == b.neg && a.abs == b.abs;
}

/// One operand that reads each of `channels` as its own part does; the parts must all have the same source.
Value Combine(const std::array<Value, kChannels>& parts, ChannelSet channels) {
  const Value& first = parts[channels.first()];
  // The splat only fills the channels outside the group.
  Value combined = first.literal ? Value(Splat(LiteralAt(first, channels.first()))) : first;
  for (int c : channels) {
    if (!first.literal) {
      combined.swizzle.set(c, parts[c].swizzle[c]);
      continue;
    }
    IROperand modifiers;
    modifiers.neg = parts[c].neg;
    modifiers.abs = parts[c].abs;
    // Modifiers are folded into the bits, as they may differ by channel: -1.0 in x and 2.0 in y
    // become the literal (-1, 2) with no modifier left.
    const Literal literal = LiteralAt(parts[c], c);
    (*combined.literal)[c] = {literal.type, modifiers.applyModifiers(literal.bits)};
  }
  return combined;
}

}  // namespace

Value Value::swizzled(Swizzle outer) const {
  Value result = *this;
  result.swizzle = ComposeSwizzle(swizzle, outer);
  return result;
}

Value Value::operator-() const {
  Value result = *this;
  result.neg = !neg;
  return result;
}

// Negation applies outside the absolute value, so an earlier sign is dropped here, while negating
// the result gives -|a|.
Value Value::absolute() const {
  Value result = *this;
  result.abs = true;
  result.neg = false;
  return result;
}

// An operation without a strict counterpart comes back unchanged, and so does a strict one, so
// applying this twice does no harm.
Op StrictForms::formOf(Op op) const {
  constexpr std::pair<Op, Op> kForms[] = {
      {Op::MUL_V, Op::MUL_IEEE}, {Op::MULADD_V, Op::MULADD_IEEE}, {Op::MAX_V, Op::MAX_DX10},
      {Op::MIN_V, Op::MIN_DX10}, {Op::DOT3_V, Op::DOT3_IEEE},     {Op::DOT4_V, Op::DOT4_IEEE},
  };
  if (!on || (keepsMultiply && op == Op::MUL_V)) return op;
  for (const auto& [plain, strict] : kForms) {
    if (op == plain) return strict;
  }
  return op;
}

Value InstructionQueue::newRegister(RegFile file) { return {file, graph_.registers.takeDescendingNumber()}; }

IRInst* InstructionQueue::make(Op op, const Value& to, ChannelSet mask, const std::vector<Value>& sources) {
  IRInst* inst = graph_.newInst(op);
  inst->setDest(to.file, to.number, mask);
  int i = 0;
  for (const Value& source : sources) {
    ++i;
    // The channel set matters for literals alone. A vector operation names just the channels that
    // it reads under this mask; a scalar operation asks for all four.
    const bool wholeLiteral = !source.literal || inst->isScalarOp();
    inst->setSource(i, OperandFor(graph_, source, wholeLiteral ? ChannelSet::all() : inst->sourceChannelUse(i, mask)));
  }
  return inst;
}

IRInst* InstructionQueue::add(Op op, const Value& to, ChannelSet mask, const std::vector<Value>& sources) {
  return queued_.emplace_back(make(op, to, mask, sources));
}

// Finds the instruction that assign may redirect. It must be the last one queued, or its write to
// the new destination would come ahead of queued instructions that may still read the old
// contents. It must also be the only one: a scalar operation over x and y queues two, and
// redirecting one would lose the other channel.
IRInst* InstructionQueue::soleDefinition(const Value& value, ChannelSet mask) const {
  const auto defines = [&](const IRInst* inst) {
    return inst->dest.file == value.file && inst->dest.number == value.number;
  };
  const bool inPlace = value.file == RegFile::Temp && value.number < 0 && !value.hasModifier() &&
                       value.swizzle.restricted(mask) == Swizzle::inPlace(mask);
  if (!inPlace || std::count_if(queued_.begin(), queued_.end(), defines) != 1 || !defines(queued_.back()))
    return nullptr;
  return queued_.back();
}

void InstructionQueue::assign(const Value& to, ChannelSet mask, const Value& value, bool clamp) {
  const TargetCompiler& target = graph_.target();
  if (clamp && !target.traits().hasClampModifier) return assign(to, mask, Lanes(*this, mask).saturate(value));

  // After a redirect nothing writes the temporary any more, so the caller must not read the value
  // again.
  IRInst* inst = soleDefinition(value, mask);
  if (inst && (!clamp || (inst->isAluOp() && target.acceptsClamp(*inst)))) {
    inst->setDest(to.file, to.number, mask);
  } else {
    inst = add(Op::MOV_V, to, mask, {value});
  }
  // Keeps a clamp that the redirected instruction already had, such as the one set by saturate.
  inst->clamp |= clamp;
}

void InstructionQueue::flushInto(IRBlock* block) {
  for (IRInst* inst : std::exchange(queued_, {})) graph_.emitInstruction(inst, block);
}

bool Lanes::isUniform(const Value& value) const {
  for (int c : channels_) {
    const int first = channels_.first();
    if (value.literal ? LiteralAt(value, c) != LiteralAt(value, first) : value.swizzle[c] != value.swizzle[first])
      return false;
  }
  return true;
}

Value Lanes::op(Op op, std::initializer_list<Value> sources) const {
  op = queue_.formOf(op);
  const IROpcode& opcode = graph().context().opcode(op);
  const bool scalar = opcode.channelUse == ChannelUse::Scalar;
  // Equal inputs in every channel give equal results, so one scalar instruction serves them all.
  if (scalar && channels_.count() > 1 &&
      std::all_of(sources.begin(), sources.end(), [&](auto& s) { return isUniform(s); })) {
    return single().op(op, sources);
  }

  std::vector<Value> operands(sources);
  const bool integer = graph().target().describe(op).has(OpFlag::Integer);
  for (Value& operand : operands) {
    // Sign modifiers are for floats, so an integer operation gets a copy with them already
    // applied.
    if (integer && operand.hasModifier()) operand = copy(operand);
    if (operand.abs && !graph().target().traits().hasAbsModifier) {
      const bool negated = operand.neg;
      operand.abs = operand.neg = false;
      // |a| is max(a, -a), with an outer minus put back afterwards: for -|-3| the maximum is 3 and
      // the operand reads as -3. All channels are computed because an operation such as a dot
      // product reads more channels than it writes.
      operand = on(ChannelSet::all()).max(operand, -operand);
      operand.neg = negated;
    }
  }

  const Value result = queue_.newRegister();
  if (!scalar) {
    queue_.add(op, result, channels_, operands);
    return resultIn(result);
  }
  for (int c : channels_) {
    std::vector<Value> elements;
    for (const Value& operand : operands) elements.push_back(operand[c]);
    queue_.add(op, result, ChannelSet::only(c), elements);
  }
  return resultIn(result);
}

Value Lanes::gather(const std::array<Value, kChannels>& parts) const {
  std::optional<Value> result;
  for (ChannelSet rest = channels_; !rest.empty();) {
    // Each round takes the channels that share a source with the first one left, and moves them
    // together. For r1.y, 0.5, r1.x, 2.0 that is one move to x and z and one to y and w. A single
    // source for all channels needs no move.
    ChannelSet group;
    for (int c : rest) {
      if (SameSource(parts[rest.first()], parts[c])) group.add(c);
    }
    if (group == channels_) return Combine(parts, group);
    if (!result) result = queue_.newRegister();
    queue_.add(Op::MOV_V, *result, group, {Combine(parts, group)});
    rest -= group;
  }
  return *result;
}

Value Lanes::merge(ChannelSet mask, const Value& inside, const Value& outside) const {
  const auto part = [&](int c) { return mask.has(c) ? inside : outside; };
  return gather({part(kX), part(kY), part(kZ), part(kW)});
}

// Gives a value that can be read without modifiers, literals or, where the target's fetches lack
// them, swizzles.
Value Lanes::plain(const Value& value) const {
  const bool swizzleFits = graph().target().traits().fetchSourceSwizzles || value.swizzle == Swizzle::identity();
  const bool usable = !value.literal && RegFileIsVariable(value.file) && !value.hasModifier() && swizzleFits;
  return usable ? value : copy(value);
}

Value Lanes::saturate(const Value& a) const {
  if (!graph().target().traits().hasClampModifier) return min(max(a, 0.0f), 1.0f);
  const Value result = queue_.newRegister();
  queue_.add(Op::MOV_V, result, channels_, {a})->clamp = true;
  return resultIn(result);
}

// The two tests give 1 - 0 for a positive value, 0 - 1 for a negative one and 0 - 0 for zero.
Value Lanes::sign(const Value& a) const {
  const Value positive = compare(Relation::Greater, a, 0.0f);
  return add(positive, -compare(Relation::Less, a, 0.0f));
}

Value Lanes::compare(Relation relation, const Value& a, const Value& b) const {
  constexpr Op kOps[] = {Op::SETNE_V, Op::SETE_V, Op::SETGE_V, Op::SETGT_V, Op::SETGE_V, Op::SETGT_V};
  // The table follows the order of Relation, where LessEqual and Less come last. They have no
  // operation of their own: a < b is computed as b > a.
  const bool exchanged = relation >= Relation::LessEqual;
  return op(kOps[static_cast<size_t>(relation)], {exchanged ? b : a, exchanged ? a : b});
}

Value Lanes::select(Relation relation, const Value& test, const Value& yes, const Value& no) const {
  constexpr Op kOps[] = {Op::CNDE_V, Op::CNDE_V, Op::CNDGE_V, Op::CNDGT_V, Op::CNDGE_V, Op::CNDGT_V};
  // The conditional moves test against zero for equal, greater or equal, and greater. NotEqual
  // therefore swaps the two results, and the less-than relations negate the test: with Less and a
  // test of -2, 2 > 0 holds and picks yes.
  const bool exchanged = relation == Relation::NotEqual;
  return op(kOps[static_cast<size_t>(relation)],
            {relation >= Relation::LessEqual ? -test : test, exchanged ? no : yes, exchanged ? yes : no});
}

}  // namespace vek::sc
