/*
 * Numbers the four channels of one instruction and uses the numbers to remove it or turn it into a
 * copy of an earlier one. The instruction is first simplified, then described by a key made of its
 * opcode, attributes and source numbers; that key either finds a record that computed the same or
 * leads to new numbers. Written channels then take the computed numbers and the others those of
 * the previous value, and this result is looked up among records at the levels given by the
 * caller. The key is a snapshot, so a change to the instruction's operation or sources needs a
 * reset before the key is used again. Tables, counters and the outcome of a rewrite are shared
 * through the ValueNumbering object.
 */
#include "sc/opt/vn/value_number_record.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "sc/ir/flow_graph.h"
#include "sc/ir/tracing.h"
#include "sc/opt/vn/value_numbering.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

uint64_t Mix(uint64_t hash, uint64_t word) { return (hash ^ word) * 0x100000001b3ull; }

// One byte per position, the first one highest: the swizzle 0, 1, 2, 3 gives 0x00010203.
uint64_t HashOf(const Swizzle& swizzle) {
  uint64_t word = 0;
  for (int c = 0; c < kChannels; ++c) word = word << 8 | static_cast<unsigned>(swizzle[c]);
  return word;
}

/// What besides opcode and sources decides what an instruction computes.
uint64_t AttributesOf(const IRInst& inst) {
  // Keys compare this hash in place of the fields themselves. A new instruction field that changes
  // the computed value has to be mixed in here, or instructions that differ in it would be taken
  // for equal.
  uint64_t h = 0xcbf29ce484222325ull;
  h = Mix(h, static_cast<uint64_t>(inst.compareKind));
  h = Mix(h, static_cast<uint64_t>(inst.predicate));
  h = Mix(h, static_cast<uint64_t>(inst.selector()));
  h = Mix(h, static_cast<uint64_t>(inst.extraCount()));
  h = Mix(h, static_cast<uint64_t>(inst.dest.tag));
  // Fetch and memory details are read for these kinds alone. Two fetches from the same coordinate
  // but different samplers get different attributes and so different numbers.
  if (inst.isTextureOp() ||
      inst.is(Category::BufferFetch, Category::Load, Category::RegisterLoad, Category::MemoryRead)) {
    const FetchInfo& fetch = inst.fetch();
    for (int word : {fetch.resource, fetch.sampler, fetch.element, static_cast<int>(fetch.coordinates),
                     static_cast<int>(fetch.lodBias), static_cast<int>(fetch.magFilter),
                     static_cast<int>(fetch.minFilter), static_cast<int>(fetch.mipFilter)})
      h = Mix(h, static_cast<uint32_t>(word));
    h = Mix(h, HashOf(fetch.resultSwizzle));
    for (int8_t offset : fetch.offsets) h = Mix(h, static_cast<uint8_t>(offset));
    const MemoryInfo& memory = inst.memory();
    for (int word : {memory.array, memory.base, memory.element, memory.size}) h = Mix(h, static_cast<uint32_t>(word));
  }
  return h;
}

/// Whether equal sources make the instruction give an equal value wherever it runs. Everything
/// else takes numbers of its own.
bool ComputesFromSources(const IRInst& inst) {
  // A predicated instruction may not run, so equal sources do not prove that its destination holds
  // an equal value.
  if (inst.hasExtraSources() || inst.predicate != PredicateMode::Always) return false;
  switch (inst.category()) {
    case Category::Unary:
    case Category::Binary:
    case Category::Ternary:
    case Category::Move:
    case Category::Phi:
    case Category::Mix:
    case Category::Derivative:
    case Category::Texture:
    case Category::GradientTexture:
    case Category::BufferFetch:
    case Category::LoadConst:
    case Category::Undefined: break;
    case Category::Load:
    case Category::RegisterLoad:
    case Category::MemoryRead: {
      // Memory that other threads may change is read anew.
      const RegFile memory = inst.source(1).file();
      if (memory == RegFile::Global || memory == RegFile::Persistent || memory == RegFile::Shared) return false;
      break;
    }
    // A category not listed above gets fresh numbers. That costs only missed reuse, so it is the
    // default for a new category until equal sources are known to give equal results.
    default: return false;
  }
  if (inst.is(Op::EMIT, Op::CUT, Op::EMIT_CUT)) return false;
  return !inst.has(InstFlag::SideEffect);
}

// These never share a number, and lookupOrCompute keeps them out of the table of computed records.
bool IsFreshValueOp(const IRInst& inst) {
  return inst.is(Category::CalleeDef, Category::Scatter, Category::RingExport, Category::Merge) ||
         inst.isProjectionOfOutput() || inst.isSpecialRegProjection() || !ComputesFromSources(inst);
}

/// The result of a reduction or a scalar-unit operation goes to every written channel.
bool HasOneResult(const IRInst& inst) {
  // Decides between computeScalar, which gives one number to all channels, and
  // computeComponentwise, which numbers each by itself.
  switch (inst.opcode().channelUse) {
    case ChannelUse::Scalar:
    case ChannelUse::Dot2Add:
    case ChannelUse::Dot3:
    case ChannelUse::Dot4:
    case ChannelUse::Dot3Add: return true;
    default: return false;
  }
}

int OwnSourceCount(const IRInst& inst) { return std::min(inst.numSources(), inst.lastReadSource()); }

float AsFloat(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

// Selects that compare source 1 with 0.0 and give source 2 when the comparison holds, otherwise
// source 3. computeComponentwise relies on that order of sources.
bool IsFloatSelect(Op op) { return op == Op::CNDE_V || op == Op::CNDGE_V || op == Op::CNDGT_V; }

}  // namespace

bool RecordKey::operator==(const RecordKey& other) const {
  // For an ordinary temporary the destination in the key is None and 0, so it matters only for
  // pinned or fixed registers, where equal values in different registers are not interchangeable.
  if (op != other.op || destFile != other.destFile || destNumber != other.destNumber || clamp != other.clamp ||
      shift != other.shift || attributes != other.attributes || sources.size() != other.sources.size())
    return false;
  if (std::equal(sources.begin(), sources.end(), other.sources.begin())) return true;
  // The sources of a commutative operation may stand either way round.
  return commutative && sources.size() >= 2 && sources[0] == other.sources[1] && sources[1] == other.sources[0] &&
         std::equal(sources.begin() + 2, sources.end(), other.sources.begin() + 2);
}

ValueNumberRecord::ValueNumberRecord(IRInst& inst, ValueNumbering& numbering)
    : key(numbering.store().arena()), operandDef(numbering.store().arena()), inst_(&inst), numbering_(&numbering) {
  // The key is built at once, from the numbers that the records of the sources hold at this
  // moment.
  reset();
}

CompilerContext& ValueNumberRecord::context() const { return inst_->graph().context(); }
FlowGraph& ValueNumberRecord::graph() const { return inst_->graph(); }
ValueNumberStore& ValueNumberRecord::store() const { return numbering_->store(); }

// Queries.

