/*
 * Turns ALU instructions of the IR into the machine's own words and operands and gathers them into
 * one issue group. AddToGroup runs through Add, which picks the slots, lowers a word for each and
 * then settles the address register that the group shares. It writes straight into the group and
 * stops at the first thing that does not fit, so a caller that may want the group back has to keep
 * a copy. Literal channels and bank swizzles are still open afterwards, and FitReads settles them.
 */
#include "sc/targets/yolt/machine_group.h"

#include <algorithm>

#include "sc/ir/flow_graph.h"
#include "sc/opt/value_reads.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

using yolt::AluOp;
using Kind = MachineOperand::Kind;

/// Where a three-source operation, which always writes, puts a result that nobody wants.
constexpr uint8_t kDiscardRegister = 127;

Relative RelativeOf(Indexing indexing) {
  if (indexing == Indexing::SharedByIndex) return Relative::SharedAddress;
  return IsAddressIndexed(indexing) ? Relative::Address : IsLoopIndexed(indexing) ? Relative::Loop : Relative::None;
}

int RegisterAtIndexZero(const IRInst& def) { return def.dest.tag + def.graph().regClassBaseIndex(def.destIndexing()); }

/// -1.0 and -0.5 are inline too, where the operation honours the sign modifier of a single word.
MachineOperand LowerValue(uint32_t bits, const IRInst& reader, bool absolute) {
  constexpr uint32_t kSign = 0x80000000;
  const bool takesSign = !reader.desc().has(OpFlag::Integer) && reader.desc().group != OpGroup::Double;
  const float value = std::bit_cast<float>(bits);
  if (!takesSign || (value != -1.0f && value != -0.5f)) return MachineOperand::ofBits(bits);
  // For -1.0, 0xBF800000 becomes 0x3F800000, which is the inline one with negate set. Under an
  // absolute value the sign is lost anyway, so negate stays off and only the source's own
  // negation, which LowerOperand applies afterwards, counts.
  MachineOperand operand = MachineOperand::ofBits(bits & ~kSign);
  operand.negate = !absolute;
  return operand;
}

// A definition that is no register, cache read, indexed access or literal, and an undefined one,
// comes out as the default operand, an inline zero.
MachineOperand LowerDefinition(const IRInst& def, int component, const IRInst& reader, bool absolute) {
  if (&def == def.graph().compute.groupPlaceholder) return {Kind::Placeholder};
  if (def.hasUnpinnedRegDest()) return MachineOperand::ofRegister(RegisterKey(def), component);
  if (def.isProjectionToKc()) return {Kind::Cached, def.dest.tag, component, def.source(1).number()};
  if (def.dest.file == RegFile::Shared) return {Kind::Register, def.dest.number, component, 0, {}, Relative::Shared};
  if (const Relative relative = RelativeOf(def.destIndexing()); relative != Relative::None) {
    const bool constant = RegFileIsConstant(def.dest.file);
    return {constant ? Kind::Constant : Kind::Register, RegisterAtIndexZero(def), component, 0, {}, relative};
  }
  if (!def.isLiteralConst() || def.dest.file == RegFile::Undefined) return {};

  MachineOperand operand{Kind::Constant, def.dest.number, component};
  const Literal literal = def.literal()[component];
  if (literal.known()) {
    const MachineOperand value = LowerValue(literal.bits, reader, absolute);
    // A value in the float constant file stays a constant but carries its bits, so that
    // SettleConstants can still trade it for a literal. Only an inline value, which costs no read,
    // is returned at once.
    if (value.kind == Kind::Inline || def.dest.file != RegFile::FloatConst) return value;
    operand.bits = literal.bits;
  } else if (def.dest.file != RegFile::FloatConst && !def.graph().flags.any(GraphFlag::LiteralsAssigned)) {
    // Until literals have their numbers, the id puts each definition past the constant pool, so
    // two unknown ones are not counted as one read.
    operand.number = kConstantPoolSize + def.id();
  }
  return operand;
}

struct SourcePlace {
  int source;
  int position;
};

/// Which source, and where in it, an operand of one of the instruction's slots comes from.
SourcePlace PlaceOf(const IRInst& inst, int operand, int channel) {
  const int source = operand + 1;
  // Here each channel has sources of its own: operand 1 in channel z (2) is source 2 * 2 + 2 = 6,
  // read at position z.
  if (inst.is(Category::EightSource)) return {2 * channel + source, channel};
  if (inst.opcode().channelUse == ChannelUse::Scalar) return {source, inst.sourceChannelUse(source, {}).first()};
  if (inst.desc().group != OpGroup::Double) return {source, channel};

  const bool wide = inst.is(Op::MUL_64, Op::MULADD_64);
  // A double is read as two words, the low one at x and the high one at y. The wide multiplies
  // take the low word only in slot w, the others in y and w. A source with a single component has
  // just position x to give.
  const bool lowWord = wide ? channel == kW : channel % 2 == 1;
  const bool singleWord = inst.sourceChannelUse(source, {}).count() == 1;
  return {source, lowWord || singleWord ? kX : kY};
}

