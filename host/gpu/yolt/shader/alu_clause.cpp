/*
 * Decodes the words of an ALU clause into operations that `AluEngine` can run without checking
 * them again, and refuses groups that break the hardware's rules. `DecodeAluClause` reads one
 * group at a time and hands it to a `GroupDecoder`, together with the group before it, because
 * sources may name that group's results. The decoder first checks constant and register read
 * limits, then turns slots into operations, which compute, and retirements, which say where each
 * slot's result goes. A broken rule throws `ShaderFault`, which `DecodeAluClause` rethrows with
 * the group's index.
 */
#include "gpu/yolt/shader/alu_clause.h"

#include <algorithm>
#include <set>
#include <utility>

#include "base/text.h"
#include "gpu/yolt/shader/shader_fault.h"

namespace vek::gpu {
namespace {

using namespace yolt;

// Modifiers become bit masks on the operand: absolute clears this bit and negate flips it.
constexpr uint32_t kSignBit = 0x80000000;

// Dereferences the lookup unchecked, so the instruction must have an opcode that `Lookup` knows.
std::span<const AluSource> SourcesOf(const AluInstruction& instruction) {
  return std::span(instruction.sources).first(Lookup(instruction.op)->sourceCount);
}

/// Tells apart the registers or constants that sources of one group name.
int ReadKey(const AluSource& source, const AluInstruction& instruction) {
  // An indexed read differs from a direct one of the same select, and from one with another index
  // mode. Select 5 gives 5 directly, 517 with index mode 0 and 1029 with mode 1; the keys stay
  // apart while selects are below 512.
  return source.select + (source.relative ? 512 * (1 + ToUnderlying(instruction.indexMode)) : 0);
}

// Checks and decodes a single group. It holds references to the group and the clause word, which
// must outlive it, and a previous group that is null for the first of a clause. `run` moves the
// result out, so a decoder serves once.
class GroupDecoder {
 public:
  GroupDecoder(const AluGroup& group, const AluGroup* previous, const AluClauseWord& clause, AluLayout layout,
               ConstantReads constants)
      : group_(group), previous_(previous), clause_(clause), layout_(layout), constants_(constants) {}

  DecodedGroup run() {
    checkConstantReads();
    checkReadCycles();
    // An empty slot advances by one and an operation by its width, so the later slots of a wide
    // operation are not decoded a second time.
    for (unsigned slot = 0; slot < kSlotCount;) slot += group_.slots[slot] ? decodeOperation(slot) : 1;
    return std::move(decoded_);
  }

 private:
  // Reasons are worded to follow "group N of the clause is illegal:".
  [[noreturn]] static void refuse(const char* reason) { throw ShaderFault{reason}; }

  // The sets make repeated reads count once. A half is the xy or the zw pair of one constant, so
  // reading x and w of the same constant makes two reads and two halves.
  void checkConstantReads() const {
    std::set<std::pair<int, int>> reads, halves;
    for (const auto& instruction : group_.slots) {
      if (!instruction) continue;
      for (const AluSource& source : SourcesOf(*instruction)) {
        if (!source.isConstant()) continue;
        reads.emplace(ReadKey(source, *instruction), source.channel);
        halves.emplace(ReadKey(source, *instruction), source.channel / 2);
      }
    }
    if (reads.size() > kMaxGroupConstants) refuse("it reads more than four constants");
    if (constants_ == ConstantReads::TwoHalves && halves.size() > 2) refuse("it reads constants from three halves");
  }

  void checkReadCycles() const {
    // The register each bank delivers in each of the three read cycles, with one bank per channel.
    // Empty means the port is still free.
    std::optional<int> delivered[4][3];
    for (unsigned slot = 0; slot < kSlotCount; ++slot) {
      if (!group_.slots[slot]) continue;
      const AluInstruction& instruction = *group_.slots[slot];
      const bool scalar = slot == kScalarSlot;
      // Must come before the lookup below, which indexes the table with the swizzle. The scalar
      // slot has its own table and so its own limit.
      if (instruction.bankSwizzle >= (scalar ? std::size(kScalarReadCycles) : std::size(kVectorReadCycles))) {
        refuse("its bank swizzle does not exist");
      }
      const uint8_t* cycles = (scalar ? kScalarReadCycles : kVectorReadCycles)[instruction.bankSwizzle];
      const auto sources = SourcesOf(instruction);
      const auto takesCycle = [](const AluSource& s) { return s.isConstant() || s.select == select::kLiteral; };
      // In the scalar slot, constants and literals occupy the first cycles. With one constant and
      // two registers, a register read in cycle 0 is refused.
      const auto firstFreeCycle = scalar ? std::count_if(sources.begin(), sources.end(), takesCycle) : 0;
      const auto readsRegister = std::any_of(sources.begin(), sources.end(),
                                             [](const AluSource& s) { return s.isRegister() || s.isPrevious(); });
      if (scalar && sources.size() >= 3 && !readsRegister)
        refuse("the scalar slot reads three operands but no register");

      for (size_t i = 0; i < sources.size(); ++i) {
        const AluSource& source = sources[i];
        if (!source.isRegister() && !source.isPrevious()) continue;
        if (cycles[i] < firstFreeCycle) refuse("the scalar slot reads a register in the cycle of a constant");
        const int key = ReadKey(source, instruction);
        // A vector slot whose second operand repeats the first gets both from one read. That
        // operand and previous results need no port, so neither is entered in the table.
        const bool sharesFirstRead =
            !scalar && i == 1 && key == ReadKey(sources[0], instruction) && source.channel == sources[0].channel;
        if (source.isPrevious() || sharesFirstRead) continue;
        std::optional<int>& port = delivered[source.channel][cycles[i]];
        // A free port passes, and so does the same register again. Registers 1 and 2 clash if both
        // are read through x in cycle 0, but not if one of them is read through y.
        if (port.value_or(key) != key) refuse("it asks one bank for two registers in one cycle");
        port = key;
      }
    }
  }