ValueNumber ValueNumberRecord::operandValue(int i, int channel) const {
  // Operand 0 is the result and sources count from 1, while key.sources counts from 0. A constant
  // number already includes the source's neg and abs; a computed number does not, so a rule must
  // look at the modifiers for computed values and must not apply them again to constants.
  if (i == 0) return result.number[channel];
  return i <= sourceCount() ? key.sources[i - 1].number[channel] : vn::kNone;
}

// Source i must have a definition, since it is dereferenced here without a test.
ValueNumberRecord& ValueNumberRecord::sourceRecord(int i) const { return numbering_->recordOf(*sourceDef(i)); }

ValueNumberEntry* ValueNumberRecord::entryOf(ValueNumber number) const {
  // Null for constants, kNone and kUnknown, so callers test the entry before they read its
  // classes.
  return vn::IsValue(number) ? context().findValueNumberEntry(number) : nullptr;
}

ConstantValueEntry* ValueNumberRecord::constantOf(ValueNumber number) const {
  return vn::IsConstant(number) ? context().findConstantById(number) : nullptr;
}

std::optional<uint32_t> ValueNumberRecord::constantValue(ValueNumber number) const {
  const ConstantValueEntry* constant = constantOf(number);
  return constant ? std::optional(constant->value) : std::nullopt;
}

bool ValueNumberRecord::operandIsAll(ValueNumber value, int i) const {
  // With no written channel this is true of any value; a caller for whom that matters has to test
  // for it, as uniformOperandConstant does.
  for (int c : writtenChannels()) {
    if (operandValue(i, c) != value) return false;
  }
  return true;
}

uint32_t ValueNumberRecord::uniformOperandConstant(int i) const {
  const ChannelSet written = writtenChannels();
  if (written.empty()) return vn::kNoResult;
  const ValueNumber number = operandValue(i, written.first());
  // Equal numbers in all written channels mean one constant: a source that reads 2.0 in x and y
  // gives the bits of 2.0, while 2.0 in x and 3.0 in y gives kNoResult.
  if (!vn::IsConstant(number) || !operandIsAll(number, i)) return vn::kNoResult;
  return constantValue(number).value_or(vn::kNoResult);
}

uint32_t ValueNumberRecord::scalarOperandConstant(int i) const {
  int channel = kX;
  // Scalar operations take source 1 from w, source 2 from x and source 3 from z; anything else is
  // read in x.
  if (inst_->opcode().channelUse == ChannelUse::Scalar) channel = i == 1 ? kW : i == 2 ? kX : kZ;
  return constantValue(operandValue(i, channel)).value_or(vn::kNoResult);
}

namespace {

/// The channels of each source that a reduction reads.
ChannelSet ReducedChannels(Op op, int i) {
  // The third source of a two-component dot product with add is the addend, read from z alone. For
  // other opcodes the set is empty, which makes the callers below answer that nothing can be
  // folded.
  switch (op) {
    case Op::MAX4_V:
    case Op::DOT4_V:
    case Op::DOT4_IEEE: return ChannelSet::all();
    case Op::DOT3_V:
    case Op::DOT3_IEEE: return ChannelSet("xyz");
    case Op::DOT2ADD_V:
    case Op::DOT2ADD_IEEE: return i == 3 ? ChannelSet::only(kZ) : ChannelSet("xy");
    default: return {};
  }
}

}  // namespace

uint32_t ValueNumberRecord::reductionOperandConstant(int i) const {
  const ChannelSet channels = ReducedChannels(inst_->op(), i);
  if (channels.empty()) return vn::kNoResult;
  const ValueNumber number = operandValue(i, channels.first());
  // Channels that the reduction does not read may differ: a three-component dot product whose
  // source holds 2, 2, 2, 5 still counts as the constant 2.
  for (int c : channels) {
    if (operandValue(i, c) != number) return vn::kNoResult;
  }
  return constantValue(number).value_or(vn::kNoResult);
}

bool ValueNumberRecord::readsSameValue(int channel, int a, int b) const {
  // Compares what the sources read before their modifiers. A constant number has them folded in,
  // so for constants the number is fetched again from the definition: |-2| and a plain 2 have the
  // same operand value, yet -2 and 2 differ beneath. A caller that needs equal modifiers has to
  // compare those itself.
  const auto underlying = [&](int i) {
    ValueNumber number = operandValue(i, channel);
    if (vn::IsConstant(number) && !inst_->isPhi() && sourceDef(i)) {
      const int component = inst_->source(i).swizzle[channel];
      if (component < kChannels) number = sourceRecord(i).result.number[component];
    }
    return number;
  };
  return SameValueNumber(underlying(a), underlying(b));
}

bool ValueNumberRecord::sourcesConstantInChannel(int channel) const {
  for (int i = 1; i <= sourceCount(); ++i) {
    if (!vn::IsConstant(operandValue(i, channel))) return false;
  }
  // An instruction without sources does not count as constant, so folding rules are not led to
  // evaluate one.
  return sourceCount() > 0;
}

bool ValueNumberRecord::allScalarSourcesConstant() const {
  for (int i = 1; i <= sourceCount(); ++i) {
    if (scalarOperandConstant(i) == vn::kNoResult) return false;
  }
  return sourceCount() > 0;
}

bool ValueNumberRecord::reductionSourcesConstant() const {
  const ChannelSet first = ReducedChannels(inst_->op(), 1);
  if (first.empty()) return false;
  for (int i = 1; i <= sourceCount(); ++i) {
    // The channels may hold different constants here, unlike in reductionOperandConstant: a dot
    // product of (1, 2, 3, 4) with constants can be folded though no source is uniform.
    for (int c : ReducedChannels(inst_->op(), i)) {
      if (!vn::IsConstant(operandValue(i, c))) return false;
    }
  }
  return true;
}

ValueNumber ValueNumberRecord::litOperand(int which) const {
  // LIT uses x, y and w of its input. They come either from one source or, once split, from
  // sources 1, 2 and 3: which = 2 reads w of source 1 in the first form and w of source 3 in the
  // second.
  constexpr int kChannelOf[] = {kX, kY, kW};
  return operandValue(sourceCount() >= 3 ? which + 1 : 1, kChannelOf[which]);
}

bool ValueNumberRecord::litChannelFoldable(int channel) const {
  if (!inst_->is(Op::LIT_V)) return false;
  // Result y depends on input x alone and z on all three inputs. The remaining channels depend on
  // no input, so they can be folded whatever the sources hold.
  switch (channel) {
    case kY: return vn::IsConstant(litOperand(0));
    case kZ: return vn::IsConstant(litOperand(0)) && vn::IsConstant(litOperand(1)) && vn::IsConstant(litOperand(2));
    default: return true;
  }
}

bool ValueNumberRecord::sourceIsPlain(int i) const {
  // Looks at the result modifiers as well as those of the source: only when both are absent does
  // the value pass through unchanged, so that a copy may keep its number.
  return !inst_->clamp && inst_->resultShift == 0 && !inst_->source(i).hasModifier();
}

