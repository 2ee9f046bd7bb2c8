#pragma once

#include <bit>
#include <cstdint>
#include <span>

#include "sc/arena.h"
#include "sc/ir/channels.h"
#include "sc/ir/ir_opcode.h"
#include "sc/opt/vn/chunked_list.h"
#include "sc/opt/vn/flat_table.h"
#include "sc/opt/vn/range_classes.h"

namespace vek::sc {

class IRBlock;
class IRInst;
class ValueNumberRecord;
struct BranchFact;

/// Equal numbers stand for equal values. Positive numbers name computed values, negative ones
/// constants; a few small positive numbers have meanings of their own.
using ValueNumber = int32_t;

namespace vn {
inline constexpr ValueNumber kNone = 0;
/// Every channel of an IR_UNDEFINED, and the previous value of an instruction that has none.
inline constexpr ValueNumber kUndefined = 1;
/// A channel that the instruction leaves alone without a previous value: nobody may read it.
inline constexpr ValueNumber kUnwritten = 2;
/// Matches any number when records are compared.
inline constexpr ValueNumber kWildcard = 3;
/// Computed values count up from here.
inline constexpr ValueNumber kFirstValue = 5;
/// Constants count down from here.
inline constexpr ValueNumber kFirstConstant = -3;
/// No number, and the word of a fold that gave no result.
inline constexpr ValueNumber kUnknown = 0x7ffffffe;
inline constexpr uint32_t kNoResult = 0x7ffffffe;

constexpr bool IsConstant(ValueNumber number) { return number < 0; }
constexpr bool IsValue(ValueNumber number) { return number > 0 && number != kUnknown; }
}  // namespace vn

/// Two numbers that are equal and known.
constexpr bool SameValueNumber(ValueNumber a, ValueNumber b) { return a == b && a != vn::kNone; }

/// A computed value: which instruction's channel first gave it, and what is known of its range.
struct ValueNumberEntry {
  /// Null for an entry made by its id alone.
  ValueNumberRecord* record = nullptr;
  ValueNumber id = vn::kNone;
  int8_t channel = -1;
  RangeClasses classes;
};

/// Where the program already has a constant, so that an instruction can read it instead of a new literal.
enum class ConstantPlace : uint8_t {
  None = 0,
  Inline = 1,      ///< The instruction word can hold it.
  InRegister = 2,  ///< A channel of a literal that the program defines.
};

/// A 32-bit constant's number and where it is available.
struct ConstantValueEntry {
  uint32_t value = 0;
  ValueNumber id = vn::kNone;
  ConstantPlace place = ConstantPlace::None;
  /// The place holds the negated value.
  bool placeNegated = false;
  /// The place holds the value before a result shift of `shift`.
  bool placeShifted = false;
  /// The literal whose destination holds it, and in which channel; 4 when none.
  IRInst* holder = nullptr;
  int8_t channel = 4;
  /// The constant whose place this one derives from; `kNoResult` when none.
  uint32_t sourceValue = vn::kNoResult;
  bool negate = false;
  int8_t shift = 0;
  /// The operation by which the target derived the place.
  Op derivedBy = Op::NONE;

  bool hasOwnPlace() const { return place != ConstantPlace::None && !placeNegated && !placeShifted; }
  bool hasDerivedPlace() const { return placeNegated || placeShifted; }
};

/// The numbers of one attempt, and the tables that find them: by id, constants also by value, and
/// computed values of component-wise operations by what they compute. It lives in the attempt's
/// IR arena and goes with the graph; tables are keyed by ids and values, never by addresses.
class ValueNumberStore {
 public:
  explicit ValueNumberStore(CompilerArena& arena);

  /// The next computed value, unless an entry of a component-wise operation or a phi already
  /// computes the same from the same numbers.
  ValueNumberEntry* newValueNumber(int channel, ValueNumberRecord* record);
  /// Finds or makes the entry of a 32-bit constant.
  ConstantValueEntry* constantValueNumber(uint32_t value);
  ConstantValueEntry* constantValueNumber(float value) { return constantValueNumber(std::bit_cast<uint32_t>(value)); }
  ValueNumberEntry* findValueNumberEntry(ValueNumber id) const;
  ConstantValueEntry* findConstantById(ValueNumber id) const;
  ConstantValueEntry* findConstantByValue(uint32_t value) const;
  /// The entry of the id, made without a record when there is none.
  ValueNumberEntry* entryForId(ValueNumber id);
  /// A computed value of its own: the next id, whatever computes it.
  ValueNumberEntry* freshValue(int channel, ValueNumberRecord* record);
  void resetValueCounters();

  /// In the order in which they were made.
  std::span<ConstantValueEntry* const> constants() const { return constants_; }

  /// The newest record of an instruction, or null before it was numbered.
  ValueNumberRecord* recordOf(const IRInst& inst) const;
  void setRecord(const IRInst& inst, ValueNumberRecord* record);
  /// What the branches that lead into the block tell of values there.
  ArenaVector<BranchFact*>& factsOf(const IRBlock& block);

  CompilerArena& arena() const { return arena_; }

 private:
  /// What a channel of a component-wise operation or a phi computes, kept with its entry so that a
  /// later rewrite of the record cannot change what the entry stands for.
  struct Content;

  CompilerArena& arena_;
  /// Computed values count up from the reserved numbers, so their ids index the entries themselves, which lie in
  /// the order in which the walk made them; an entry whose id is `kNone` stands for no entry. Lookups hand out
  /// entries for their classes to be filled in.
  mutable ChunkedList<ValueNumberEntry> entriesById_;
  FlatTable<ValueNumber, ConstantValueEntry*> constantsById_;
  FlatTable<uint32_t, ConstantValueEntry*> constantsByValue_;
  /// By the key of what they compute, the first of the contents that share it, which lead on to the others.
  NearTable<Content*> entriesByContent_;
  ArenaVector<ConstantValueEntry*> constants_;
  /// By instruction id.
  ChunkedList<ValueNumberRecord*> records_;
  ArenaVector<ArenaVector<BranchFact*>*> facts_;
  ValueNumber valueCounter_ = vn::kFirstValue - 1;
  ValueNumber constantCounter_ = vn::kFirstConstant + 1;
};

}  // namespace vek::sc
