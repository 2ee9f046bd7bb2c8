/*
 * Edits instructions while keeping the users of definitions and registers, the counts of products
 * and the definitions of registers in step. Inserting, replacing or removing an operand goes
 * through enlist and delist, which touch the users only while the instruction is linked; link
 * therefore enters all operands at once, and unlink withdraws them but leaves the operands
 * readable. The setters for definitions, registers and literals build a plain operand and hand it
 * to setSource. Edits also report to the graph's list of changed instructions while a pass keeps
 * one.
 */
#include "sc/ir/instruction.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

constexpr uint32_t kSignBit = 0x80000000;

/// An instruction that becomes a fetch or a memory access, when it is made or later, marks the graph.
void NoteGraphFeatures(const IRInst& inst) {
  // CB_LOAD is caught here first, so it marks the graph as having fetches whatever the load test
  // below would say of it.
  if (inst.isTextureOp() || inst.is(Op::CB_LOAD)) {
    inst.graph().flags.set(GraphFlag::HasFetches);
  } else if (inst.isStoreOp() || inst.isLoadOp() || inst.is(Op::IMMED_CONST_BUFFER)) {
    inst.graph().flags.set(GraphFlag::HasMemoryAccess);
  }
}

}  // namespace

IROperand::IROperand(IRRegister* reg, Swizzle select)
    : swizzle(select), file_(reg->file()), number_(reg->number()), reg_(reg) {}

uint32_t IROperand::applyModifiers(uint32_t bits) const {
  // With both modifiers set, the bits of -2.0 lose their sign and get it back, giving -2.0; 2.0
  // also gives -2.0.
  return (abs ? bits & ~kSignBit : bits) ^ (neg ? kSignBit : 0);
}

IROperand IROperand::negated() const {
  IROperand result = *this;
  result.neg = !neg;
  return result;
}

IROperand IROperand::absolute() const {
  IROperand result = *this;
  result.abs = true;
  // `neg` applies after `abs`, so leaving it set would give the negated magnitude.
  result.neg = false;
  return result;
}

IROperand IROperand::swizzled(Swizzle outer) const {
  IROperand result = *this;
  result.swizzle = ComposeSwizzle(swizzle, outer);
  return result;
}

const IRInst::Parts IRInst::kNoParts;

IRInst::Parts& IRInst::makeParts() {
  // Replaces parts_ without looking, so callers check first that there are none; a second call
  // would lose what the first parts hold.
  parts_ = graph_->context().instArena().make<Parts>();
  return *parts_;
}

IRInst::IRInst(FlowGraph& graph, Op op)
    : opcode_(&graph.context().opcode(op)), id_(graph.instCount_++), sources_(graph.arena()), graph_(&graph) {
  setUp();
  NoteGraphFeatures(*this);
}

IRInst* IRInst::clone() const {
  IRInst* copy = graph_->newInstBeside(*this);
  copy->copyFrom(*this);
  return copy;
}

void IRInst::copyFrom(const IRInst& other) {
  VEK_ASSERT(!linked_);
  noteChange();
  opcode_ = other.opcode_;
  dest = other.dest;
  destRegister_ = other.destRegister_;
  sources_.assign(other.sources_.begin(), other.sources_.end());
  // The copied slots still point at the entries of `other`. Kept, they would make a later delist
  // here erase users that belong to `other`.
  for (Slot& slot : sources_) slot.defUse = slot.regUse = nullptr;
  flags = other.flags;
  flags.clear(InstFlag::Live);
  hasDest = other.hasDest;
  clamp = other.clamp;
  resultShift = other.resultShift;
  compareKind = other.compareKind;
  predicate = other.predicate;
  // If only this instruction has parts, they are reset to the defaults that `other` reads as; if
  // neither has, nothing is allocated.
  if (parts_ || other.parts_) {
    // The split of a phi by channel is this instruction's own.
    Parts& mine = editParts();
    IRInst* const part = mine.phiPart;
    mine = other.parts();
    mine.phiPart = part;
  }
  liveChannels = other.liveChannels;
  const bool namedById = graph_->form == GraphForm::Ssa || graph_->form == GraphForm::Copies;
  // In these forms the number names the value, so the copy takes its own id; a pinned or fixed
  // destination keeps the number it was given.
  if (namedById && hasUnpinnedRegDest() && !has(InstFlag::FixedRegister)) dest.number = id_;
}