Swizzle ValueNumberRecord::matchChannels(const std::array<ValueNumber, kChannels>& numbers) const {
  Swizzle swizzle = Swizzle::unused();
  // Each written channel looks for its number anywhere in the other record, and one miss fails the
  // whole match. A result of 7 in x and 9 in y, looked for in (9, 7, 8, 8), gives a swizzle that
  // reads y for x and x for y. Constants are refused.
  for (int c : writtenChannels()) {
    const auto found = std::find(numbers.begin(), numbers.end(), result.number[c]);
    if (found == numbers.end() || !vn::IsValue(result.number[c])) return Swizzle::unused();
    swizzle.set(c, static_cast<int>(found - numbers.begin()));
  }
  return swizzle;
}

// The record's life.

SourceKey ValueNumberRecord::sourceKey(int i) const {
  SourceKey source;
  const IROperand& operand = inst_->source(i);
  const bool phi = inst_->isPhi();
  // The operands of a phi are taken without modifiers and in all channels.
  source.neg = !phi && operand.neg;
  source.abs = !phi && operand.abs;
  source.tag = inst_->sourceTag(i);
  // Components that the instruction does not read are left out, so that two instructions do not
  // differ by what neither of them uses.
  const ChannelSet read = phi ? ChannelSet::all() : inst_->sourceChannelUse(i, inst_->dest.mask.computed());
  source.swizzle = operand.swizzle.restricted(read);
  IRInst* def = operand.def();
  const ValueNumberRecord* defRecord = def ? &numbering_->recordOf(*def) : nullptr;
  // The union covers each position that is read, including those where the swizzle picks a
  // constant 0 or 1 instead of a component of the definition.
  for (int c : source.swizzle.positions() | (read - source.swizzle.positions())) {
    const int component = operand.swizzle[c];
    ValueNumber number = vn::kNone;
    if (component < kChannels) {
      if (defRecord) number = defRecord->result.number[component];
      // What the branches into this block tell of the value.
      if (!phi && inst_->block()) number = numbering_->knownValueIn(inst_->block(), number);
    } else if (component == Swizzle::kZero || component == Swizzle::kOne) {
      number = store().constantValueNumber(component == Swizzle::kZero ? 0.0f : 1.0f)->id;
    }
    // Neg and abs are folded into a constant's number, so a negated 2.0 has the number of -2.0.
    // For a computed value the number stays that of the unmodified value, and the flags in the key
    // keep the two apart.
    if (vn::IsConstant(number) && (source.neg || source.abs)) {
      if (const auto value = constantValue(number))
        number = store().constantValueNumber(operand.applyModifiers(*value))->id;
    }
    source.number[c] = number;
  }
  return source;
}

void ValueNumberRecord::computeKey() {
  key.op = inst_->op();
  key.clamp = inst_->clamp;
  key.shift = inst_->resultShift;
  key.attributes = AttributesOf(*inst_);
  key.commutative = inst_->isCommutative();
  // Two instructions that write different temporaries can still match, because their destinations
  // are left out of the key. A pinned or fixed register is part of it.
  const bool ownValue = inst_->hasUnpinnedRegDest() && !inst_->has(InstFlag::FixedRegister);
  key.destFile = ownValue ? RegFile::None : inst_->dest.file;
  key.destNumber = ownValue ? 0 : inst_->dest.number;
  key.sources.clear();
  // A phi takes in all its sources, one for each way into the block; other instructions only those
  // that they read themselves.
  const int count = inst_->isPhi() ? inst_->lastSource() : OwnSourceCount(*inst_);
  key.sources.reserve(static_cast<size_t>(count));
  for (int i = 1; i <= count; ++i) key.sources.push_back(sourceKey(i));
}

void ValueNumberRecord::reset() {
  // Must follow a change of opcode, sources, swizzles or modifiers. It renews the operand list and
  // the key alone: computed, previous and result keep their numbers until they are computed again.
  operandDef.assign(static_cast<size_t>(inst_->lastSource()), nullptr);
  for (int i = 1; i <= inst_->lastSource(); ++i) operandDef[i - 1] = inst_->sourceDef(i);
  computeKey();
}

// Computing the numbers.

void ValueNumberRecord::computeFreshValues() {
  // Uses freshValue rather than newValueNumber, so that no kept content can make two such
  // instructions share a number.
  for (int c = 0; c < kChannels; ++c) {
    ValueNumberEntry* entry = store().freshValue(c, this);
    equivalentValue[c] = entry;
    computed.number[c] = entry->id;
    computed.classes[c] = {};
  }
}

void ValueNumberRecord::computeMix() {
  // A mix only gathers channels, so no number is made: each written channel takes over the number
  // and range of the first source whose swizzle uses that channel. A written channel that no
  // source supplies stays kUnwritten.
  for (int c = 0; c < kChannels; ++c) {
    computed.number[c] = vn::kUnwritten;
    if (!inst_->writesChannel(c)) continue;
    for (int i = 1; i <= sourceCount(); ++i) {
      if (key.sources[i - 1].swizzle[c] == Swizzle::kUnused) continue;
      computed.number[c] = key.sources[i - 1].number[c];
      if (const ValueNumberEntry* entry = entryOf(computed.number[c])) computed.classes[c] = entry->classes;
      break;
    }
  }
}

void ValueNumberRecord::computeLiteral() {
  for (int c = 0; c < kChannels; ++c) {
    // A channel with a literal value gets the number of its constant, so two literals with the
    // same bits agree channel by channel even if the rest of them differs.
    if (inst_->hasLiteralChannel(c)) {
      ConstantValueEntry* constant = noteConstantResult(c);
      foldedConstant[c] = constant;
      computed.number[c] = constant->id;
    } else {
      ValueNumberEntry* entry = context().newValueNumber(c, this);
      equivalentValue[c] = entry;
      computed.number[c] = entry->id;
    }
  }
}

ValueNumber ValueNumberRecord::foldThroughModifiers(int i, int channel, bool& clampChanged) {
  const ValueNumber number = operandValue(i, channel);
  const auto value = constantValue(number);
  if (!value) return number;
  uint32_t bits = *value;
  // The shift comes before the clamp: 0.75 with a shift of 1 becomes 1.5 and is then clamped to
  // 1.0. Source modifiers are not applied here, since the constant's number already includes them.
  if (inst_->resultShift != 0) bits = Bits(AsFloat(bits) * std::ldexp(1.0f, inst_->resultShift));
  const uint32_t clamped = ApplySaturate(*inst_, bits);
  // The flag is only ever raised, so one variable can gather the answer for several channels.
  clampChanged |= clamped != bits;
  return context().constantValueNumber(clamped)->id;
}

ValueNumber ValueNumberRecord::ownValue(int channel, std::array<bool, kChannels>& clampMatters) {
  // The entry in equivalentValue must be set by the time it is read below. What the magnitude step
  // returns goes to dropResultModifier, which keeps the clamp if a written channel needs it.
  ComputeSignClass(*this, channel);
  clampMatters[channel] = ComputeMagnitudeClass(*this, channel);
  ValueNumberEntry* entry = equivalentValue[channel];
  computed.classes[channel] = entry->classes;
  return entry->id;
}

