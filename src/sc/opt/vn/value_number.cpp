/*
 * Hands out value numbers and finds them again, so that channels with the same number can be taken
 * as equal. Computed values count up and their ids index the entries; constants count down and are
 * found by bit pattern or by id. A new value is first looked for among the kept contents that
 * compute the same from the same source numbers, and gets the next id when there is none. Records
 * of instructions and facts of blocks lie in lists indexed by id that grow on demand.
 */
#include "sc/opt/vn/value_number.h"

#include <algorithm>

#include "base/assert.h"
#include "sc/ir/block.h"
#include "sc/opt/vn/branch_facts.h"
#include "sc/opt/vn/value_number_record.h"

namespace vek::sc {
namespace {

// The size of the source array in Content. An operation or phi with more sources is turned away by
// SharesByContent, so each of its channels gets a number of its own.
constexpr int kContentSources = 4;

uint64_t Mix(uint64_t hash, uint64_t word) { return (hash ^ word) * 0x100000001b3ull; }

/// Component-wise operations and phis share numbers for equal content.
bool SharesByContent(const ValueNumberRecord& record) {
  const IRInst& inst = record.instruction();
  return (inst.isPhi() || (inst.isComponentwise() && inst.opcode().channelUse == ChannelUse::PerChannel)) &&
         record.sourceCount() <= kContentSources && record.sourceCount() > 0;
}

}  // namespace

/// One channel's computation, kept with the entry so that a later rewrite of the record cannot change it.
struct ValueNumberStore::Content {
  Op op = Op::NONE;
  bool clamp = false;
  int8_t shift = 0;
  uint64_t attributes = 0;
  // Set for phis alone: which source a phi takes depends on the edge by which its block is
  // entered, so equal sources in two blocks need not give equal values.
  int block = -1;
  int count = 0;
  struct Source {
    ValueNumber number = vn::kNone;
    bool neg = false;
    bool abs = false;
    bool operator==(const Source&) const = default;
  };
  std::array<Source, kContentSources> sources{};
  ValueNumberEntry* entry = nullptr;
  /// The next content of the same key, in the order in which they were kept.
  Content* next = nullptr;

  static std::optional<Content> of(const ValueNumberRecord& record, int channel) {
    if (!SharesByContent(record)) return std::nullopt;
    const IRInst& inst = record.instruction();
    Content content;
    content.op = inst.op();
    content.clamp = record.key.clamp;
    content.shift = record.key.shift;
    content.attributes = record.key.attributes;
    if (inst.isPhi()) content.block = inst.block()->id();
    content.count = record.sourceCount();
    for (int i = 1; i <= content.count; ++i) {
      const SourceKey& source = record.key.sources[i - 1];
      const ValueNumber number = source.number[channel];
      // kNone and kUnknown tell nothing about the value, so two sources that hold them must not
      // count as equal.
      if (!vn::IsConstant(number) && !vn::IsValue(number)) return std::nullopt;
      content.sources[i - 1] = {number, source.neg, source.abs};
    }
    // Either order of a commutative operation's sources computes the same.
    if (inst.isCommutative() && content.count >= 2 && content.sources[1].number < content.sources[0].number)
      std::swap(content.sources[0], content.sources[1]);
    return content;
  }