// A double operation that writes only x still occupies x and y, and one that writes only z
// occupies z and w. LowerDestination returns early for the extra slot.
ChannelSet VectorSlotsOf(const IRInst& inst) {
  const ChannelSet written = inst.writtenChannels();
  if (!IsMultiSlot(inst)) return written;
  if (inst.desc().group == OpGroup::Reduction || inst.is(Op::FREXP_64, Op::MUL_64, Op::MULADD_64))
    return ChannelSet::all();
  constexpr ChannelSet kLow("xy"), kHigh("zw");
  return (written.meets(kLow) ? kLow : ChannelSet()) | (written.meets(kHigh) ? kHigh : ChannelSet());
}

void LowerDestination(const IRInst& inst, int channel, MachineOp& op) {
  yolt::AluInstruction& word = op.word;
  word.destChannel = static_cast<uint8_t>(channel);
  word.destRegister = yolt::HasThreeSources(word.op) ? kDiscardRegister : 0;
  if (!inst.writesChannel(channel)) return;

  op.destRelative = inst.dest.file == RegFile::Shared ? Relative::Shared : RelativeOf(inst.destIndexing());
  word.write = inst.hasUnpinnedRegDest() || op.destRelative != Relative::None;
  if (!word.write) return;
  word.destRegister =
      static_cast<uint8_t>(inst.destIndexing() == Indexing::None ? inst.dest.number : RegisterAtIndexZero(inst));
  word.destRelative = op.destRelative != Relative::None;
}

const IROperand& SourceOf(const IRInst& inst, int i, const SourceSubstitute* substitute) {
  return substitute && substitute->source == i ? substitute->operand : inst.source(i);
}

MachineOp LowerSlot(const IRInst& inst, int channel, const SourceSubstitute* substitute) {
  const TargetOpcodeDesc& desc = inst.desc();
  const std::optional<yolt::AluOp> alu = desc.machine.as<yolt::AluOp>();
  // The export address belongs to memory exports, for which this machine has no word.
  if (!alu || inst.dest.file == RegFile::ExportAddress)
    inst.graph().context().raiseError(CompileError::UnsupportedOperation);
  MachineOp op{{.op = *alu}};

  op.word.clamp = inst.clamp;
  // Shifts of zero or more are cast straight to the enum, whose values therefore have to follow
  // the shift amounts; a negative one becomes Half.
  op.word.outputModifier =
      inst.resultShift < 0 ? yolt::OutputModifier::Half : static_cast<yolt::OutputModifier>(inst.resultShift);
  LowerDestination(inst, channel, op);
  for (int n = 0; n < op.info().sourceCount; ++n) {
    const SourcePlace place = PlaceOf(inst, n, channel);
    if (place.source <= inst.numSources())
      op.operands[n] = LowerOperand(inst, SourceOf(inst, place.source, substitute), place.position);
  }
  return op;
}

/// The three-source word has no absolute-value bits, and scales the result only of the multiply-adds, whose opcode
/// holds the scale: another operation would become a different one. Such operands and results are made apart first.
bool HasEncodableModifiers(const MachineOp& op) {
  const auto sources = op.sources();
  if (!yolt::HasThreeSources(op.word.op)) return true;
  if (op.word.outputModifier != yolt::OutputModifier::None && !yolt::TakesOutputModifier(op.word.op)) return false;
  return std::none_of(sources.begin(), sources.end(), [](const MachineOperand& operand) { return operand.absolute; });
}

/// An instruction has one index mode.
bool HasOneIndexMode(const MachineOp& op) {
  // The destination's mode comes first, so a result indexed by address and a source indexed by the
  // loop do not fit in one word. Operands without an index are free.
  Relative mode = op.destRelative;
  for (const MachineOperand& operand : op.sources()) {
    if (operand.relative == Relative::None) continue;
    if (mode != Relative::None && mode != operand.relative) return false;
    mode = operand.relative;
  }
  return true;
}