void ValueNumberRecord::computeComponentwise(std::array<bool, kChannels>& clampMatters) {
  bool foldChanged = false;
  const Op op = inst_->op();
  // A channel left alone takes what the previous value holds, never what the operation would compute there, so it
  // needs no number of its own. Where alpha is split off, that is three channels of one half and one of the other.
  const ChannelSet unwritten =
      inst_->isPhi() || inst_->isStoreOp() ? ChannelSet() : ChannelSet::all() - inst_->writtenChannels();
  for (int c = 0; c < kChannels; ++c) {
    ValueNumber number = vn::kNone;
    RangeClasses classes;
    int copied = 0;
    if (unwritten.has(c) && !foldedConstant[c]) {
      // finish() replaces this by the number of the previous value, or by kUnwritten if there is
      // none.
      computed.number[c] = vn::kNone;
      computed.classes[c] = {};
      continue;
    }
    if (inst_->isPhi()) {
      ValueNumber first = vn::kNone;
      bool agree = true;
      for (int i = 1; i <= sourceCount() && agree; ++i) {
        // If every way into the block brings the same number, the phi is that value and needs no
        // number of its own. One source with kNone is enough to prevent that, since nothing is
        // known of what it brings.
        const ValueNumber n = operandValue(i, c);
        if (i == 1) first = n;
        agree = n != vn::kNone && n == first;
      }
      if (agree && first != vn::kNone) {
        number = first;
        if (const ValueNumberEntry* entry = entryOf(number)) classes = entry->classes;
      } else {
        // Another phi of the same block with the same source numbers in this channel gets the same
        // entry back, which is how duplicate phis are recognised.
        ValueNumberEntry* entry = context().newValueNumber(c, this);
        equivalentValue[c] = entry;
        number = entry->id;
        classes = entry->classes;
      }
    } else if (inst_->isMove() || op == Op::COLOR_FOG) {
      // copied is the index of the source that the result repeats; 0 means that the operation
      // really computes something.
      copied = 1;
    } else if (IsFloatSelect(op) && vn::IsConstant(operandValue(1, c))) {
      const float condition = AsFloat(constantValue(operandValue(1, c)).value_or(Bits(NAN)));
      // A known condition turns the select into a copy. With 0.5 as source 1, CNDGE_V gives source
      // 2 because 0.5 >= 0, while CNDE_V gives source 3.
      copied = EvaluateCompare(*inst_, condition, 0.0f) ? 2 : 3;
    }
    if (copied) {
      const ValueNumber n = operandValue(copied, c);
      if (vn::IsConstant(n)) {
        number = foldThroughModifiers(copied, c, foldChanged);
        if (inst_->writesChannel(c)) clampMatters[c] = foldChanged;
      } else if (n != vn::kNone && sourceIsPlain(copied)) {
        // A copy without modifiers keeps the number and the range of what it copies, so its
        // readers see through it. With a clamp, shift, neg or abs the value may differ and gets a
        // number of its own.
        number = n;
        if (const ValueNumberEntry* entry = entryOf(n)) classes = entry->classes;
      } else {
        number = ownValue(c, clampMatters);
        classes = computed.classes[c];
      }
    } else if (!inst_->isPhi()) {
      if (foldedConstant[c]) {
        number = foldedConstant[c]->id;
      } else {
        number = ownValue(c, clampMatters);
        classes = computed.classes[c];
      }
    }
    computed.number[c] = number;
    computed.classes[c] = classes;
  }
}

void ValueNumberRecord::computeScalar(std::array<bool, kChannels>& clampMatters) {
  const ChannelSet written = writtenChannels();
  // The operation is worked out once, in the first written channel; x stands in when none is
  // written.
  const int c0 = written.empty() ? kX : written.first();
  bool folded = false;
  ValueNumber number = vn::kNone;
  RangeClasses classes;
  if (foldedConstant[c0]) {
    number = foldedConstant[c0]->id;
    folded = true;
  } else {
    number = ownValue(c0, clampMatters);
    classes = computed.classes[c0];
    // The other channels share the entry and the answer about the clamp, so dropResultModifier
    // finds the same in whichever channels are written.
    for (int c = 0; c < kChannels; ++c) {
      equivalentValue[c] = equivalentValue[c0];
      clampMatters[c] = clampMatters[c0];
    }
  }
  if (folded && inst_->clamp && !clampMatters[c0]) inst_->clamp = false;
  // Channels that the mask skips get the number too: writeChannelsHeldBefore compares it with what
  // the previous value holds there.
  computed.number.fill(number);
  computed.classes.fill(folded ? RangeClasses{} : classes);
}

void ValueNumberRecord::compute() {
  std::array<bool, kChannels> clampMatters;
  // A clamp counts as needed until a channel is shown not to need it.
  clampMatters.fill(true);
  computed.clear();
  if (inst_->isPhi()) {
    for (int i = 1; i <= inst_->lastSource(); ++i) {
      // A phi with an input that has no definition cannot be compared with anything, so it gets
      // fresh numbers.
      if (!inst_->sourceDef(i)) return computeFreshValues();
    }
  } else if (IsFreshValueOp(*inst_)) {
    return computeFreshValues();
  }
  MarkRangeIntrinsics(*this);
  // Returns before the steps for clamp and mask: the channels of a mix take number and range
  // straight from its sources.
  if (inst_->is(Category::Mix)) return computeMix();
  if (inst_->is(Category::Undefined)) {
    computed.fill(vn::kUndefined);
  } else if (inst_->isLiteralConst()) {
    computeLiteral();
  } else if (HasOneResult(*inst_)) {
    computeScalar(clampMatters);
  } else {
    computeComponentwise(clampMatters);
  }
  dropResultModifier(clampMatters);
  // Channels that the mask fills with constants hold them whatever the operation gives.
  for (int c = 0; c < kChannels; ++c) {
    const ChannelWrite write = inst_->dest.mask[c];
    if (write != ChannelWrite::Zero && write != ChannelWrite::One) continue;
    computed.number[c] = store().constantValueNumber(write == ChannelWrite::Zero ? 0.0f : 1.0f)->id;
  }
  // The ranges are set last, when constants from the mask have already replaced the numbers of
  // their channels.
  SetResultSignClasses(*this);
  SetResultMagnitudeClasses(*this);
}

void ValueNumberRecord::dropResultModifier(const std::array<bool, kChannels>& clampMatters) {
  if (!inst_->clamp || !inst_->isComponentwise()) return;
  for (int c : writtenChannels()) {
    // One clamp serves the whole instruction, so a single written channel that needs it keeps it
    // for all. The key is not renewed here and still says that there was a clamp, so a later
    // instruction written with the same clamp finds this record.
    if (clampMatters[c]) return;
  }
  inst_->clamp = false;
}