  /// Returns how many slots the operation takes.
  unsigned decodeOperation(unsigned first) {
    const AluOpInfo& info = *Lookup(group_.slots[first]->op);
    const bool isDouble = info.unit == Unit::DoublePair || info.unit == Unit::DoubleWide;
    const unsigned width = info.unit == Unit::DoublePair ? 2 : isDouble || info.unit == Unit::Reduction ? 4 : 1;
    // Pairs start at slot 0 or 2 and four-slot operations at slot 0. The scalar slot is excluded
    // by name, since its number could pass the divisibility test.
    if (width > 1 && (first % width != 0 || first == kScalarSlot)) refuse("a wide operation starts in the wrong slot");

    const std::optional<AluBehavior> behavior = BehaviorOf(info.op, layout_);
    if (!behavior) refuse("the model has no arithmetic for it");
    AluOperation operation{behavior->kernel, first};
    // Every slot of a wide operation must repeat its opcode and gets its own retirement, as each
    // has its own destination. Operands are appended slot by slot, so in a dot product slot 2
    // supplies operands 4 and 5.
    for (unsigned slot = first; slot < first + width; ++slot) {
      if (!group_.slots[slot] || group_.slots[slot]->op != info.op) refuse("a wide operation lacks one of its slots");
      const AluInstruction& instruction = *group_.slots[slot];
      addRetirement(slot, instruction, behavior->effect, isDouble);
      if (isDouble) continue;
      for (const AluSource& source : SourcesOf(instruction)) operation.operands.push_back(decode(source, instruction));
    }
    if (isDouble) {
      // The first slot holds the high words. The low words come from the last slot of the
      // operation, except that Frexp64 takes them from the second of its four.
      const unsigned lowSlot = info.op == AluOp::Frexp64 ? first + 1 : first + width - 1;
      operation.operands = decodeDoubles(*group_.slots[first], *group_.slots[lowSlot]);
    }
    decoded_.operations.push_back(std::move(operation));
    return width;
  }

  /// A modifier in either slot applies to the whole double, whose sign is in its high word.
  std::vector<AluOperand> decodeDoubles(const AluInstruction& high, const AluInstruction& low) const {
    const size_t count = SourcesOf(high).size();
    // High words fill the first half and low words the second, which is the layout `DoubleSources`
    // reads. With three sources, operand 1 is paired with operand 4.
    std::vector<AluOperand> operands(2 * count);
    for (size_t i = 0; i < count; ++i) {
      AluSource highWord = high.sources[i];
      AluSource lowWord = low.sources[i];
      // The exchange also clears the low word's modifiers; left in place they would alter a
      // mantissa bit.
      highWord.negate |= std::exchange(lowWord.negate, false);
      highWord.absolute |= std::exchange(lowWord.absolute, false);
      operands[i] = decode(highWord, high);
      operands[count + i] = decode(lowWord, low);
    }
    return operands;
  }

  void addRetirement(unsigned slot, AluInstruction instruction, AluEffect effect, bool isDouble) {
    // `AluEngine` treats whatever is neither `Always` nor `WhereTrue` as the inverted predicate,
    // so the reserved value has to stop here.
    if (instruction.predicate == PredicateSelect::Reserved) refuse("its predicate select does not exist");
    if (instruction.destRelative) checkIndexMode(instruction);
    if (isDouble && (instruction.clamp || instruction.outputModifier != OutputModifier::None)) {
      refuse("it clamps or scales a double");
    }
    decoded_.retirements.push_back({slot, instruction, effect});
  }

  // `AluEngine::indexOf` uses modes other than `Loop` as a channel of the address register, so a
  // larger value would index past it.
  static void checkIndexMode(const AluInstruction& instruction) {
    if (instruction.indexMode > IndexMode::Loop) refuse("it uses shared registers, which the model lacks");
  }

