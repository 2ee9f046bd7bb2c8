#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "sc/arena.h"
#include "sc/opt/vn/chunked_list.h"
#include "sc/opt/vn/flat_table.h"
#include "sc/opt/vn/value_number_record.h"

namespace vek::sc {

class FlowGraph;
class IfHeaderBlock;
class IRBlock;

/// What a table's keys are.
enum class RecordKeys : uint8_t {
  /// Hashes made by `NearTable::key` from the newest number that decides what is hashed.
  Hashes,
  /// Value numbers, which count up from a few in the order in which they are made: the table looks them up by
  /// place, so that the records of the values just made, which are the ones searched for most, lie side by side.
  ValueNumbers,
};

/// Records of dominating blocks, each entered at its block's level of the dominator tree. Entering a
/// block forgets every record at and below its own level, so that a block sees its dominators'
/// records and never those of its siblings. One table serves every level: a search costs the
/// records that share its hash, however deep the tree.
class ScopedRecordTable {
 public:
  explicit ScopedRecordTable(CompilerArena& arena, RecordKeys keys = RecordKeys::Hashes)
      : keys_(keys), entries_(arena), newest_(arena), newestByNumber_(arena) {}

  void enterLevel(int level);
  void insert(int level, uint64_t hash, ValueNumberRecord* record);
  /// The first record from the highest level down to the lowest that has the hash and that `match`
  /// accepts; within a level, in the order in which they were entered.
  template <class Match>
  ValueNumberRecord* find(int highest, int lowest, uint64_t hash, Match match) const {
    const uint32_t* found = newestOf(hash);
    if (!found) return nullptr;
    // The run of a hash goes from the newest record back, so a level's records come out newest first.
    uint32_t at = *found;
    while (at != kNoEntry) {
      const int level = entries_[at].level;
      uint32_t older = at;
      while (entries_[older].previous != kNoEntry && entries_[entries_[older].previous].level == level)
        older = entries_[older].previous;
      const uint32_t next = entries_[older].previous;
      if (level < lowest) return nullptr;
      if (level <= highest) {
        if (ValueNumberRecord* record = firstInLevel(at, older, match)) return record;
      }
      at = next;
    }
    return nullptr;
  }

 private:
  static constexpr uint32_t kNoEntry = ~0u;
  struct Entry {
    uint64_t hash;
    ValueNumberRecord* record;
    int level;
    /// The entry before it with the same hash.
    uint32_t previous;
  };

  /// The records from `oldest` up to `newest` of one level, oldest first.
  template <class Match>
  ValueNumberRecord* firstInLevel(uint32_t newest, uint32_t oldest, Match& match) const {
    if (newest == oldest) return match(*entries_[newest].record) ? entries_[newest].record : nullptr;
    std::vector<uint32_t> run;
    for (uint32_t at = newest;; at = entries_[at].previous) {
      run.push_back(at);
      if (at == oldest) break;
    }
    for (auto it = run.rbegin(); it != run.rend(); ++it) {
      if (match(*entries_[*it].record)) return entries_[*it].record;
    }
    return nullptr;
  }

  /// The newest entry of the key, or null.
  const uint32_t* newestOf(uint64_t key) const {
    if (keys_ == RecordKeys::Hashes) return newest_.find(key);
    return key < newestByNumber_.size() && newestByNumber_[key] != kNoEntry ? &newestByNumber_[key] : nullptr;
  }
  /// The place of the key's newest entry, which holds `kNoEntry` while it has none.
  uint32_t& newestPlace(uint64_t key);
  void forget(uint64_t key);

  RecordKeys keys_;
  /// In the order of entering, which is also the order of levels.
  ChunkedList<Entry> entries_;
  /// By key, the newest entry that has it: hashes in a hash table, numbers in a list by number.
  NearTable<uint32_t> newest_;
  ChunkedList<uint32_t> newestByNumber_;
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
  /// Rewrites that rested on the sign class of a computed value.
  int modifierRewrites = 0;
};

/// One step of the simplifier on the instruction of a record; true when it changed it.
using VnSimplifyStep = bool (*)(ValueNumberRecord& record);
/// Run in order: the first two once, the third while it changes something, the last three once.
extern const VnSimplifyStep kVnSimplifySteps[6];

/// Numbers every instruction that the renaming walk reaches, in the scope of the blocks that
/// dominate it: equal values are computed once, constants fold, and ifs on constants settle.
/// Its tables, records and entries serve only the pass that numbers, so they live in the scratch arena, which the
/// pass gives back, and the graph's arena keeps nothing but the graph.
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
  /// Whether any instruction of the program may read one of these channels of what the instruction writes: a
  /// partial write keeps its previous value only for channels that something reads.
  bool mayReadChannels(const IRInst& inst, ChannelSet channels) const;

  ScopedRecordTable computedRecords;
  /// By the whole result, and by each value in it for the searches of some channels alone.
  ScopedRecordTable resultRecords;
  ScopedRecordTable channelRecords;
  ScopedRecordTable matchRecords;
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
  /// By register id, the channels of each plain register that the program reads, as the walk found it.
  std::vector<ChannelSet> channelsRead_;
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