  /// Lies near the newest value that it reads.
  uint64_t key() const {
    // Clamp, shift, attributes and source modifiers stay out of the key. Contents that differ in
    // these alone share a chain, where sameAs tells them apart.
    uint64_t h = Mix(0xcbf29ce484222325ull, static_cast<uint64_t>(op));
    h = Mix(h, static_cast<uint64_t>(block + 1));
    uint32_t newest = 0;
    for (int i = 0; i < count; ++i) {
      h = Mix(h, static_cast<uint32_t>(sources[i].number));
      if (vn::IsValue(sources[i].number)) newest = std::max(newest, static_cast<uint32_t>(sources[i].number));
    }
    return NearTable<Content*>::key(newest, h);
  }
  bool sameAs(const Content& other) const {
    return op == other.op && clamp == other.clamp && shift == other.shift && attributes == other.attributes &&
           block == other.block && count == other.count && sources == other.sources;
  }
};

ValueNumberStore::ValueNumberStore(CompilerArena& arena)
    : arena_(arena),
      entriesById_(arena),
      constantsById_(arena),
      constantsByValue_(arena),
      entriesByContent_(arena),
      constants_(arena),
      records_(arena),
      facts_(arena) {}

ValueNumberEntry* ValueNumberStore::freshValue(int channel, ValueNumberRecord* record) {
  // The counter steps before it is used: it starts at 4, so the first computed value gets 5, which
  // is kFirstValue.
  ValueNumberEntry* entry = entryForId(++valueCounter_);
  entry->record = record;
  entry->channel = static_cast<int8_t>(channel);
  return entry;
}

ValueNumberEntry* ValueNumberStore::newValueNumber(int channel, ValueNumberRecord* record) {
  const std::optional<Content> content = record ? Content::of(*record, channel) : std::nullopt;
  if (!content) return freshValue(channel, record);
  const uint64_t key = content->key();
  // The link that a new content of this key goes into: the table's, or the last one's.
  Content** link = entriesByContent_.find(key);
  // When the walk finds no match, link points at the null next of the last content, and the new
  // one is appended there.
  for (Content* kept = link ? *link : nullptr; kept; kept = kept->next) {
    if (kept->sameAs(*content)) return kept->entry;
    link = &kept->next;
  }
  ValueNumberEntry* entry = freshValue(channel, record);
  Content* kept = arena_.make<Content>(*content);
  kept->entry = entry;
  if (link) {
    *link = kept;
  } else {
    entriesByContent_.tryEmplace(key, kept);
  }
  return entry;
}

ConstantValueEntry* ValueNumberStore::constantValueNumber(uint32_t value) {
  // The lookup goes by bits, not by float comparison, so 0.0 and -0.0 have two numbers, and so
  // have NaNs with different bits.
  if (ConstantValueEntry* known = findConstantByValue(value)) return known;
  auto* entry = arena_.make<ConstantValueEntry>();
  entry->value = value;
  entry->id = --constantCounter_;
  constantsByValue_.tryEmplace(value, entry);
  constantsById_.tryEmplace(entry->id, entry);
  constants_.push_back(entry);
  return entry;
}

ValueNumberEntry* ValueNumberStore::findValueNumberEntry(ValueNumber id) const {
  const auto at = static_cast<size_t>(id);
  // Constants have negative ids and no place in this list. A slot that was only skipped over still
  // has the id kNone and counts as no entry.
  if (id <= 0 || at >= entriesById_.size()) return nullptr;
  ValueNumberEntry& entry = entriesById_[at];
  return entry.id == vn::kNone ? nullptr : &entry;
}

ConstantValueEntry* ValueNumberStore::findConstantById(ValueNumber id) const {
  ConstantValueEntry* const* found = constantsById_.find(id);
  return found ? *found : nullptr;
}

ConstantValueEntry* ValueNumberStore::findConstantByValue(uint32_t value) const {
  ConstantValueEntry* const* found = constantsByValue_.find(value);
  return found ? *found : nullptr;
}

ValueNumberEntry* ValueNumberStore::entryForId(ValueNumber id) {
  if (ValueNumberEntry* known = findValueNumberEntry(id)) return known;
  VEK_ASSERT(vn::IsValue(id));
  const auto at = static_cast<size_t>(id);
  // Ids may leave gaps. With 1 to 3 made, asking for 5 grows the list to six slots, and 0 and 4
  // stay empty.
  if (at >= entriesById_.size()) entriesById_.resize(at + 1, ValueNumberEntry{});
  ValueNumberEntry& entry = entriesById_[at];
  entry = ValueNumberEntry{};
  entry.id = id;
  return &entry;
}

void ValueNumberStore::resetValueCounters() {
  // Both counters step before use, so the next computed value gets 5 and the next new constant
  // gets -3.
  valueCounter_ = vn::kFirstValue - 1;
  constantCounter_ = vn::kFirstConstant + 1;
}

ValueNumberRecord* ValueNumberStore::recordOf(const IRInst& inst) const {
  const auto id = static_cast<size_t>(inst.id());
  return id < records_.size() ? records_[id] : nullptr;
}

void ValueNumberStore::setRecord(const IRInst& inst, ValueNumberRecord* record) {
  const auto id = static_cast<size_t>(inst.id());
  // Ids may arrive in any order; slots passed over stay null, which recordOf gives for an
  // instruction without a record.
  if (id >= records_.size()) records_.resize(id + 1, nullptr);
  records_[id] = record;
}

ArenaVector<BranchFact*>& ValueNumberStore::factsOf(const IRBlock& block) {
  const auto id = static_cast<size_t>(block.id());
  if (id >= facts_.size()) facts_.resize(id + 1);
  // Each list is an arena object of its own, so a reference handed out earlier still holds when
  // facts_ grows.
  if (!facts_[id]) facts_[id] = arena_.make<ArenaVector<BranchFact*>>(arena_);
  return *facts_[id];
}

}  // namespace vek::sc