  AluOperand decode(const AluSource& source, const AluInstruction& instruction) const {
    using Kind = AluOperand::Kind;
    // A relative bit on other kinds of source is dropped, and the index mode is then not checked
    // on its account.
    AluOperand operand{.relative = source.relative && (source.isRegister() || source.isConstant()),
                       .indexMode = instruction.indexMode,
                       .channel = source.channel,
                       .clearedBits = source.absolute ? kSignBit : 0,
                       .flippedBits = source.negate ? kSignBit : 0};
    if (operand.relative) checkIndexMode(instruction);

    if (source.isRegister()) {
      operand.kind = Kind::Register;
      operand.number = source.select;
    } else if (source.isCached()) {
      // Selects from `kCacheBank0` on are split into a window number and an entry within that
      // window. A window of zero lines refuses every entry. Only the unindexed entry is checked
      // here; an index added at run time is bounded by the buffer's size in `AluEngine::constant`.
      const unsigned entry = (source.select - select::kCacheBank0) % select::kCacheBankSize;
      const CacheWindow& window = clause_.windows[(source.select - select::kCacheBank0) / select::kCacheBankSize];
      if (entry >= window.lineCount * kCacheLineConstants) refuse("it reads outside its clause's constant window");
      operand.kind = Kind::Cached;
      operand.buffer = window.buffer;
      operand.number = window.firstLine * kCacheLineConstants + entry;
    } else if (source.isConstant()) {
      operand.kind = Kind::Constant;
      operand.number = source.select - select::kConstantFile;
    } else if (source.isPrevious()) {
      operand.kind = Kind::Previous;
      // For previous results the channel doubles as the slot number, so the scalar result is
      // reached by replacing it.
      if (source.select == select::kPreviousScalar) operand.channel = kScalarSlot;
      // Without this the engine would read whatever an older group left in that slot.
      if (!previous_ || !previous_->slots[operand.channel]) refuse("it reads a previous result that does not exist");
    } else {
      operand.number = fixedValue(source);
    }
    return operand;
  }

  // Gives bits, not a number: `kOne` is 0x3F800000 while `kIntegerOne` is 1. A literal is picked
  // by the source's channel.
  uint32_t fixedValue(const AluSource& source) const {
    switch (source.select) {
      case select::kZero: return 0;
      case select::kOne: return std::bit_cast<uint32_t>(1.0f);
      case select::kIntegerOne: return 1;
      case select::kIntegerMinusOne: return ~0u;
      case select::kHalf: return std::bit_cast<uint32_t>(0.5f);
      case select::kLiteral: return group_.literals[source.channel];
      default: refuse("a source select does not exist");
    }
  }

  const AluGroup& group_;
  const AluGroup* previous_;
  const AluClauseWord& clause_;
  AluLayout layout_;
  ConstantReads constants_;
  DecodedGroup decoded_;
};

}  // namespace

bool RunsAluClauseOp(AluClauseOp op) {
  switch (op) {
    case AluClauseOp::Plain:
    case AluClauseOp::PushBefore:
    case AluClauseOp::PopAfter:
    case AluClauseOp::PopTwiceAfter:
    case AluClauseOp::Continue:
    case AluClauseOp::Break:
    case AluClauseOp::ElseAfter: return true;
  }
  return false;
}

// Decodes until the words run out; an empty span gives a clause without groups.
AluClause DecodeAluClause(const AluClauseWord& word, std::span<const uint32_t> words, AluLayout layout,
                          ConstantReads constants) {
  if (!RunsAluClauseOp(word.op)) throw ShaderFault{"unknown ALU clause opcode"};
  for (const CacheWindow& window : word.windows) {
    if (window.lineCount > 2) throw ShaderFault{"unknown constant window mode"};
  }

  AluClause clause{word};
  std::optional<AluGroup> previous;
  while (!words.empty()) {
    try {
      const auto group = ReadAluGroup(words, layout);
      if (!group) throw ShaderFault{"it is cut short, overfills a slot or has an unknown opcode"};
      clause.groups.push_back(GroupDecoder(*group, previous ? &*previous : nullptr, word, layout, constants).run());
      // A unit is two words, so a group of three units consumes six. `previous` is replaced only
      // after the group has been decoded against the old one.
      words = words.subspan(2 * group->units);
      previous = group;
    } catch (const ShaderFault& fault) {
      // The failing group has not been appended yet, so the size is its index, counted from zero.
      throw ShaderFault{Format("group %zu of the clause is illegal: %s", clause.groups.size(), fault.reason.c_str())};
    }
    for (const AluRetirement& result : clause.groups.back().retirements)
      clause.kills |= result.effect == AluEffect::Kill;
  }
  return clause;
}

}  // namespace vek::gpu
