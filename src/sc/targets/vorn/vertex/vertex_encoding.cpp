/*
 * Turns one scheduled instruction into an operation word and three source words, or two
 * neighbouring instructions into one packed word set. writeOperation encodes each operand through
 * encodeSource, rewrites the operations that the unit spells differently, and fills in the
 * destination, while both note in `info_` what the program reads and writes. tryPack is tried
 * first on a pair; on success it moves the math result to the second bank and records that in
 * `secondBank_`, which encodeSource consults for later reads. Marks are taken from `count_`, so it
 * must advance only after an instruction is encoded.
 */
#include <algorithm>
#include <optional>

#include "sc/ir/flow_graph.h"
#include "sc/opt/exports.h"
#include "sc/targets/vorn/vertex/vertex_assembler.h"
#include "sc/targets/vorn/vertex/vertex_target_info.h"

namespace vek::sc {
namespace {

using vorn::vertex::Select;
using vorn::vertex::SourceWord;

// Swizzle codes below kChannels are cast as they are, so the first values of Select must stay in
// channel order.
constexpr Select SelectOf(int swizzleCode) {
  if (swizzleCode < kChannels) return static_cast<Select>(swizzleCode);
  return swizzleCode == Swizzle::kOne ? Select::One : Select::Zero;
}

/// The opcode of the unit that the instruction runs on; nothing when the unit has no such operation.
std::optional<uint8_t> OpcodeOf(MachineOpName machine, bool math) {
  // The number returned means something only together with the math flag, which is why
  // writeOperation tests `op.math` beside its comparison with a VectorOp value.
  if (math) {
    const auto op = machine.as<vorn::vertex::MathOp>();
    return op ? std::optional(ToUnderlying(*op)) : std::nullopt;
  }
  const auto op = machine.as<vorn::vertex::VectorOp>();
  return op ? std::optional(ToUnderlying(*op)) : std::nullopt;
}

/// Where a math operation finds operand i: the first in channel w of its word, the second in channel x.
constexpr int kMathOperandChannel[] = {kW, kX, kX};

// Select and negate are copied out before the fill overwrites them. With selects xyzw and negates
// 0x8, channel w gives wwww and 0xF, while channel x gives xxxx and 0.
void Replicate(SourceWord& word, int channel) {
  const Select select = word.selects[channel];
  const bool negate = word.negates >> channel & 1;
  word.selects.fill(select);
  word.negates = negate ? 0xF : 0;
}

/// The register fields of a word: the type, the register and how it is indexed.
void TakeRegisterFields(SourceWord& to, const SourceWord& from) {
  // Selects and negates stay those of `to`, so a word that reads constant zeros and ones still
  // reads them after it has been given a register to name.
  to.type = from.type;
  to.addressRelative = from.addressRelative;
  to.registerNumber = from.registerNumber;
  to.addressComponent = from.addressComponent;
  to.loopRelative = from.loopRelative;
}

// The file is the one that allocation assigned. A result that tryPack moved to the second bank
// still says Temp here, so the caller has to check the encoded words as well.
bool IsPlainTemporary(const IRInst& inst, int i) {
  const IRInst* def = inst.sourceDef(i);
  return def && def->dest.file == RegFile::Temp && def->hasUnpinnedRegDest();
}

/// Three different temporaries are read over two cycles.
bool ReadsThreeTemporaries(const IRInst& inst) {
  if (inst.numSources() < 3) return false;
  for (int i = 1; i <= 3; ++i) {
    if (!IsPlainTemporary(inst, i)) return false;
  }
  // Registers are compared, not definitions: two values that share a register count as one, so a
  // read of registers 1, 2 and 1 is not a read of three.
  const int a = MapDestToPhysicalRegister(*inst.sourceDef(1)), b = MapDestToPhysicalRegister(*inst.sourceDef(2)),
            c = MapDestToPhysicalRegister(*inst.sourceDef(3));
  return a != b && b != c && a != c;
}

}  // namespace

SourceWord VornVertexAssembler::encodeSource(const IRInst& inst, int i, bool& inlineConstant) {
  const IROperand& operand = inst.source(i);
  const IRInst* def = operand.def();
  SourceWord word;
  for (int c = 0; c < kChannels; ++c) word.selects[c] = SelectOf(operand.swizzle[c]);
  word.negates = operand.neg ? 0xF : 0;
  inlineConstant = false;
  if (!def || def->is(Category::Undefined)) return word;
  // This lookup has to come before the switch on the file: a packed result keeps its Temp
  // destination in the IR, but that temporary was never written.
  if (const auto moved = secondBank_.find(def); moved != secondBank_.end()) {
    word.type = vorn::vertex::SourceType::SecondBank;
    word.registerNumber = static_cast<uint8_t>(moved->second);
    return word;
  }

  switch (def->dest.file) {
    case RegFile::InlineConst:
      inlineConstant = true;
      // The select can express only 0 and 1, and the sign goes into the negate bit, so this holds
      // for literals 0, 1 and -1. The bit is toggled rather than set: a negated operand starts at
      // 0xF, and a -1 in channel x makes that 0xE, which reads as +1 there.
      for (int c = 0; c < kChannels; ++c) {
        const int code = operand.swizzle[c];
        const float value = code < kChannels ? def->literal()[code].asFloat() : code == Swizzle::kOne ? 1.0f : 0.0f;
        word.selects[c] = value == 0 ? Select::Zero : Select::One;
        if (value == -1) word.negates ^= 1 << c;
      }
      return word;
    case RegFile::Temp:
      word.type = vorn::vertex::SourceType::Temporary;
      word.registerNumber = static_cast<uint8_t>(MapDestToPhysicalRegister(*def));
      return word;
    case RegFile::SecondTemp:
      word.type = vorn::vertex::SourceType::SecondBank;
      // Physical numbers of the second bank follow those of the ordinary temporaries. If there
      // were 32 of those, physical register 33 would be register 1 of the bank.
      word.registerNumber = static_cast<uint8_t>(MapDestToPhysicalRegister(*def) - compiler_.tempRegisterCount());
      return word;
    case RegFile::VertexInput:
      word.type = vorn::vertex::SourceType::Input;
      word.registerNumber = static_cast<uint8_t>(def->dest.number);
      // `count_` is still the index of the instruction being written, and later reads overwrite
      // the mark, so it ends as the last read. moveMarksPast shifts it when a construct closes
      // around it.
      info_.inputRead = static_cast<uint32_t>(count_);
      return word;
    case RegFile::FloatConst:
    case RegFile::Literal:
      word.type = vorn::vertex::SourceType::Constant;
      word.registerNumber = static_cast<uint8_t>(def->dest.number);
      return word;
    case RegFile::ConstByAddress:
      word.type = vorn::vertex::SourceType::Constant;
      word.registerNumber = static_cast<uint8_t>(def->dest.tag);
      word.addressRelative = true;
      // loadAddresses must have loaded the index before this instruction is encoded; otherwise
      // addressChannelOf raises an internal error.
      word.addressComponent = static_cast<uint8_t>(addressChannelOf(*def));
      info_.relativeAddressing = true;
      // The index is known only when the program runs, so the record names the whole range of
      // float constants instead of the registers that are read.
      info_.relativeConstants = vorn::vertex::kFloatConstants;
      return word;
    case RegFile::ConstByLoop:
      word.type = vorn::vertex::SourceType::Constant;
      word.registerNumber = static_cast<uint8_t>(def->dest.tag);
      word.loopRelative = true;
      info_.relativeAddressing = true;
      info_.relativeConstants = vorn::vertex::kFloatConstants;
      return word;
    default: refuse();
  }
}

// The encoded word also serves as the key in `addresses_`, so two reads of the same index channel
// must give identical words. Replicating channel x drops the differences in the other channels.
SourceWord VornVertexAssembler::indexWord(const IRInst& projection) {
  bool inlineConstant = false;
  SourceWord word = encodeSource(projection, 1, inlineConstant);
  if (inlineConstant) refuse();
  Replicate(word, kX);
  return word;
}

// Neither `count_` nor the address register's record is updated here; emitAlu and tryPack do both
// once the words are written.
void VornVertexAssembler::writeOperation(const IRInst& inst, vorn::vertex::Instruction& machine) {
  const int sources = std::min(inst.isExport() ? 1 : inst.numSources(), 3);
  std::array<SourceWord, 3> words{};
  std::array<bool, 3> inlined{};
  vorn::vertex::OperationWord op;
  const bool isMove = inst.is(Op::MOV_V, Op::MOV) || inst.isExport();
  op.math = RunsOnMathUnit(inst);
  for (int i = 0; i < sources; ++i) {
    words[i] = encodeSource(inst, i + 1, inlined[i]);
    if (op.math || inst.is(Op::MOV)) Replicate(words[i], kMathOperandChannel[i]);
  }
  // Unused words repeat the one before, so they name no further register. With one source, words 1
  // and 2 both become copies of word 0.
  for (int i = std::max(sources, 1); i < 3; ++i) {
    words[i] = words[i - 1];
    inlined[i] = inlined[i - 1];
  }
  // An inline constant has no register, but the word must name one that the instruction reads anyway.
  if (inlined[0] && !inlined[1]) TakeRegisterFields(words[0], words[1]);
  if (inlined[2]) TakeRegisterFields(words[2], words[0]);

  if (isMove) {
    // The maximum of a value and itself is that value, so a move needs no operation of its own.
    op.opcode = ToUnderlying(vorn::vertex::VectorOp::Max);
    words[1] = words[2] = words[0];
  } else if (inst.is(Op::DOT3_V)) {
    op.opcode = ToUnderlying(vorn::vertex::VectorOp::Dot4);
    // With w read as zero on both sides the fourth product adds nothing: (1, 2, 3) and (4, 5, 6)
    // give 4 + 10 + 18 + 0 = 32.
    words[0].selects[kW] = words[1].selects[kW] = Select::Zero;
  } else if (inst.is(Op::SETGT_V)) {
    op.opcode = ToUnderlying(vorn::vertex::VectorOp::SetLt);
    // a > b is written as b < a, so the operands change places, and the unused third word is made
    // to repeat the new second one.
    std::swap(words[0], words[1]);
    words[2] = words[1];
  } else if (inst.is(Op::LIT_V)) {
    // The unit reads x from the second word, y from the first and the exponent from the third.
    const SourceWord first = words[0], second = words[1];
    words[0] = second;
    words[0].selects.fill(second.selects[kY]);
    words[1] = first;
    words[1].selects.fill(first.selects[kX]);
    std::fill(words[2].selects.begin(), words[2].selects.begin() + kW, words[2].selects[kW]);
    op.opcode = ToUnderlying(vorn::vertex::MathOp::Lit);
    op.math = true;
  } else {
    const std::optional<uint8_t> code = OpcodeOf(inst.desc().machine, op.math);
    if (!code) refuse();
    op.opcode = *code;
    // A value that a packed math result left in the second bank is read there, on a port of its own.
    const bool allTemporaries = std::all_of(words.begin(), words.end(), [](const SourceWord& word) {
      return word.type == vorn::vertex::SourceType::Temporary;
    });
    // Only three distinct registers of the ordinary bank need the macro form. A constant, an
    // input, a second-bank value or a repeated register keeps the plain MulAdd.
    if (*code == ToUnderlying(vorn::vertex::VectorOp::MulAdd) && !op.math && allTemporaries &&
        ReadsThreeTemporaries(inst)) {
      op.opcode = ToUnderlying(vorn::vertex::VectorOp::Nop);
      op.macro = true;
    }
  }
  // A move goes out as a vector Max even if it was scheduled for the math unit. Clearing the flag
  // before the clamp is stored puts the clamp on the vector side, where the operation runs.
  if (isMove) op.math = false;

  if (WritesExportRegister(inst)) {
    op.destinationType = vorn::vertex::DestinationType::Output;
    op.destinationRegister = static_cast<uint8_t>(inst.dest.number);
    op.destinationIndexed = inst.dest.file == RegFile::OutputByLoop;
    if (inst.dest.number == VornVertexCompiler::kPositionOutput && inst.dest.file == RegFile::Position)
      info_.positionWrite = static_cast<uint32_t>(count_);
  } else if (inst.dest.file == RegFile::Temp) {
    const int reg = MapDestToPhysicalRegister(inst);
    op.destinationType = vorn::vertex::DestinationType::Temporary;
    op.destinationRegister = static_cast<uint8_t>(reg);
    highestTemporary_ = std::max(highestTemporary_, reg);
  } else if (inst.dest.file == RegFile::SecondTemp) {
    const int reg = MapDestToPhysicalRegister(inst) - compiler_.tempRegisterCount();
    op.destinationType = vorn::vertex::DestinationType::SecondBank;
    op.destinationRegister = static_cast<uint8_t>(reg);
    info_.secondBankRegisters = std::max<uint32_t>(info_.secondBankRegisters, static_cast<uint32_t>(reg + 1));
  } else {
    refuse();
  }
  op.writeMask = static_cast<uint8_t>(inst.writtenChannels().bits());
  (op.math ? op.clampMath : op.clampVector) = inst.clamp;
  if (inst.predicate != PredicateMode::Always) {
    op.predicated = true;
    op.runsWhereTrue = inst.predicate == PredicateMode::IfSet;
  }

  machine.operation = vorn::vertex::Encode(op);
  for (int i = 0; i < 3; ++i) machine.sources[i] = vorn::vertex::Encode(words[i]);
}

namespace {

bool ReadsThroughAnIndex(const IRInst& inst) {
  for (int i = 1; i <= inst.numSources(); ++i) {
    const IRInst* def = inst.sourceDef(i);
    if (def && (def->dest.file == RegFile::ConstByAddress || def->dest.file == RegFile::ConstByLoop)) return true;
  }
  return false;
}

/// A math operation that reads one register, or one register twice, with no modifier but a negate.
bool ReadsOneRegister(const IRInst& scalar) {
  if (scalar.numSources() < 1 || scalar.numSources() > 2) return false;
  const IRInst* def = scalar.sourceDef(1);
  if (!def || def->is(Category::Undefined) || def->dest.file == RegFile::InlineConst) return false;
  for (int i = 1; i <= scalar.numSources(); ++i) {
    if (scalar.sourceDef(i) != def || scalar.source(i).abs) return false;
  }
  return true;
}

}  // namespace

// Every test that can return false comes before the first change of state, so after a failure the
// caller can try the pair in the other order or emit the instructions singly.
bool VornVertexAssembler::tryPack(IRInst& vector, IRInst& scalar, bool vectorFirst) {
  if (RunsOnMathUnit(vector) || !RunsOnMathUnit(scalar) || !graph_.isOptionEnabled(Option::PackScalarPairs))
    return false;
  // The scalar operation takes over the third source word, so the vector one may use two at most.
  // Indexed reads are left out because the caller tries packing before it calls loadAddresses.
  if (vector.numSources() > 2 || vector.is(Op::LIT_V, Op::MOV) || ReadsThroughAnIndex(vector)) return false;
  if (vector.predicate != PredicateMode::Always || scalar.predicate != PredicateMode::Always) return false;
  const std::optional<vorn::vertex::MathOp> math = scalar.desc().machine.as<vorn::vertex::MathOp>();
  if (!math || scalar.is(Op::LIT_V) || scalar.dest.file != RegFile::Temp) return false;
  // Only one channel reaches the second bank, so a result that is merged with an older value of
  // its register, or is later merged into, has to stay where it is.
  if (scalar.writtenChannels().count() != 1 || scalar.hasPrevValue() || scalar.has(InstFlag::UsedAsPrevValue))
    return false;
  if (!ReadsOneRegister(scalar) || ReadsThroughAnIndex(scalar)) return false;

  // Both read before either writes: the later one must not need the earlier one's result.
  const IRInst& later = vectorFirst ? scalar : vector;
  const IRInst& earlier = vectorFirst ? vector : scalar;
  for (int i = 1; i <= later.lastSource(); ++i) {
    const IRInst* def = later.sourceDef(i);
    if (def == &earlier) return false;
    if (def && def->hasUnpinnedRegDest() && earlier.hasUnpinnedRegDest() &&
        MapDestToPhysicalRegister(*def) == MapDestToPhysicalRegister(earlier))
      return false;
  }
  // The result is read after the pair, in this block, at its one channel only.
  const int channel = scalar.writtenChannels().first();
  // With the pair at 4 and 5, `pair` is 5. Readers at 6 and 9 make `lastRead` 9, and the
  // second-bank register can be taken again by a pair that ends at 9 or later, since an
  // instruction reads before it writes.
  const size_t pair = std::max(positions_.at(&vector), positions_.at(&scalar));
  size_t lastRead = pair;
  for (const IRInst* user : scalar.users()) {
    const auto at = positions_.find(user);
    // A user without a position is in another block or takes no word. The register may be reused
    // by then, so the result is not packed.
    if (at == positions_.end() || at->second <= pair) return false;
    for (int i = 1; i <= user->lastSource(); ++i) {
      if (user->sourceDef(i) != &scalar) continue;
      // Sources past numSources are not encoded as operands and could not be redirected. A result
      // in y may be read as yyyy but not as xyzw, because the other channels are not in the second
      // bank.
      if (i > user->numSources() || !ChannelSet::only(channel).covers(user->source(i).swizzle.components()))
        return false;
    }
    lastRead = std::max(lastRead, at->second);
  }
  // One constant and one input for the whole instruction.
  for (int i = 1; i <= vector.numSources(); ++i) {
    if (!KeepsToOneConstantAndInput(vector, i, scalar.sourceDef(1))) return false;
  }
  const auto free = std::find_if(secondBankBusyUntil_.begin(), secondBankBusyUntil_.end(),
                                 [&](size_t busyUntil) { return busyUntil <= pair; });
  if (free == secondBankBusyUntil_.end()) return false;
  const int reg = static_cast<int>(free - secondBankBusyUntil_.begin());

  advanceFiller(FillerEvent::Instruction);
  if (count_ >= code_.size()) code_.resize(count_ + 1);
  vorn::vertex::Instruction& machine = code_[count_];
  machine = {};
  writeOperation(vector, machine);
  bool inlineConstant = false;
  const SourceWord source = encodeSource(scalar, 1, inlineConstant);
  // The second operand is the first again when there is one only.
  const int second = scalar.numSources() > 1 ? scalar.source(2).swizzle[kX] : scalar.source(1).swizzle[kW];
  // The first operand is taken from swizzle channel w and the second from x, as
  // kMathOperandChannel has it for unpacked math operations. One register field serves both, which
  // ReadsOneRegister has ensured.
  vorn::vertex::ScalarWord word{.type = source.type,
                                .registerNumber = source.registerNumber,
                                .firstSelect = SelectOf(scalar.source(1).swizzle[kW]),
                                .secondSelect = SelectOf(second),
                                .destinationRegister = static_cast<uint8_t>(reg),
                                .negateFirst = scalar.source(1).neg,
                                .negateSecond = scalar.source(scalar.numSources()).neg,
                                .destinationChannel = static_cast<uint8_t>(channel)};
  word.setOpcode(*math);
  // writeOperation has already encoded the vector half, so its word is decoded and extended.
  // `clampVector` stays the vector's own, and the third source word that is replaced held only a
  // repeat.
  auto op = vorn::vertex::Decode<vorn::vertex::OperationWord>(machine.operation);
  op.packed = true;
  op.clampMath = scalar.clamp;
  machine.operation = vorn::vertex::Encode(op);
  machine.sources[2] = vorn::vertex::Encode(word);

  // The instruction writes two registers, so an index loaded from either one is out of date.
  forgetAddressesIn(op);
  forgetAddressesIn(
      {.destinationType = vorn::vertex::DestinationType::SecondBank, .destinationRegister = static_cast<uint8_t>(reg)});
  // From here on encodeSource sends reads of this result to the second bank, so the entry is made
  // only after both halves have been encoded.
  secondBank_[&scalar] = reg;
  *free = lastRead;
  info_.secondBankRegisters = std::max<uint32_t>(info_.secondBankRegisters, static_cast<uint32_t>(reg + 1));
  ++count_;
  info_.instructionCount = static_cast<uint32_t>(count_);
  return true;
}

}  // namespace vek::sc