namespace {

/// Of all that the key compares, so that unequal keys rarely meet; the same for sources 1 and 2 either way round.
uint64_t KeyHash(const RecordKey& key) {
  const auto sourceHash = [](const SourceKey& source) {
    uint64_t h = Mix(source.neg, source.abs);
    for (ValueNumber number : source.number) h = Mix(h, static_cast<uint32_t>(number));
    return Mix(h, HashOf(source.swizzle));
  };
  uint64_t h = Mix(static_cast<uint64_t>(key.op), key.attributes);
  h = Mix(h, static_cast<uint64_t>(key.destFile) << 32 | static_cast<uint32_t>(key.destNumber));
  h = Mix(h, static_cast<uint64_t>(key.clamp) << 8 | static_cast<uint8_t>(key.shift));
  for (size_t i = 0; i < key.sources.size(); ++i) {
    if (key.commutative && i < 2 && key.sources.size() >= 2) {
      // The two hashes are added because a sum is the same in either order; for i = 1 the loop
      // then only skips. Mixing them one after the other would give a + b and b + a different
      // hashes, and the lookup would miss what the key's comparison accepts as equal.
      if (i == 0) h = Mix(h, sourceHash(key.sources[0]) + sourceHash(key.sources[1]));
      continue;
    }
    h = Mix(h, sourceHash(key.sources[i]));
  }
  return h;
}

/// A computed value, not a constant or one of the numbers with fixed meanings.
bool IsComputedValue(ValueNumber number) { return number >= vn::kFirstValue && number != vn::kUnknown; }

/// The highest of the numbers that are values, which is what a table of records lies near; 0 when none is.
uint32_t NewestValue(std::span<const ValueNumber> numbers, uint32_t newest = 0) {
  for (ValueNumber number : numbers) {
    // Constants are negative and do not count. A key built from constants alone therefore lies at
    // 0.
    if (vn::IsValue(number)) newest = std::max(newest, static_cast<uint32_t>(number));
  }
  return newest;
}

uint64_t ComputedKey(const RecordKey& key) {
  uint32_t newest = 0;
  for (const SourceKey& source : key.sources) newest = NewestValue(source.number, newest);
  return NearTable<uint32_t>::key(newest, KeyHash(key));
}

/// The key of a record in the table by result: equal results of one destination have equal keys.
uint64_t ResultKey(uint64_t destinationHash, const std::array<ValueNumber, kChannels>& numbers) {
  uint64_t hash = destinationHash;
  for (ValueNumber number : numbers) hash = Mix(hash, static_cast<uint32_t>(number));
  return NearTable<uint32_t>::key(NewestValue(numbers), hash);
}

// Leaves out kNone and the small reserved numbers: two channels that are both undefined have equal
// numbers but hold no common value.
bool IsComputedOrConstant(ValueNumber number) { return vn::IsConstant(number) || IsComputedValue(number); }

}  // namespace

ValueNumberRecord* ValueNumberRecord::lookupOrCompute() {
  // Only records whose value can stand for another's are tabled. Fixed registers, undefined
  // values, operations with fresh numbers and phis with a missing input are always computed.
  const bool tabled =
      inst_->hasUnpinnedRegDest() && !inst_->has(InstFlag::FixedRegister) && !inst_->is(Category::Undefined) &&
      !IsFreshValueOp(*inst_) &&
      !(inst_->isPhi() && std::any_of(operandDef.begin(), operandDef.end(), [](const IRInst* def) { return !def; }));
  const uint64_t hash = ComputedKey(key);
  if (tabled) {
    // Only records between the two levels are considered. On a hit the earlier record is returned
    // as a candidate for tryReuseRecord; null means that the numbers were computed here.
    ValueNumberRecord* found = numbering_->computedRecords.find(
        highestLevel, lowestLevel, hash, [&](const ValueNumberRecord& other) { return other.key == key; });
    if (found) {
      // Only the computed part is taken over. What shows through in skipped channels differs from
      // one instruction to the next, so finish() still builds the result for this one.
      computed = found->computed;
      equivalentValue = found->equivalentValue;
      return found;
    }
  }
  compute();
  // Entered after a miss only, so a record that can already be found is not joined by later ones
  // with the same key.
  if (tabled) numbering_->computedRecords.insert(highestLevel, hash, this);
  return nullptr;
}

void ValueNumberRecord::dropCoveredPrevValue() {
  IRInst* prev = inst_->prevValue();
  if (!prev) {
    previous.fill(vn::kUndefined);
    return;
  }
  previous = numbering_->recordOf(*prev).result;
  // Comes before the test below because it may widen the mask: a channel that the instruction now
  // writes itself no longer needs the previous value.
  writeChannelsHeldBefore();
  // A previous value is needed only for the channels that it shows through, that hold something and that the
  // program reads.
  ChannelSet shown;
  // With x and y written, z undefined in the previous value and w holding number 9, only w is
  // left, and the previous value stays only if something may read w.
  for (int c : ChannelSet::all() - inst_->writtenChannels()) {
    if (previous.number[c] != vn::kUndefined && previous.number[c] != vn::kUnwritten) shown.add(c);
  }
  if ((shown.empty() || !numbering_->mayReadChannels(*inst_, shown)) && !inst_->isProjectionOfOutput()) {
    inst_->setPrevValue(nullptr);
    // The previous value is the last operand, so removing it from the instruction means dropping
    // the last slot here to keep the two in step.
    operandDef.pop_back();
    ++numbering_->counters.changes;
  }
}

void ValueNumberRecord::writeChannelsHeldBefore() {
  const TargetOpcodeDesc& desc = inst_->desc();
  // Such an operation gives the same result to each channel that it writes, so the mask can be
  // widened without changing what is computed.
  const bool oneResult =
      (desc.has(OpFlag::Scalar) && !desc.has(OpFlag::SpecialVector)) || desc.has(OpFlag::ScalarResult);
  // Where the scalar unit is an issue slot of its own, each further channel would cost an instruction.
  const bool ownSlot = desc.has(OpFlag::Scalar) && inst_->graph().target().traits().separateScalarUnit;
  if (inst_->isMove() || !oneResult || ownSlot || !HasOneResult(*inst_)) return;
  // Where alpha is split off, w is left to the other half and the mask must not take it back in.
  const bool keepW = context().isOptionEnabled(Option::SplitAlphaChannel);
  for (int c = 0; c < kChannels; ++c) {
    if (inst_->dest.mask[c] != ChannelWrite::Skip || (keepW && c == kW)) continue;
    // If the operation computes number 9 for x and the previous value already holds 9 in y,
    // writing y as well changes nothing, and the previous value may become unnecessary.
    if (!IsComputedOrConstant(computed.number[c]) || previous.number[c] != computed.number[c]) continue;
    inst_->dest.mask.set(c, ChannelWrite::Result);
    ++numbering_->counters.changes;
  }
}

void ValueNumberRecord::finish() {
  // Runs after dropCoveredPrevValue, because it relies on the final mask and on whether a previous
  // value is left. A store keeps what was computed in all channels, whatever its mask says.
  if (inst_->isStoreOp()) {
    result = computed;
  } else {
    const bool hasPrev = inst_->hasPrevValue();
    for (int c = 0; c < kChannels; ++c) {
      if (inst_->writesChannel(c)) {
        result.number[c] = computed.number[c];
        result.classes[c] = computed.classes[c];
      } else if (hasPrev) {
        // Writing number 7 to x over a previous (8, 9, 10, 11) gives the result (7, 9, 10, 11).
        result.number[c] = previous.number[c];
        result.classes[c] = previous.classes[c];
      } else {
        result.number[c] = vn::kUnwritten;
        result.classes[c] = {};
      }
    }
  }
  // From here on, readers of the instruction get their source numbers from this record.
  store().setRecord(*inst_, this);
}

