#include "sc/opt/vn/value_numbering.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/opt/vn/branch_facts.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {

void ScopedRecordTable::enterLevel(int level) {
  while (!entries_.empty() && entries_.back().level >= level) {
    const Entry& entry = entries_.back();
    if (entry.previous == kNoEntry) {
      forget(entry.hash);
    } else {
      newestPlace(entry.hash) = entry.previous;
    }
    entries_.pop_back();
  }
}

void ScopedRecordTable::insert(int level, uint64_t hash, ValueNumberRecord* record) {
  // Records are entered at the level of the block being walked, which no entry lies below.
  if (!entries_.empty() && entries_.back().level > level) enterLevel(level + 1);
  uint32_t& newest = newestPlace(hash);
  entries_.push_back({hash, record, level, newest});
  newest = static_cast<uint32_t>(entries_.size() - 1);
}

uint32_t& ScopedRecordTable::newestPlace(uint64_t key) {
  if (keys_ == RecordKeys::Hashes) return *newest_.tryEmplace(key, kNoEntry).first;
  VEK_ASSERT(key < (uint64_t{1} << 31));
  const auto at = static_cast<size_t>(key);
  if (at >= newestByNumber_.size()) newestByNumber_.resize(at + 1, kNoEntry);
  return newestByNumber_[at];
}

void ScopedRecordTable::forget(uint64_t key) {
  if (keys_ == RecordKeys::Hashes) return newest_.erase(key);
  if (key < newestByNumber_.size()) newestByNumber_[key] = kNoEntry;
}

namespace {

bool SimplifyOnce(ValueNumberRecord& record) { return record.simplify(); }
bool SimplifyMove(ValueNumberRecord& record) { return record.simplifyMove(); }
bool CleanUpSources(ValueNumberRecord& record) { return record.cleanupConstantSources(); }
bool AbsorbConstantChannels(ValueNumberRecord& record) { return record.absorbConstantChannels(); }
bool CanonicalizeSwizzles(ValueNumberRecord& record) { return record.canonicalizeSwizzles(); }

/// What value numbering knows of addresses: a fetch at a level that is known to be 0 takes the form without a level,
/// a read through a known index reads its register, and a load of what a store wrote reads the stored value.
bool FoldConstantAddressing(ValueNumberRecord& record) {
  if (record.instruction().is(Op::FETCHTEXTURELOD, Op::SAMPLE_L, Op::SAMPLE_L_CA) && record.rewriteConstantCompare())
    return true;
  const bool resolved = record.resolveConstantIndexes();
  return record.forwardStoredValues() || resolved;
}

}  // namespace

const VnSimplifyStep kVnSimplifySteps[6] = {FoldConstantAddressing, CanonicalizeSwizzles,   SimplifyOnce,
                                            SimplifyMove,           AbsorbConstantChannels, CleanUpSources};

ValueNumbering::ValueNumbering(FlowGraph& graph)
    : computedRecords(graph.context().scratchArena()),
      resultRecords(graph.context().scratchArena()),
      channelRecords(graph.context().scratchArena(), RecordKeys::ValueNumbers),
      matchRecords(graph.context().scratchArena()),
      graph_(graph),
      store_(graph.context().scratchArena().make<ValueNumberStore>(graph.context().scratchArena())),
      channelsRead_(graph.registers.all().size()),
      constantFacts_(graph.context().scratchArena()) {
  graph.forEachInstruction([&](IRInst* inst) {
    if (inst->isPhi()) return;
    for (int i = 1; i <= inst->lastReadSource(); ++i) {
      if (const IRRegister* reg = inst->source(i).reg()) channelsRead_[reg->id()] |= inst->sourceComponentsRead(i);
    }
  });
  graph.context().setValueNumbers(store_);
  graph.context().resetValueCounters();
  ReserveValueNumbers(graph.context());
  TargetCompiler& target = graph.target();
  for (float value : target.seedConstants()) store_->constantValueNumber(value);
  for (float value : target.seedInlineConstants()) {
    ConstantValueEntry* entry = store_->constantValueNumber(value);
    entry->place = ConstantPlace::Inline;
    entry->sourceValue = entry->value;
    target.noteLiteralEntry(*entry, *store_);
  }
}

ValueNumbering::~ValueNumbering() { graph_.context().setValueNumbers(nullptr); }

void ValueNumbering::enterBlock(IRBlock&, int blockDepth) {
  depth = blockDepth;
  for (ScopedRecordTable* table : {&computedRecords, &resultRecords, &channelRecords, &matchRecords})
    table->enterLevel(blockDepth);
}

ValueNumberRecord& ValueNumbering::recordOf(IRInst& inst) {
  if (ValueNumberRecord* known = store_->recordOf(inst)) return *known;
  // Reached before the walk: a definition made on the way, such as a new literal or an initial value.
  auto* record = store_->arena().make<ValueNumberRecord>(inst, *this);
  if (inst.isLiteralConst() || inst.is(Category::Undefined)) {
    record->compute();
  } else {
    record->computeFreshValues();
  }
  // The channels that it leaves hold what its previous value held.
  if (IRInst* prev = inst.prevValue(); prev && prev != &inst) {
    record->previous = recordOf(*prev).result;
  } else {
    record->previous.fill(vn::kUndefined);
  }
  record->finish();
  return *record;
}