void IRInst::changeOpcode(Op op) {
  noteChange();
  // Counted under the old opcode, since numSources depends on it. Going from three sources to two
  // removes source 3, and an extra source at 4 moves to 3; going from two to three inserts a
  // default at 3 and pushes the extra one to 4.
  int count = numSources();
  setOpcode(op);
  NoteGraphFeatures(*this);
  if (opcode_->fixedSources == IROpcode::kVariable) return;
  for (; count > opcode_->fixedSources; --count) removeSource(count);
  for (; count < opcode_->fixedSources; ++count) insertSource(count + 1, defaultSource(count + 1));
}

void IRInst::rebuildAs(Op op, std::initializer_list<IROperand> sources) {
  // The list holds copies of the operands, so the caller may build it from this instruction's own
  // sources, which go first. The previous value stays last, as appendSource inserts in front of
  // it.
  noteChange();
  while (lastReadSource() > 0) removeSource(lastReadSource());
  setOpcode(op);
  NoteGraphFeatures(*this);
  for (const IROperand& operand : sources) appendSource(operand);
  flags.clear(InstFlag::NoSlot | InstFlag::NoCode | InstFlag::OperandsSwapped);
  setPhiPart(nullptr);
}

void IRInst::setOpcode(Op op) {
  const bool wasProduct = countsAsProduct();
  opcode_ = &graph_->context().opcode(op);
  if (wasProduct == countsAsProduct()) return;
  for (const Slot& slot : sources_) {
    // Corrects one count for each enlisted operand, so a product that reads one definition twice
    // counts twice there. Slots without an entry are skipped; enlist counts them when the
    // instruction is linked.
    if (slot.defUse) slot.def_->users_.products_ += wasProduct ? -1 : 1;
  }
}

void IRInst::setDestRegister(IRRegister* reg) {
  // The old register must let go before destRegister_ changes. An unlinked instruction stands in
  // no list of definitions, and link adds it later.
  if (linked_ && destRegister_) destRegister_->definitions_.remove(this);
  destRegister_ = reg;
  if (!reg) return;
  if (linked_) reg->definitions_.add(this);
  dest.file = reg->file();
  dest.number = reg->encodedNumber;
  if (Describe(dest.file).indexing != Indexing::None) dest.tag = reg->tag;
}

void IRInst::setDest(RegFile file, int number, WriteMask mask) {
  setDestRegister(nullptr);
  dest.file = file;
  dest.number = number;
  dest.mask = mask;
}

void IRInst::setNewTempDest(WriteMask mask) {
  setDest(RegFile::Temp, id_, mask);
  // In register form this overwrites the id just stored as the number with that of the new
  // register, so it has to follow setDest.
  if (graph_->inRegisterForm()) setDestRegister(graph_->registers.newTemp());
  flags.clear(InstFlag::FixedRegister | InstFlag::Pinned);
  hasDest = true;
}

void IRInst::setFixedDest(RegFile file, int number) {
  setDest(file, number, dest.mask);
  flags.set(InstFlag::Pinned | InstFlag::FixedRegister | InstFlag::Root);
  hasDest = false;
}

int IRInst::numSources() const {
  // A ring export has an index only where the offset is not known.
  if (opcode_->fixedSources == IROpcode::kVariable || is(Category::RingExport)) {
    // The last operand is not counted, within limits of one and two: two operands give one source,
    // three give two, and a lone operand still gives one.
    return is(Category::RingExport) ? std::max(1, std::min(2, lastReadSource() - 1)) : lastReadSource();
  }
  // A write through an output index also reads the value that it writes.
  const int fixed = is(Category::Projection) && isProjectionOfOutput() ? 2 : opcode_->fixedSources;
  // Fewer operands than the opcode names may be present, for instance while rebuildAs is adding
  // them one by one.
  return std::min<int>(fixed, lastReadSource());
}

int IRInst::sourceTag(int i) const {
  const IROperand& operand = source(i);
  if (operand.def()) return operand.def()->dest.tag;
  return operand.reg() ? operand.reg()->tag : 0;
}

// Also out of a block: the instruction keeps its readers there, whose chains change with its operands.
void IRInst::noteChange() {
  ArenaVector<IRInst*>* changed = graph_->changedInstructions;
  // An operand is often taken several times in a row: the list names the instruction once for them.
  if (changed && (changed->empty() || changed->back() != this)) changed->push_back(this);
}

// The slot must be the one inside sources_, as it receives the pointers to the new entries that
// delist needs later.
void IRInst::enlist(Slot& slot) {
  noteChange();
  if (!linked_) return;
  if (slot.def_) {
    slot.defUse = slot.def_->users_.append(graph_->uses_, this);
    slot.def_->users_.products_ += countsAsProduct();
  }
  if (slot.reg_) slot.regUse = slot.reg_->users_.append(graph_->uses_, this);
}