// Called before any number is given, so an instruction deleted here has no entry in the tables of
// computed values or results.
bool ValueNumberRecord::tryDeleteEarly() {
  // A texture kill that writes no channel kills nothing: its result is what the kill reads.
  if (!inst_->is(Op::FETCHTEXTUREMAPKILL) || !inst_->writtenChannels().empty() || !inst_->hasNoUses()) return false;
  inst_->flags.clear(InstFlag::SideEffect);
  inst_->remove();
  return true;
}

// Searching the dominating blocks.

namespace {

// The value 5 and the constant -5 fall on the same hash; each lookup that uses it also compares
// the numbers themselves. Widening to 64 bits first keeps the absolute value of the lowest number
// in range.
uint64_t ResultHash(ValueNumber number) { return static_cast<uint64_t>(std::abs(static_cast<int64_t>(number))); }

bool ChannelsEqual(const ChannelValues& a, const ChannelValues& b) {
  // A wildcard on either side matches, so (7, any, any, any) equals (7, 9, 12, 12).
  for (int c = 0; c < kChannels; ++c) {
    if (a.number[c] != b.number[c] && a.number[c] != vn::kWildcard && b.number[c] != vn::kWildcard) return false;
  }
  return true;
}

}  // namespace

uint64_t ValueNumberRecord::destinationHash() const {
  return Mix(static_cast<uint64_t>(key.destFile), static_cast<uint32_t>(key.destNumber));
}

ValueNumberRecord* ValueNumberRecord::findEqualRecord() const { return findRecordHolding(result, this); }

ValueNumberRecord* ValueNumberRecord::findRecordHolding(const ChannelValues& wanted,
                                                        const ValueNumberRecord* except) const {
  const auto matches = [&](const ValueNumberRecord& other) {
    // The destination must agree too: a value held in a fixed register does not replace one that
    // belongs in another. Records may outlive their instructions in the tables, hence the test
    // that the instruction is live.
    return &other != except && ChannelsEqual(wanted, other.result) && other.key.destFile == key.destFile &&
           other.key.destNumber == key.destNumber && other.instruction().isLive();
  };
  const bool partial = std::find(wanted.number.begin(), wanted.number.end(), vn::kWildcard) != wanted.number.end();
  if (!partial) {
    return numbering_->resultRecords.find(highestLevel, lowestLevel, ResultKey(destinationHash(), wanted.number),
                                          matches);
  }
  // Some channels alone: the records are found by each value that they hold, constants being too common for it.
  const auto known = std::find_if(wanted.number.begin(), wanted.number.end(), IsComputedValue);
  // enterResult lists records by computed values only, so a request that consists of constants and
  // wildcards cannot be looked up and finds nothing.
  if (known == wanted.number.end()) return nullptr;
  return numbering_->channelRecords.find(highestLevel, lowestLevel, ResultHash(*known), matches);
}

ValueNumberRecord* ValueNumberRecord::findMatchingChannels() const {
  const ChannelSet written = writtenChannels();
  if (written.empty()) return nullptr;
  // Records are entered here under the number of each channel that they write. A record that holds
  // all wanted values therefore also lies under the first of them, and one lookup is enough;
  // matchChannels checks the rest.
  return numbering_->matchRecords.find(highestLevel, lowestLevel, ResultHash(result.number[written.first()]),
                                       [&](const ValueNumberRecord& other) {
                                         return &other != this && other.instruction().isLive() &&
                                                matchChannels(other.result.number) != Swizzle::unused();
                                       });
}

// Replacing the instruction by what an earlier one computed.

bool ValueNumberRecord::replaceByEarlier(ValueNumberRecord& earlier) {
  IRInst& old = earlier.instruction();
  // An instruction with an effect besides its value, or one that must stay, is kept even when its
  // value is already known.
  if (inst_->has(InstFlag::SideEffect | InstFlag::Keep | InstFlag::Root)) return false;
  // If either side has a pinned or fixed register, both stay, since the value is then wanted in
  // that very place.
  if (!inst_->hasUnpinnedRegDest() || inst_->has(InstFlag::FixedRegister)) return false;
  if (!old.hasUnpinnedRegDest() || old.has(InstFlag::FixedRegister) || !old.isLive()) return false;
  // A move of constants costs no more than a copy of it, and kept apart it can feed one phi each.
  if (inst_->isMove() && writesOnlyConstants()) return false;
  inst_->isPhi() ? ++numbering_->counters.removedPhis : ++numbering_->counters.removedInstructions;
  // Only takes the instruction out. The caller then records in holder_ which instruction holds the
  // value from now on.
  inst_->remove();
  return true;
}

namespace {

/// Makes the instruction a copy of what `found` holds, read through the swizzle.
void RewriteAsCopy(IRInst& inst, IRInst& found, Swizzle swizzle) {
  inst.rebuildAs(Op::MOV_V, {IROperand(&found, swizzle)});
  // What was found already holds the value after clamp and shift. Keeping a shift of 1 here would
  // double it a second time.
  inst.clamp = false;
  inst.resultShift = 0;
}

bool MayReadInstead(const IRInst& inst, const IRInst& found) {
  // The instruction found must be alive and in an ordinary register, and must not be the one being
  // rewritten, which would make it read itself. A phi is refused because it cannot become a move
  // in its place.
  return found.isLive() && found.hasUnpinnedRegDest() && !found.has(InstFlag::FixedRegister) && &found != &inst &&
         inst.hasUnpinnedRegDest() && !inst.has(InstFlag::FixedRegister | InstFlag::SideEffect | InstFlag::Keep) &&
         !inst.isPhi();
}

}  // namespace

bool ValueNumberRecord::tryReuseRecord(ValueNumberRecord& found) {
  const TuningLimits& limits = context().limits();
  if (numbering_->counters.changes >= limits.valueRewrites) return false;
  IRInst& other = found.instruction();
  // The record was found by what it computes, not by what it holds. In a channel that its mask
  // skips it holds its previous value, so its mask has to cover every channel wanted here.
  if (!MayReadInstead(*inst_, other) || !other.dest.mask.computed().covers(inst_->dest.mask.computed())) return false;
  for (int c : inst_->writtenChannels()) {
    // Compares results rather than computed numbers, because the copy reads what the register
    // really holds.
    if (found.result.number[c] != result.number[c]) return false;
  }
  RewriteAsCopy(*inst_, other, Swizzle::inPlace(inst_->writtenChannels()));
  ++numbering_->counters.changes;
  ++numbering_->counters.reuses;
  return true;
}

bool ValueNumberRecord::tryRewriteFromMatch(ValueNumberRecord& found) {
  if (numbering_->counters.changes >= context().limits().valueRewrites) return false;
  IRInst& other = found.instruction();
  const Swizzle swizzle = matchChannels(found.result.number);
  if (swizzle == Swizzle::unused() || !MayReadInstead(*inst_, other)) return false;
  // Unlike the in-place copies, this one may read channels in a new order, which a target may
  // refuse.
  if (!graph().target().acceptSourceSwizzle(*inst_, 1, swizzle)) return false;
  RewriteAsCopy(*inst_, other, swizzle);
  ++numbering_->counters.changes;
  ++numbering_->counters.matches;
  return true;
}