bool ValueNumbering::mayReadChannels(const IRInst& inst, ChannelSet channels) const {
  const IRRegister* reg = inst.hasDest ? inst.destRegister() : nullptr;
  // What a pinned register holds is read where the program ends as well.
  if (!reg || reg->registerClass() != RegisterClass::Plain || reg->pinned || inst.has(InstFlag::FixedRegister) ||
      static_cast<size_t>(reg->id()) >= channelsRead_.size())
    return true;
  return channelsRead_[reg->id()].meets(channels);
}

IRInst* ValueNumbering::number(IRInst& inst) {
  holder_ = &inst;
  rewritten_ = false;
  split_ = nullptr;
  auto* record = store_->arena().make<ValueNumberRecord>(inst, *this);
  if (inst.is(Category::GradientTexture)) record->simplifyGradientFetch();
  const bool replaced = record->numberInstruction(depth, 0);
  IRInst* holder = replaced ? (holder_ == &inst ? nullptr : holder_) : &inst;
  if (!replaced && inst.is(Op::IR_CMP1D) && graph_.isOptionEnabled(Option::BranchFacts)) RecordBranchFacts(*record);
  // The channels that a split left to a copy behind the instruction are numbered next, on what it became.
  if (IRInst* rest = std::exchange(split_, nullptr)) {
    if (holder != &inst) rest->setPrevValue(holder);
    return number(*rest);
  }
  return holder;
}

ValueNumber ValueNumbering::knownValueIn(const IRBlock* block, ValueNumber number) const {
  if (constantFacts_.empty() || !vn::IsValue(number)) return number;
  const auto found = constantFacts_.find(number);
  if (found == constantFacts_.end()) return number;
  for (const ConstantFact& fact : found->second) {
    if (fact.arm->isSameOrAncestorOf(block)) return fact.constant;
  }
  return number;
}

void ValueNumbering::noteConstantFact(const IRBlock& arm, ValueNumber value, ValueNumber constant) {
  if (!vn::IsValue(value)) return;
  constantFacts_.try_emplace(value, store_->arena()).first->second.push_back({&arm, constant});
}

namespace {

bool HoldsFor(CompareKind kind, uint32_t a, uint32_t b) {
  const float x = std::bit_cast<float>(a), y = std::bit_cast<float>(b);
  const bool unordered = std::isnan(x) || std::isnan(y);
  switch (kind) {
    case CompareKind::Equal: return !unordered && x == y;
    case CompareKind::NotEqual: return unordered || x != y;
    case CompareKind::Greater: return !unordered && x > y;
    case CompareKind::GreaterEqual: return !unordered && x >= y;
    case CompareKind::Less: return !unordered && x < y;
    case CompareKind::LessEqual: return !unordered && x <= y;
    case CompareKind::IntEqual: return a == b;
    case CompareKind::IntNotEqual: return a != b;
    case CompareKind::None: break;
  }
  return false;
}

}  // namespace

std::optional<bool> ValueNumbering::knownOutcome(const IfHeaderBlock& header) const {
  const IRInst* condition = header.condition;
  if (!condition || !condition->isLive()) return std::nullopt;
  const ValueNumberRecord* record = store_->recordOf(*condition);
  if (!record || record->sourceCount() < 1) return std::nullopt;
  const CompareKind kind = condition->compareKind;
  const ValueNumber a = record->operandValue(1, kX);
  if (condition->is(Op::IR_CMP1D, Op::IR_CMP1S)) {
    const auto value = record->constantValue(a);
    if (!value) return std::nullopt;
    return HoldsFor(kind, *value, 0);
  }
  if (!condition->is(Op::IR_CMP2) || record->sourceCount() < 2) return std::nullopt;
  const ValueNumber b = record->operandValue(2, kX);
  const auto x = record->constantValue(a), y = record->constantValue(b);
  if (x && y) return HoldsFor(kind, *x, *y);
  // A value against itself: floats only when no NaN has to be kept apart.
  const bool exact =
      kind == CompareKind::IntEqual || kind == CompareKind::IntNotEqual || !graph_.context().isStrictFloat();
  // The numbers are of the values read, before the operands' modifiers: x and -x are no value against itself.
  const IROperand &first = condition->source(1), &second = condition->source(2);
  if (first.neg != second.neg || first.abs != second.abs) return std::nullopt;
  if (!SameValueNumber(a, b) || !vn::IsValue(a) || !exact) return std::nullopt;
  return kind == CompareKind::Equal || kind == CompareKind::GreaterEqual || kind == CompareKind::LessEqual ||
         kind == CompareKind::IntEqual;
}

// Folding an if whose outcome is known.

