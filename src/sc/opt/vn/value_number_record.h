#pragma once

#include <array>
#include <optional>

#include "sc/ir/instruction.h"
#include "sc/opt/vn/value_number.h"

namespace vek::sc {

class CompilerContext;
class FlowGraph;
class ValueNumbering;

/// One number and its classes for each channel.
struct ChannelValues {
  std::array<ValueNumber, kChannels> number{};
  std::array<RangeClasses, kChannels> classes{};

  void clear() { *this = {}; }
  void fill(ValueNumber value) { number.fill(value); }
};

/// What a source supplies, position by position: the number of the component that its swizzle
/// selects, of the modified constant where it is one.
struct SourceKey {
  std::array<ValueNumber, kChannels> number{};
  bool neg = false;
  bool abs = false;
  /// What index 0 of a relatively addressed file stands for.
  int tag = 0;
  /// Only the positions that the instruction reads.
  Swizzle swizzle = Swizzle::unused();

  bool operator==(const SourceKey&) const = default;
};

/// What decides an instruction's value: equal keys compute equal results.
struct RecordKey {
  Op op = Op::NONE;
  /// Only where the destination is not a value of its own: an output, a pinned register.
  RegFile destFile = RegFile::None;
  int destNumber = 0;
  bool clamp = false;
  int8_t shift = 0;
  /// A digest of what else decides the result: compare kind, fetch and memory details.
  uint64_t attributes = 0;
  /// Sources 1 and 2 compute the same either way round, so keys that trade them are equal.
  bool commutative = false;
  /// Sources 1 to the operation's own count.
  ArenaVector<SourceKey> sources;

  explicit RecordKey(CompilerArena& arena) : sources(arena) {}
  bool operator==(const RecordKey& other) const;
};

/// The value numbers of one instruction: what its sources supply, what it computes, what its
/// destination holds afterwards, and the rewrites that value numbering makes with them.
/// Records live in the IR arena; a rewrite of the instruction is followed by `reset`.
class ValueNumberRecord {
 public:
  ValueNumberRecord(IRInst& inst, ValueNumbering& numbering);

  IRInst& instruction() const { return *inst_; }
  ValueNumbering& numbering() const { return *numbering_; }
  CompilerContext& context() const;
  FlowGraph& graph() const;
  ValueNumberStore& store() const;

  // What the record holds.

  /// What the destination holds after the instruction; an unwritten channel keeps the previous value.
  ChannelValues result;
  /// What the operation computes.
  ChannelValues computed;
  /// What the destination held before.
  ChannelValues previous;
  /// The constant that each channel folds to, and the entry of each channel's own value.
  std::array<ConstantValueEntry*, kChannels> foldedConstant{};
  std::array<ValueNumberEntry*, kChannels> equivalentValue{};
  RecordKey key;
  /// Per source from 1: the instruction whose value it reads.
  ArenaVector<IRInst*> operandDef;
  /// The dominator-tree levels between which equal records are searched.
  int highestLevel = 0;
  int lowestLevel = 0;

  // Queries. Operand 0 is the result, 1 to n the sources.

  int sourceCount() const { return static_cast<int>(key.sources.size()); }
  ChannelSet writtenChannels() const { return inst_->writtenChannels(); }
  ValueNumber operandValue(int i, int channel) const;
  IRInst* sourceDef(int i) const { return operandDef[i - 1]; }
  /// The record of what source i reads, numbered on the spot when it has none.
  ValueNumberRecord& sourceRecord(int i) const;
  ValueNumberEntry* entryOf(ValueNumber number) const;
  ConstantValueEntry* constantOf(ValueNumber number) const;
  std::optional<uint32_t> constantValue(ValueNumber number) const;

  bool operandIsAll(ValueNumber value, int i) const;
  /// The constant that operand i holds in every written channel; `kNoResult` when none.
  uint32_t uniformOperandConstant(int i) const;
  uint32_t scalarOperandConstant(int i) const;
  uint32_t reductionOperandConstant(int i) const;
  /// The same value before modifiers: x and -x read the same value.
  bool readsSameValue(int channel, int a, int b) const;
  bool sourcesConstantInChannel(int channel) const;
  bool allScalarSourcesConstant() const;
  bool reductionSourcesConstant() const;
  /// What LIT_V takes as its x, y or w (`which` 0, 1, 2): those channels of its one source, or x of the first
  /// source, y of the second and w of the third, as the unit reads them.
  ValueNumber litOperand(int which) const;
  bool litChannelFoldable(int channel) const;
  /// No result modifier, and source i has no modifier.
  bool sourceIsPlain(int i) const;
  /// The swizzle that reads each written channel's result from these four numbers; all unused when one is missing.
  Swizzle matchChannels(const std::array<ValueNumber, kChannels>& numbers) const;

  // The record's life.

  /// Reads the sources anew and recomputes the key; the numbers stay until they are computed again.
  void reset();
  void computeKey();

  // Numbering.