bool ValueNumberRecord::tryRewriteFromEqual() {
  if (numbering_->counters.changes >= context().limits().valueRewrites) return false;
  // Channels that it leaves alone may hold anything in the record found, and the record itself may be the one.
  ChannelValues written = result;
  for (int c = 0; c < kChannels; ++c) {
    // If x and y are written with numbers 7 and 9, the search is for (7, 9, any, any), which
    // findRecordHolding looks up by the value 7.
    if (!inst_->writesChannel(c)) written.number[c] = vn::kWildcard;
  }
  ValueNumberRecord* found = findRecordHolding(written, nullptr);
  if (!found || !MayReadInstead(*inst_, found->instruction())) return false;
  RewriteAsCopy(*inst_, found->instruction(), Swizzle::inPlace(inst_->writtenChannels()));
  ++numbering_->counters.changes;
  ++numbering_->counters.equalRewrites;
  return true;
}

// Fetches.

bool ValueNumberRecord::rewriteConstantCompare() {
  const Op replacement = inst_->is(Op::SAMPLE_L_CA) ? Op::SAMPLE_LZ_CA : Op::SAMPLE_LZ;
  if (!graph().target().acceptsOpcode(replacement)) return false;
  const ValueNumber level = operandValue(1, kW);
  // Only searches for the two zeros, without making entries for them: if neither has a number yet,
  // the level cannot be one of them. Both are needed because -0.0 has other bits and so another
  // number.
  const ConstantValueEntry* zero = store().findConstantByValue(0);
  const ConstantValueEntry* negativeZero = store().findConstantByValue(0x80000000u);
  if (!((zero && level == zero->id) || (negativeZero && level == negativeZero->id))) return false;
  inst_->changeOpcode(replacement);
  Swizzle swizzle = inst_->source(1).swizzle;
  // The new opcode takes no level, so w is no longer read and what computed it may become unused.
  // The key is not renewed here; that is left to the caller.
  swizzle.set(kW, Swizzle::kUnused);
  inst_->source(1).swizzle = swizzle;
  return true;
}

namespace {

/// The instruction and channel that give a channel of `def`, looked for behind partial writes and plain moves.
ChannelSource TraceThroughMoves(IRInst* def, int channel) {
  // Follows the value back until something other than an unmodified move gives it. The limit on
  // steps ends the walk on long chains or cycles; the empty result then matches nothing in
  // SameSource.
  for (int steps = 0; def && channel < kChannels && steps < 64; ++steps) {
    const ChannelSource at = TraceChannelSource(def, channel);
    IRInst* inst = at.inst;
    if (!inst || !inst->isMove() || inst->hasResultModifier() || inst->source(1).hasModifier()) return at;
    def = inst->sourceDef(1);
    channel = inst->source(1).swizzle[at.channel];
  }
  return {};
}

bool SameSource(ChannelSource a, ChannelSource b) { return a.inst && a.inst == b.inst && a.channel == b.channel; }

/// Whether a gradient source is the derivative of the coordinate's channel in position c.
bool IsDerivativeOf(const IRInst& fetch, int i, int c, Op derivative, ChannelSource coordinate) {
  const IROperand& gradient = fetch.source(i);
  // A position that reads a constant instead of a component has no definition to trace.
  if (gradient.swizzle[c] >= kChannels) return false;
  const ChannelSource at = TraceThroughMoves(gradient.def(), gradient.swizzle[c]);
  if (!at.inst || !at.inst->is(derivative)) return false;
  const IRBlock* block = fetch.block();
  // A block with a dominance frontier may run for only some of the pixels. A derivative taken in
  // another block may then differ from the one the fetch would take here, so it must come from the
  // same block.
  if (!block->dominanceFrontier.empty() && at.inst->block() != block) return false;
  const IROperand& of = at.inst->source(1);
  const IROperand& coordinateOperand = fetch.source(1);
  // The derivative of -x is -dx, so the derivative must have been taken of the coordinate with the
  // same neg and abs as the fetch applies to it.
  if (of.neg != coordinateOperand.neg || of.abs != coordinateOperand.abs || of.swizzle[at.channel] >= kChannels)
    return false;
  return SameSource(TraceThroughMoves(of.def(), of.swizzle[at.channel]), coordinate);
}

/// Whether the gradients are the screen derivatives of the coordinate, which the fetch takes by itself.
bool GradientsAreDerivativesOfCoordinate(const IRInst& fetch) {
  // A modifier on a gradient, such as a negation, makes it something other than the plain
  // derivative.
  if (fetch.source(2).hasModifier() || fetch.source(3).hasModifier()) return false;
  const ChannelSet read = fetch.sourceChannelUse(1, fetch.dest.mask.computed()) & fetch.source(1).swizzle.positions();
  // If no coordinate is read nothing has been compared, so the gradients must not pass as
  // matching.
  if (read.empty()) return false;
  for (int c : read) {
    const ChannelSource coordinate = TraceThroughMoves(fetch.sourceDef(1), fetch.source(1).swizzle[c]);
    // The gradient in x must come from the coordinate's x, and so on for each position read: DSX_V
    // in source 2 and DSY_V in source 3.
    if (!coordinate.inst || !IsDerivativeOf(fetch, 2, c, Op::DSX_V, coordinate) ||
        !IsDerivativeOf(fetch, 3, c, Op::DSY_V, coordinate))
      return false;
  }
  return true;
}

}  // namespace

void ValueNumberRecord::simplifyGradientFetch() {
  IRInst& fetch = *inst_;
  if (!fetch.is(Op::FETCHTEXTUREMAPGRADIENTS) || fetch.lastReadSource() < 3) return;
  if (!GradientsAreDerivativesOfCoordinate(fetch)) {
    // Gradients of any other kind must be kept in some form. If the lowering changed the
    // instruction, the key no longer describes it and is renewed.
    if (lowerGradientFetch()) reset();
    return;
  }
  // A copy, taken before rebuildAs replaces the sources of the instruction it came from.
  const IROperand coordinate = fetch.source(1);
  IROperand plain(coordinate.def(), coordinate.swizzle);
  plain.neg = coordinate.neg;
  plain.abs = coordinate.abs;
  fetch.rebuildAs(Op::FETCHTEXTUREMAP, {plain});
  // The key still describes a fetch with three sources; without the reset it would not match an
  // equal plain fetch.
  reset();
}

// Numbering.