IRBlock* FindBranchEnd(IRBlock* start, bool& endsInJump) {
  if (start->is(BlockKind::Exit)) return start;
  IRBlock* block = start;
  for (;;) {
    if (block->isJump()) {
      endsInJump = true;
      return block;
    }
    IRBlock* last = block;
    if (auto* header = block->as<IfHeaderBlock>()) last = header->footer;
    if (auto* loop = block->as<LoopHeaderBlock>()) last = loop->postFooter;
    IRBlock* next = last->successor();
    if (!next || next->is(BlockKind::IfFooter, BlockKind::LoopFooter, BlockKind::PostLoopFooter)) return last;
    block = next;
    if (block->is(BlockKind::Exit)) return block;
  }
}

namespace {

/// The blocks from `start` that do not pass `stop`, a BREAK ending its way; nothing when another jump or the exit
/// is among them.
std::optional<std::vector<IRBlock*>> DeadRegion(IRBlock* start, IRBlock* stop) {
  std::vector<IRBlock*> region = {start}, work = {start};
  const uint32_t epoch = start->graph().newWalkEpoch();
  start->visitMark = epoch;
  while (!work.empty()) {
    IRBlock* block = work.back();
    work.pop_back();
    if (block->is(BlockKind::Continue, BlockKind::Exit)) return std::nullopt;
    if (block->is(BlockKind::Break)) continue;
    for (IRBlock* succ : block->successors) {
      if (succ == stop || succ->visitMark == epoch) continue;
      succ->visitMark = epoch;
      region.push_back(succ);
      work.push_back(succ);
    }
  }
  return region;
}

}  // namespace

IRBlock* FoldConstantIf(FlowGraph& graph, IfHeaderBlock& header, bool firstArmTaken) {
  IRBlock* live = header.successor(firstArmTaken ? 0 : 1);
  IRBlock* dead = header.successor(firstArmTaken ? 1 : 0);
  IRBlock* footer = header.footer;
  if (!live || !dead || header.numSuccessors() != 2) return nullptr;
  bool liveJumps = false;
  IRBlock* liveEnd = FindBranchEnd(live, liveJumps);
  // A taken arm that leaves the loop leaves the code behind the if dead too; that if stays for the loop passes.
  if (liveJumps || liveEnd->successor() != footer) return nullptr;
  IRBlock* before = header.firstSimpleOrEntryPredecessor();
  IRBlock* after = footer->firstSimpleOrExitSuccessor();
  if (!before || !after || header.numPredecessors() != 1 || footer->numSuccessors() != 1) return nullptr;
  for (IRInst* inst : header.instructions()) {
    if (inst != header.condition) return nullptr;
  }
  const auto region = DeadRegion(dead, footer);
  if (!region) return nullptr;
  for (IRBlock* pred : footer->predecessors) {
    if (pred != liveEnd && std::find(region->begin(), region->end(), pred) == region->end()) return nullptr;
  }
  // Every block that a dead BREAK leads to keeps another way in.
  for (IRBlock* block : *region) {
    if (!block->is(BlockKind::Break) || !block->successor()) continue;
    const IRBlock* target = block->successor();
    const auto inRegion = std::count_if(target->predecessors.begin(), target->predecessors.end(), [&](IRBlock* pred) {
      return std::find(region->begin(), region->end(), pred) != region->end();
    });
    if (inRegion >= target->numPredecessors()) return nullptr;
  }

  // A BREAK of the dead arm takes its edge, and the operand of each phi behind it, with it.
  for (IRBlock* block : *region) {
    if (auto* jump = block->as<JumpBlock>()) --jump->loop->breakCount;
    block->removeFromFlowGraph();
  }
  IRInst* condition = header.condition;
  condition->flags.clear(InstFlag::Keep);
  condition->remove();
  header.condition = nullptr;

  // The if can hold more than its arms and footer, such as a loop footer reached from a continue in an arm and from
  // behind the if: with the if gone, those hang from the block before it.
  for (IRBlock* held : header.dominatorChildren) {
    if (held == live || held == dead || held == footer) continue;
    if (std::find(region->begin(), region->end(), held) != region->end()) continue;
    held->immediateDominator = before;
    before->dominatorChildren.push_back(held);
  }
  header.removeBetween(before, live);
  live->immediateDominator = before;
  std::replace(before->dominatorChildren.begin(), before->dominatorChildren.end(), static_cast<IRBlock*>(&header),
               live);
  // Where the dead arm never reaches the footer, the taken arm holds the footer in the tree: it goes from there, and
  // what else it held hangs from the arm instead.
  if (IRBlock* holder = footer->immediateDominator; holder != &header) {
    std::erase(holder->dominatorChildren, footer);
    for (IRBlock* held : footer->dominatorChildren) {
      if (held == after) continue;
      held->immediateDominator = holder;
      holder->dominatorChildren.push_back(held);
    }
  }
  footer->dominatorChildren.clear();
  footer->removeBetween(liveEnd, after);
  after->immediateDominator = liveEnd;
  liveEnd->dominatorChildren.push_back(after);
  graph.invalidateOrders();
  return live;
}

}  // namespace vek::sc
