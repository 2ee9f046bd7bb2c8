/*
 * Converts ALU instructions to and from two-word form, and reads the group that issues together
 * from a run of words. One field list per word form serves both packing and unpacking, so a change
 * to it affects both. The three-source opcode and output modifier share bits, so they are handled
 * outside the lists. `ReadAluGroup` unpacks each instruction, gives it a slot, then takes the
 * literals that follow the last one.
 */
#include "hw/chip/isa/alu_word.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>

namespace vek::yolt {
namespace {

constexpr AluOp AluOpFromCode(unsigned code, bool threeSources) {
  return static_cast<AluOp>(code + (threeSources ? kThreeSourceOp : 0));
}

/// A three-source opcode field holds a multiply's output modifier in its low two bits.
std::pair<AluOp, OutputModifier> ThreeSourceOpOf(unsigned field) {
  // Clearing the low two bits gives the first opcode of a possible run of four. If that row takes
  // a modifier, field 18 is opcode 16 with modifier 2, `Times4`; otherwise all five bits are the
  // opcode.
  const AluOp scaled = AluOpFromCode(field & ~3u, true);
  const AluOpInfo* info = Lookup(scaled);
  if (!info || info->has(OpFlag::FixedScale)) return {AluOpFromCode(field, true), OutputModifier::None};
  return {scaled, static_cast<OutputModifier>(field & 3u)};
}

using ThreeSourceOpcode = BitField<13, 5>;
/// No two-source opcode reaches these bits, and every three-source opcode does.
using ThreeSourceMark = BitField<15, 3>;

constexpr void SourceFields(auto& source, auto& field, unsigned word, unsigned first) {
  field(source.select, word, first, 9);
  field(source.relative, word, first + 9, 1);
  field(source.channel, word, first + 10, 2);
  field(source.negate, word, first + 12, 1);
}

constexpr void CommonFields(auto& i, auto& field) {
  SourceFields(i.sources[0], field, 0, 0);
  SourceFields(i.sources[1], field, 0, 13);
  field(i.indexMode, 0, 26, 3);
  field(i.predicate, 0, 29, 2);
  field(i.last, 0, 31, 1);
  field(i.bankSwizzle, 1, 18, 3);
  field(i.destRegister, 1, 21, 7);
  field(i.destRelative, 1, 28, 1);
  field(i.destChannel, 1, 29, 2);
  field(i.clamp, 1, 31, 1);
}

template <AluLayout Layout>
struct TwoSourceForm : AluInstruction {
  static constexpr size_t kWords = 2;
  static constexpr unsigned kModifierBit = Layout == AluLayout::Wide ? 6 : 5;
  static constexpr void fields(auto& i, auto field) {
    CommonFields(i, field);
    field(i.sources[0].absolute, 1, 0, 1);
    field(i.sources[1].absolute, 1, 1, 1);
    field(i.updateExecuteMask, 1, 2, 1);
    field(i.updatePredicate, 1, 3, 1);
    field(i.write, 1, 4, 1);
    field(i.outputModifier, 1, kModifierBit, 2);
    // The opcode ends at bit 17 in both layouts: 10 bits from bit 8 when wide, 11 bits from bit 7
    // when narrow.
    field(i.op, 1, kModifierBit + 2, 16 - kModifierBit);
  }
};

struct ThreeSourceForm : AluInstruction {
  static constexpr size_t kWords = 2;
  static constexpr void fields(auto& i, auto field) {
    CommonFields(i, field);
    SourceFields(i.sources[2], field, 1, 0);
  }
};

}  // namespace

Words<2> PackAlu(const AluInstruction& instruction, AluLayout layout) {
  if (!HasThreeSources(instruction.op)) {
    return layout == AluLayout::Wide ? Pack(TwoSourceForm<AluLayout::Wide>{instruction})
                                     : Pack(TwoSourceForm<AluLayout::Narrow>{instruction});
  }
  Words<2> words = Pack(ThreeSourceForm{instruction});
  // The sum works because a multiply's opcode has its low two bits clear. With a fixed-scale
  // operation the modifier must be `None`, or the sum names another opcode.
  ThreeSourceOpcode::set(words[1], ToUnderlying(instruction.op) + ToUnderlying(instruction.outputModifier));
  return words;
}

AluInstruction UnpackAlu(const Words<2>& words, AluLayout layout) {
  if (ThreeSourceMark::get(words[1]) == 0) {
    if (layout == AluLayout::Wide) return Unpack<TwoSourceForm<AluLayout::Wide>>(words);
    return Unpack<TwoSourceForm<AluLayout::Narrow>>(words);
  }
  AluInstruction instruction = Unpack<ThreeSourceForm>(words);
  std::tie(instruction.op, instruction.outputModifier) = ThreeSourceOpOf(ThreeSourceOpcode::get(words[1]));
  // This form has no write bit to unpack.
  instruction.write = true;
  return instruction;
}

std::optional<AluGroup> ReadAluGroup(std::span<const uint32_t> words, AluLayout layout) {
  AluGroup group;
  unsigned firstFreeSlot = 0;
  unsigned literalCount = 0;
  for (bool last = false; !last; ++group.units) {
    if (firstFreeSlot == kSlotCount || words.size() < 2 * group.units + 2) return std::nullopt;
    const AluInstruction instruction = UnpackAlu({words[2 * group.units], words[2 * group.units + 1]}, layout);
    const AluOpInfo* info = Lookup(instruction.op);
    if (!info) return std::nullopt;

    // A channel below the first free slot can only mean the scalar slot: writes to x, z, y take
    // slots 0, 2 and 4. After slot 4, one more instruction fails the group.
    const bool scalar = ScalarOnly(*info, layout) || instruction.destChannel < firstFreeSlot;
    const unsigned slot = scalar ? kScalarSlot : instruction.destChannel;
    group.slots[slot] = instruction;
    firstFreeSlot = slot + 1;
    // Unused sources are skipped, as a literal select left in one would lengthen the group.
    for (const AluSource& source : std::span(instruction.sources).first(info->sourceCount)) {
      if (source.select == select::kLiteral) literalCount = std::max(literalCount, source.channel + 1u);
    }
    last = instruction.last;
  }

  // Literals come in pairs: reading channel z needs 3 words, so 4 are taken and `units` grows by
  // 2.
  const unsigned literalWords = AlignUp(literalCount, 2);
  if (words.size() < 2 * group.units + literalWords) return std::nullopt;
  std::copy_n(words.begin() + 2 * group.units, literalWords, group.literals.begin());
  group.units += literalWords / 2;
  return group;
}

}  // namespace vek::yolt