// The first indexed source sets the group's address, and later ones, from this instruction or
// another, must need the same load of the same operand. Since the load opcode is compared too, one
// index used for constants and for registers conflicts when the two opcodes differ.
bool ShareAddress(MachineGroup& group, const IRInst& inst, const SourceSubstitute* substitute) {
  for (int i = 1; i <= inst.lastReadSource(); ++i) {
    const IRInst* projection = SourceOf(inst, i, substitute).def();
    if (!projection || !projection->isSpecialRegProjection()) continue;
    const bool ofConstant = projection->dest.file == RegFile::ConstByAddress;
    const Op load = ofConstant ? Op::MOVA_FLR_V : inst.graph().target().addressLoadOpcode();
    const auto loadOp = inst.graph().target().describe(load).machine.as<yolt::AluOp>();
    if (!loadOp) inst.graph().context().raiseError(CompileError::UnsupportedOperation);
    const AddressValue value{*loadOp, LowerOperand(*projection, 1, kX)};
    if (group.address.value_or(value) != value) return false;
    group.address = value;
  }
  return true;
}

}  // namespace

MachineOperand MachineOperand::ofBits(uint32_t bits) {
  using namespace yolt::select;
  // The match is on exact bits: integer 1 and 1.0 get different selects, and -0.0, being
  // 0x80000000, becomes a literal.
  constexpr std::pair<uint32_t, int> kInline[] = {
      {0, kZero}, {0x3F800000, kOne}, {0x3F000000, kHalf}, {1, kIntegerOne}, {0xFFFFFFFF, kIntegerMinusOne}};
  for (const auto& [value, select] : kInline) {
    if (value == bits) return {Kind::Inline, select};
  }
  return {.kind = Kind::Literal, .bits = bits};
}

MachineOp MachineOp::move(int reg, int channel, const MachineOperand& value) {
  return {{.op = AluOp::Mov,
           .destRegister = static_cast<uint8_t>(reg),
           .destChannel = static_cast<uint8_t>(channel),
           .write = true},
          {value}};
}

MachineGroup MachineGroup::of(const MachineOp& op) {
  MachineGroup group;
  group.slots[op.info().unit == yolt::Unit::Any ? op.word.destChannel : yolt::kScalarSlot] = op;
  return group;
}

MachineOperand LowerOperand(const IRInst& inst, int i, int position) {
  return LowerOperand(inst, inst.source(i), position);
}

MachineOperand LowerOperand(const IRInst& inst, const IROperand& source, int position) {
  const int select = source.swizzle[position];
  MachineOperand operand = MachineOperand::ofFloat(select == Swizzle::kOne ? 1 : 0);
  if (select < kChannels && source.def()) operand = LowerDefinition(*source.def(), select, inst, source.abs);
  // XOR lets two negations cancel: a source that negates -1.0 finds negate set by LowerValue,
  // clears it and reads the inline one.
  operand.negate ^= source.neg;
  operand.absolute = source.abs;
  return operand;
}

bool IsMultiSlot(const IRInst& inst) {
  return inst.desc().group == OpGroup::Reduction || inst.desc().group == OpGroup::Double;
}

bool CanUseScalarSlot(const IRInst& inst) {
  // Fewer than three sources cannot exceed the two constant reads of the scalar slot, so only
  // longer operations need a source outside the cached files.
  bool readsVariable = inst.numSources() < 3;
  for (int i = 1; i <= inst.numSources(); ++i) readsVariable |= !RegFileIsCached(inst.source(i).file());
  return inst.desc().has(OpFlag::Vector) && !IsMultiSlot(inst) && inst.desc().group != OpGroup::Fog &&
         !inst.is(Category::AddressLoad) && inst.writtenChannels().count() == 1 && readsVariable;
}

bool ReadsRegister(const MachineOp& op) {
  return std::any_of(op.sources().begin(), op.sources().end(), [](const MachineOperand& operand) {
    return operand.kind == Kind::Register || operand.kind == Kind::Previous;
  });
}

namespace {

bool Add(MachineGroup& group, const IRInst& inst, bool inScalarSlot, const SourceSubstitute* substitute) {
  // A word writes its result, never a 0 or a 1 instead.
  if (inst.dest.mask.hasConstants()) return false;
  for (int channel : VectorSlotsOf(inst)) {
    // In the scalar slot a second written channel finds the slot already taken and fails.
    auto& slot = group.slots[inScalarSlot ? yolt::kScalarSlot : channel];
    if (slot) return false;
    slot = LowerSlot(inst, channel, substitute);
    if (!HasOneIndexMode(*slot) || !HasEncodableModifiers(*slot)) return false;
  }
  return ShareAddress(group, inst, substitute);
}

}  // namespace

bool AddToGroup(MachineGroup& group, const IRInst& inst, bool inScalarSlot) {
  return Add(group, inst, inScalarSlot, nullptr);
}

bool AddToGroup(MachineGroup& group, const IRInst& inst, bool inScalarSlot, const SourceSubstitute& substitute) {
  return Add(group, inst, inScalarSlot, &substitute);
}

}  // namespace vek::sc
