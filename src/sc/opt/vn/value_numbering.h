#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "sc/arena.h"
#include "sc/opt/vn/value_number_record.h"

namespace vek::sc {

class FlowGraph;
class IfHeaderBlock;
class IRBlock;

/// Records of dominating blocks, one table for each level of the dominator tree. Entering a block
/// forgets every level at and below its own, so that a block sees its dominators' records and
/// never those of its siblings.
class ScopedRecordTable {
 public:
  explicit ScopedRecordTable(CompilerArena& arena) : arena_(arena), levels_(arena) {}

  void enterLevel(int level);
  void insert(int level, uint64_t hash, ValueNumberRecord* record);
  /// The first record from the highest level down to the lowest that has the hash and that `match` accepts.
  template <class Match>
  ValueNumberRecord* find(int highest, int lowest, uint64_t hash, Match match) const {
    for (int level = std::min(highest, static_cast<int>(levels_.size()) - 1); level >= lowest; --level) {
      if (!levels_[level]) continue;
      const auto [first, last] = levels_[level]->equal_range(hash);
      for (auto it = first; it != last; ++it) {
        if (match(*it->second)) return it->second;
      }
    }
    return nullptr;
  }

 private:
  /// Equal hashes keep the order in which they were entered.
  using Level = std::unordered_multimap<uint64_t, ValueNumberRecord*, std::hash<uint64_t>, std::equal_to<>,
                                        ArenaAllocator<std::pair<const uint64_t, ValueNumberRecord*>>>;
  void enterLevelIfMissing(int level);

  CompilerArena& arena_;
  ArenaVector<Level*> levels_;
};

/// How often the rewrites of value numbering fired in this attempt, against the context's limits.
struct ValueNumberingCounters {
  int changes = 0;
  int removedInstructions = 0;
  int removedPhis = 0;
  int reuses = 0;
  int matches = 0;
  int equalRewrites = 0;
  int foldMisses = 0;
  int valueRewrites = 0;
  int mixRewrites = 0;
};

/// One step of the simplifier on the instruction of a record; true when it changed it.
using VnSimplifyStep = bool (*)(ValueNumberRecord& record);
/// Run in order: the first two once, the third while it changes something, the last three once.
extern const VnSimplifyStep kVnSimplifySteps[6];

/// Numbers every instruction that the renaming walk reaches, in the scope of the blocks that
/// dominate it: equal values are computed once, constants fold, and ifs on constants settle.
class ValueNumbering {
 public:
  explicit ValueNumbering(FlowGraph& graph);
  ~ValueNumbering();
  ValueNumbering(const ValueNumbering&) = delete;

  FlowGraph& graph() const { return graph_; }
  ValueNumberStore& store() const { return *store_; }

  /// Called as the walk reaches a block at this depth of the dominator tree.
  void enterBlock(IRBlock& block, int depth);
  /// Numbers an instruction whose sources name their definitions. Returns the instruction that
  /// now defines its destination's value: itself, an earlier equal one, or null when it went.
  IRInst* number(IRInst& inst);
  /// Whether the instruction last numbered became a copy of an earlier value.
  bool madeCopy() const { return rewritten_; }
  /// The header's arm that a known condition takes, first (true) or second (false); nothing when unknown.
  std::optional<bool> knownOutcome(const IfHeaderBlock& header) const;

  /// The constant that a branch into `block`, or into one that dominates it, says the value is; else the number.
  ValueNumber knownValueIn(const IRBlock* block, ValueNumber number) const;
  /// In `arm` and the blocks that it dominates, the value of this number is the constant.
  void noteConstantFact(const IRBlock& arm, ValueNumber value, ValueNumber constant);

  /// The record of an instruction, made and numbered on the spot for one that the walk has not reached.
  ValueNumberRecord& recordOf(IRInst& inst);

  ScopedRecordTable computedRecords;
  /// By the whole result, and by each value in it for the searches of some channels alone.
  ScopedRecordTable resultRecords;
  ScopedRecordTable channelRecords;
  ScopedRecordTable matchRecords;
  ScopedRecordTable instRecords;
  ValueNumberingCounters counters;
  int depth = 0;

 private:
  friend class ValueNumberRecord;

  FlowGraph& graph_;
  ValueNumberStore* store_;
  /// What the instruction in hand turned into: the earlier value that replaced it, whether it became
  /// a copy, and the instruction that a split left behind it.
  IRInst* holder_ = nullptr;
  bool rewritten_ = false;
  IRInst* split_ = nullptr;
  struct ConstantFact {
    const IRBlock* arm;
    ValueNumber constant;
  };
  std::unordered_map<ValueNumber, ArenaVector<ConstantFact>, std::hash<ValueNumber>, std::equal_to<>,
                     ArenaAllocator<std::pair<const ValueNumber, ArenaVector<ConstantFact>>>>
      constantFacts_;
};

/// Removes an if whose outcome is known: the taken arm becomes straight-line code in its place.
/// Returns the first block of that arm. Any other block that the if dominated now has the block before it as its
/// immediate dominator.
IRBlock* FoldConstantIf(FlowGraph& graph, IfHeaderBlock& header, bool firstArmTaken);
/// The last block of a structured branch from `start`; `endsInJump` is set when that is a BREAK or CONTINUE.
IRBlock* FindBranchEnd(IRBlock* start, bool& endsInJump);

}  // namespace vek::sc