void IRInst::delist(Slot& slot) {
  noteChange();
  if (!linked_) return;
  // The instruction's entries in one list are alike, so the latest of them goes, as a search from
  // the back would find it; the slot hands its own entry to the operand that held that one.
  const auto release = [&](auto owner, Use* Slot::*entry) {
    // Say slots 1 and 2 read one definition with stamps 5 and 9. Delisting slot 1 finds slot 2 as
    // the latest, gives it entry 5 and erases entry 9. If the slot is itself the latest, its own
    // entry goes.
    Slot* latest = &slot;
    for (Slot& other : sources_) {
      if (other.*owner == slot.*owner && other.*entry && (other.*entry)->stamp > (latest->*entry)->stamp)
        latest = &other;
    }
    Use* gone = std::exchange(latest->*entry, slot.*entry);
    slot.*entry = nullptr;
    (slot.*owner)->users_.erase(graph_->uses_, gone);
  };
  if (slot.def_) {
    slot.def_->users_.products_ -= countsAsProduct();
    release(&Slot::def_, &Slot::defUse);
  }
  if (slot.reg_) release(&Slot::reg_, &Slot::regUse);
}

IROperand IRInst::defaultSource(int i) const {
  IROperand operand;
  if (opcode_->channelUse == ChannelUse::Scalar) operand.swizzle = Swizzle::replicate(i == 1 ? kW : kX);
  return operand;
}

void IRInst::insertSource(int i, const IROperand& operand) {
  // Copied first, because `operand` may refer to an element of sources_, which the insertion can
  // move.
  const Slot slot(operand);
  sources_.insert(sources_.begin() + (i - 1), slot);
  enlist(sources_[i - 1]);
}

void IRInst::setSource(int i, const IROperand& operand) {
  const Slot slot(operand);
  while (lastSource() < i) insertSource(lastSource() + 1, IROperand());
  // Delisting needs the old definition and register, and enlisting the new ones, so the assignment
  // belongs between the two. The copy made above keeps `operand` valid even if it lies in
  // sources_.
  delist(sources_[i - 1]);
  sources_[i - 1] = slot;
  enlist(sources_[i - 1]);
}

void IRInst::setSourceDef(int i, IRInst* def) {
  IROperand operand = i <= lastSource() ? source(i) : IROperand();
  operand.def_ = def;
  // An operand names a register or a definition, so the other form's fields are cleared. With a
  // null `def` the operand names nothing but keeps its swizzle and modifiers.
  operand.reg_ = nullptr;
  operand.file_ = RegFile::None;
  operand.number_ = -1;
  setSource(i, operand);
}

void IRInst::setSourceRegister(int i, IRRegister* reg) {
  IROperand operand = i <= lastSource() ? source(i) : IROperand();
  operand.def_ = nullptr;
  operand.reg_ = reg;
  operand.file_ = reg->file();
  operand.number_ = reg->number();
  setSource(i, operand);
}

void IRInst::setSourceToInstResult(int i, IRInst* def) {
  const IROperand result = graph_->resultOf(def);
  result.reg() ? setSourceRegister(i, result.reg()) : setSourceDef(i, def);
}

bool IRInst::trySetSource(int i, const IROperand& operand) {
  const TargetCompiler& target = graph_->target();
  if (!target.canRebindSource(*this, i, operand) || !target.acceptSourceSwizzle(*this, i, operand.swizzle))
    return false;
  setSource(i, operand);
  return true;
}

int IRInst::appendSource(const IROperand& operand) {
  // With two sources and a previous value this is 3, and the previous value moves to 4.
  const int i = lastReadSource() + 1;
  insertSource(i, operand);
  return i;
}

void IRInst::removeSource(int i) {
  // The flag makes the last operand the previous value; left set, it would turn the next operand
  // down into one.
  if (i == lastSource()) flags.clear(InstFlag::HasPrevValue);
  delist(sources_[i - 1]);
  sources_.erase(sources_.begin() + (i - 1));
}

void IRInst::swapSources(int a, int b) {
  noteChange();
  // Each slot takes its entries along, and those name the instruction and not a position, so the
  // users need no change.
  std::swap(sources_[a - 1], sources_[b - 1]);
}