  /// Numbers the instruction; true when it was replaced by an earlier value or removed.
  bool numberInstruction(int highest, int lowest);
  /// Looks for an equal computation in the dominating blocks, else computes the numbers.
  ValueNumberRecord* lookupOrCompute();
  void compute();
  void dropCoveredPrevValue();
  /// A result that every channel shares is also written where the previous value already holds it, so that the
  /// previous value may be needed no more.
  void writeChannelsHeldBefore();
  /// Settles the result and makes this the instruction's record.
  void finish();
  /// The rewrite steps of the simplifier; true when the instruction changed.
  bool runSimplifySteps();
  /// One round of the algebraic rules: constants fold, then the opcode's value rules. True when the instruction was
  /// rebuilt so that another round may find more.
  bool simplify();
  bool tryDeleteEarly();
  /// The instruction's value is the earlier record's; false when it must stay.
  bool replaceByEarlier(ValueNumberRecord& earlier);
  bool tryReuseRecord(ValueNumberRecord& found);
  bool tryRewriteFromMatch(ValueNumberRecord& found);
  bool tryRewriteFromEqual();
  void dropResultModifier(const std::array<bool, kChannels>& clampMatters);
  /// A level-of-detail fetch whose level is known to be zero becomes the cheaper form.
  bool rewriteConstantCompare();
  /// A fetch whose gradients are the derivatives of its coordinate becomes a plain fetch.
  void simplifyGradientFetch();
  /// Otherwise, where the gradients may differ across a quad, the fetch takes the level that they give.
  bool lowerGradientFetch();
  /// The w channel of a component-wise operation that writes others too becomes an instruction of its own.
  void splitWChannel();
  /// Each source reads a value that it needs in several positions from one channel, and one value from the channel
  /// that its definition writes.
  bool canonicalizeSwizzles();
  /// A move reads in place what its source holds in place, and loses a clamp that changes nothing.
  bool simplifyMove();
  /// Sources lose absolute modifiers that their sign makes needless.
  bool cleanupConstantSources();
  /// Constant channels of a source come from a MIX of literals in front of the instruction, and a constant left in a
  /// channel that the instruction does not write is computed by it, where the target reads those constants for free.
  bool absorbConstantChannels();
  /// Sources that read a constant through an index that is known read its register; true when one changed.
  bool resolveConstantIndexes();
  /// Sources that read a load of what a store before it wrote read the stored value; true when one changed.
  bool forwardStoredValues();
  /// A dot product becomes a chain of products and multiply-adds through the w channel of temporaries.
  void expandDotProduct();

  // The searches of the dominating blocks' records.

  ValueNumberRecord* findEqualRecord() const;
  /// A record of the dominating blocks whose destination holds these numbers, other than `except`; a wildcard
  /// matches any number.
  ValueNumberRecord* findRecordHolding(const ChannelValues& wanted, const ValueNumberRecord* except) const;
  ValueNumberRecord* findMatchingChannels() const;

  // Constant folding.

  /// Folds what can be folded into `results`; true when the instruction was rebuilt.
  bool foldConstants(std::array<uint32_t, kChannels>& results);
  uint32_t foldChannel(int channel, bool& clamped) const;
  uint32_t foldScalar(bool& clamped) const;
  uint32_t foldReduction(bool& clamped) const;
  uint32_t foldLitChannel(int channel) const;
  /// Makes the instruction yield the values in its written channels; null when it found no way.
  IRInst* materializeConstant(const std::array<uint32_t, kChannels>& values);
  /// Channel c of this literal's destination holds its value.
  ConstantValueEntry* noteConstantResult(int channel);

  // Rewrites. Each keeps the instruction's place, destination, write mask and previous value,
  // and leaves the record to be reset by its caller.

  void rewriteAsMove(int i);
  void rewriteAsScaledMove(int i, int shift);
  void rewriteAsBroadcastMove(int i, int channel, int shift);
  void rewriteAsBinary(Op op, int a, int b);
  void rewriteAsConstant(const std::array<uint32_t, kChannels>& values);
  void rewriteAsMoveFrom(IRInst* def, Swizzle swizzle, bool negate);
  void rewriteAsMoveFromEntry(const ConstantValueEntry& entry);
  void rewriteAsAddOfLiteral(IRInst* literal, Swizzle swizzle, bool negate);
  void makeNoOp();
  /// Peels channel c off into an instruction of its own, the other channels following in a copy behind it.
  void splitChannel(int channel);
  void rebindSource(int i, IRInst* def, Swizzle swizzle, bool neg, bool abs);
  /// The instruction as `op` of these sources, the record's definitions following.
  void rebuild(Op op, std::initializer_list<IROperand> sources);

 private:
  friend class ValueNumbering;

  /// The literal type of a folded result of this operation.
  LiteralType resultLiteralType() const;
  SourceKey sourceKey(int i) const;
  void computeFreshValues();
  void computeMix();
  void computeLiteral();
  void computeComponentwise(std::array<bool, kChannels>& clampMatters);
  void computeScalar(std::array<bool, kChannels>& clampMatters);
  /// The number of a move's source in the channel, folded through the result modifiers.
  ValueNumber foldThroughModifiers(int i, int channel, bool& clampChanged);
  ValueNumber ownValue(int channel, std::array<bool, kChannels>& clampMatters);
  void enterResult();
  uint64_t destinationHash() const;
  bool writesOnlyConstants() const;

  IRInst* inst_;
  ValueNumbering* numbering_;
};

/// Finds or makes the entries of the numbers with fixed meanings.
void ReserveValueNumbers(CompilerContext& context);

/// DST_V, LIT_V, EXPP and LOGP: each channel has a formula of its own.
bool IsPerChannelSpecialOp(Op op);
/// The relation that an instruction tests, or `CompareKind::None`.
CompareKind CompareKindOf(const IRInst& inst);
/// Only the branches keep a kind of their own.
void SetCompareKind(IRInst& inst, CompareKind kind);
/// a against b by the instruction's relation; a NaN only passes not-equal.
bool EvaluateCompare(const IRInst& inst, float a, float b);
/// The value after the instruction's clamp: NaN and -0.0 pass as they are.
uint32_t ApplySaturate(const IRInst& inst, uint32_t value);
/// Reads four values through the identity swizzle; returns the literal.
IRInst* BindSourceToLiteral(IRInst& inst, int i, const LiteralVector& values);

/// Puts a commutative operation's sources into the order that the rules and the target expect:
/// a literal second, and the common constants second of two literals.
void CanonicalizeOperandOrder(IRInst& inst);

}  // namespace vek::sc