bool ValueNumberRecord::numberInstruction(int highest, int lowest) {
  // Returns true when the instruction is gone and the caller must not use it further. The levels
  // are set first because all later searches are limited by them.
  highestLevel = highest;
  lowestLevel = lowest;
  CompilerContext& context = this->context();
  if (context.isOptionEnabled(Option::SimplifyValues) && context.isOptionEnabled(Option::SplitAlphaChannel))
    splitWChannel();
  if (context.isOptionEnabled(Option::ExpandDotProducts)) expandDotProduct();
  // The reset here also covers the repeated step in runSimplifySteps, which goes from round to
  // round without one.
  if (!inst_->isPhi() && runSimplifySteps()) {
    reset();
  }
  if (tryDeleteEarly()) return true;

  // The order matters: computing gives the numbers, the next step settles mask and previous value
  // from them, and finish() combines both into the result that the searches below compare.
  ValueNumberRecord* computedEarlier = lookupOrCompute();
  dropCoveredPrevValue();
  finish();

  if (ValueNumberRecord* earlier = findEqualRecord()) {
    if (numbering_->counters.reuses < context.limits().valueNumberReuses && replaceByEarlier(*earlier)) {
      ++numbering_->counters.reuses;
      // Tells the caller which instruction now gives the value of the one just removed.
      numbering_->holder_ = &earlier->instruction();
      return true;
    }
    // The instruction stays but is not entered in the tables, since the earlier record already
    // offers the same result to later ones.
    return false;
  }
  // A move is already a copy, so turning it into another gains nothing. An export is not entered
  // either, as no register holds its value for others to read.
  if (inst_->isMove() || inst_->isExport() || inst_->isProjectionOfOutput()) {
    if (!inst_->isExport()) enterResult();
    return false;
  }
  bool rewritten = false;
  if (context.isOptionEnabled(Option::ReuseMatchingChannels)) {
    ValueNumberRecord* match = findMatchingChannels();
    if (match && tryRewriteFromMatch(*match)) {
      rewritten = true;
    } else if (inst_->hasUnpinnedRegDest()) {
      // Entered under each written channel, so that findMatchingChannels can find the record by
      // whichever of its values is wanted first.
      for (int c : writtenChannels()) numbering_->matchRecords.insert(highestLevel, ResultHash(result.number[c]), this);
    }
  }
  if (!rewritten && context.isOptionEnabled(Option::SimplifyValues)) {
    // The record found by its key is tried first, as it is already at hand; the search by result
    // runs only if that one cannot be read instead.
    rewritten = (computedEarlier && tryReuseRecord(*computedEarlier)) || tryRewriteFromEqual();
  }
  if (rewritten) {
    // The instruction is a move now, so key and operands are renewed. The result stays as it is,
    // because the copy holds the same numbers.
    reset();
    numbering_->rewritten_ = true;
  }
  // A value that equal sources need not reproduce is not offered for reuse.
  if (!inst_->isExport() && ComputesFromSources(*inst_)) enterResult();
  return false;
}

bool ValueNumberRecord::writesOnlyConstants() const {
  // True when nothing is written, since no channel then speaks against it.
  for (int c : writtenChannels()) {
    if (!vn::IsConstant(result.number[c])) return false;
  }
  return true;
}

void ValueNumberRecord::enterResult() {
  numbering_->resultRecords.insert(highestLevel, ResultKey(destinationHash(), result.number), this);
  for (int c = 0; c < kChannels; ++c) {
    const ValueNumber number = result.number[c];
    if (!IsComputedValue(number)) continue;
    // Each distinct number is entered once: (7, 7, 9, 7) gives one entry for 7 and one for 9.
    // Constants are skipped, as findRecordHolding never looks them up here.
    if (std::find(result.number.begin(), result.number.begin() + c, number) != result.number.begin() + c) continue;
    numbering_->channelRecords.insert(highestLevel, ResultHash(number), this);
  }
}

bool ValueNumberRecord::runSimplifySteps() {
  if (!context().isOptionEnabled(Option::SimplifyValues)) return false;
  bool changed = false;
  const auto run = [&](VnSimplifyStep step) {
    // Slots of the step table may be null and then count as no change.
    if (!step || !step(*this)) return false;
    changed = true;
    return true;
  };
  for (int n = 0; n < 2; ++n) {
    if (run(kVnSimplifySteps[n])) reset();
  }
  // Repeated because one rewrite may open the way for the next. Sixteen rounds are the limit, so
  // that rules which undo each other cannot run forever.
  for (int rounds = 0; rounds < 16 && run(kVnSimplifySteps[2]);) ++rounds;
  for (int n = 3; n < 6; ++n) {
    // A step that changed something is followed by a reset, so that the next one reads numbers
    // that fit the new sources.
    if (run(kVnSimplifySteps[n])) reset();
  }
  return changed;
}

// Helpers shared by the rules.

void ReserveValueNumbers(CompilerContext& context) {
  // IsValue() holds for these numbers, so entryOf() looks them up like computed values. Their
  // entries have no record and nothing known of their range.
  for (ValueNumber id : {vn::kUndefined, vn::kUnwritten, vn::kWildcard}) context.entryForId(id);
}

// The result channels of these follow different formulas, so one channel tells nothing about
// another.
bool IsPerChannelSpecialOp(Op op) { return op == Op::DST_V || op == Op::LIT_V || op == Op::EXPP || op == Op::LOGP; }

CompareKind CompareKindOf(const IRInst& inst) {
  // Float, signed and unsigned forms give the same kind, so the caller has to choose the operand
  // type by the opcode. None means that the instruction does not compare.
  switch (inst.op()) {
    case Op::KILLE_V:
    case Op::CNDE_V:
    case Op::SETE_V:
    case Op::SETE_DX10:
    case Op::SETEi:
    case Op::KILLE_INT: return CompareKind::Equal;
    case Op::KILLNE_V:
    case Op::SETNE_V:
    case Op::SETNE_DX10:
    case Op::SETNEi:
    case Op::KILLNE_INT: return CompareKind::NotEqual;
    case Op::KILLGT_V:
    case Op::CNDGT_V:
    case Op::SETGT_V:
    case Op::SETGT_DX10:
    case Op::SETGTi:
    case Op::SETGTui:
    case Op::KILLGT_INT:
    case Op::KILLGT_UINT: return CompareKind::Greater;
    case Op::KILLGE_V:
    case Op::CNDGE_V:
    case Op::SETGE_V:
    case Op::SETGE_DX10:
    case Op::SETGEi:
    case Op::SETGEui:
    case Op::KILLGE_INT:
    case Op::KILLGE_UINT: return CompareKind::GreaterEqual;
    case Op::IR_CMP2:
    case Op::IR_CMP1D:
    case Op::IR_CMP1S: return inst.compareKind;
    default: return CompareKind::None;
  }
}

void SetCompareKind(IRInst& inst, CompareKind kind) {
  // Other opcodes have their comparison built in, so for them this does nothing; they need a
  // change of opcode instead.
  if (inst.is(Op::IR_CMP2, Op::IR_CMP1D, Op::IR_CMP1S)) inst.compareKind = kind;
}

bool EvaluateCompare(const IRInst& inst, float a, float b) { return CompareHolds(CompareKindOf(inst), a, b); }

uint32_t ApplySaturate(const IRInst& inst, uint32_t value) {
  if (!inst.clamp) return value;
  const float f = AsFloat(value);
  // 1.5 becomes 1.0 and -2.0 becomes +0. NaN and -0.0 fail both tests and come back with their
  // bits unchanged.
  if (f > 1.0f) return Bits(1.0f);
  if (f < 0.0f) return 0;
  return value;
}

}  // namespace vek::sc