void IRInst::setSourceLiteral(int i, const LiteralVector& values) {
  const IROperand old = i <= lastSource() ? source(i) : IROperand();
  IROperand operand = graph_->literals.operandFor(values, old.swizzle.components()).swizzled(old.swizzle);
  operand.neg = old.neg;
  operand.abs = old.abs;
  setSource(i, operand);
}

void IRInst::setPrevValue(IRInst* def) {
  if (hasPrevValue()) {
    def ? setSourceDef(lastSource(), def) : removeSource(lastSource());
  } else if (def) {
    appendSource({def, Swizzle::unused()});
    // Set only after the append. Set before, with two sources, lastReadSource would give 1 and the
    // new operand would land ahead of source 2.
    flags.set(InstFlag::HasPrevValue);
  }
}

void IRInst::setPrevValueRegister(IRRegister* reg) {
  // This index is that of the present previous value, which is then replaced, or one past the end,
  // which adds it.
  setSource(lastReadSource() + 1, reg);
  flags.set(InstFlag::HasPrevValue);
}

void IRInst::replaceUsesWith(IRInst* other) {
  // A copy, since setSourceDef edits users_ during the loop. A reader with two such operands
  // appears twice; its first turn rewrites both and the second finds nothing.
  std::vector<IRInst*> readers(users_.begin(), users_.end());
  std::reverse(readers.begin(), readers.end());
  for (IRInst* user : readers) {
    // Rewriting `other` would make it read its own result, which only a phi may do.
    if (user == other && !user->isPhi()) continue;
    for (int i = 1; i <= user->lastSource(); ++i) {
      if (user->sourceDef(i) == this) user->setSourceDef(i, other);
    }
  }
}

void IRInst::link(IRBlock* block, IRInst* before) {
  block_ = block;
  prev_ = before->prev_;
  next_ = before;
  prev_->next_ = this;
  next_->prev_ = this;
  block->place(this);
  flags.set(InstFlag::Live);
  // An instruction already marked as linked has its entries, and enlisting again would double
  // them. The mark is set before the loop because enlist does nothing without it.
  if (std::exchange(linked_, true)) return;
  if (has(InstFlag::Root)) graph_->noteRoot(this);
  if (destRegister_) destRegister_->definitions_.add(this);
  for (Slot& slot : sources_) enlist(slot);
}

void IRInst::unlink() {
  if (!linked_) return;
  // Must run while linked_ is still true, or delist would return early and leave stale users
  // behind.
  for (Slot& slot : sources_) delist(slot);
  if (destRegister_) destRegister_->definitions_.remove(this);
  prev_->next_ = next_;
  next_->prev_ = prev_;
  linked_ = false;
  flags.clear(InstFlag::Live);
}

void IRInst::remove() {
  if (!linked_) return;
  // A float constant whose value the program defines may be read by relative addressing.
  const bool definedFloat = dest.file == RegFile::FloatConst && literal()[kX].known();
  if (isLiteralConst() && (definedFloat || dest.file == RegFile::InlineConst)) return;
  if (is(Op::MEM_INIT) && dest.file == RegFile::Scratch) graph_->tempArrays.free(memory().array);
  // If this instruction closed its group, the one before becomes the last and must not claim a
  // successor. If the group goes on after it, that flag stays right.
  if (!has(InstFlag::GroupContinues)) prev_->flags.clear(InstFlag::GroupContinues);
  unlink();
  if (!std::exchange(dropped_, true)) graph_->noteDropped(*this);
}

bool IRInst::deleteIfDead() {
  if (!linked_ || !hasNoUses() || has(InstFlag::Keep | InstFlag::Root)) return false;
  remove();
  // The operands are still readable after removal, but their definitions have lost this user, so
  // one that had no other can now go too. The recursion passes only through mixes and
  // presubtractions.
  for (const IROperand& operand : sources_) {
    IRInst* def = operand.def();
    if (def && (def->is(Category::Mix) || def->isPresubOp())) def->deleteIfDead();
  }
  return true;
}

bool IRInst::isAtOrBefore(const IRInst* other) const {
  if (block_ != other->block_) return block_->isSameOrAncestorOf(other->block_);
  if (this == other) return true;
  if (linked_ && other->linked_) {
    if (!block_->placesKnown_) block_->numberInstructions();
    return place_ < other->place_;
  }
  // The markers, and an instruction taken out of its list, are found by their links.
  while (other && other != this) other = other->prev_;
  // The walk ran back from `other`; reaching the front of the list without meeting this
  // instruction means that it does not come earlier.
  return other != nullptr;
}

}  // namespace vek::sc
