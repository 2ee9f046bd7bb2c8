#include <algorithm>
#include <bit>

#include "sc/ir/flow_graph.h"
#include "sc/opt/vn/value_number_record.h"
#include "sc/opt/vn/value_numbering.h"
#include "sc/targets/target_compiler.h"

// Clean-ups of an instruction's sources: before its rules run, each source reads every value it needs from one place;
// once they have run, moves read in place and lose a clamp that cannot change their value, and modifiers that cannot
// change a source's value go.
namespace vek::sc {
namespace {

bool BudgetLeft(const ValueNumberRecord& r) {
  return r.numbering().counters.valueRewrites < r.context().limits().valueRewrites;
}

/// What source i's definition holds in the component that the source reads at position c.
struct ReadValue {
  ValueNumber number = vn::kNone;
  RangeClasses classes;
};

ReadValue ReadAt(const ValueNumberRecord& r, int i, int c) {
  const IRInst& inst = r.instruction();
  const int component = inst.source(i).swizzle[c];
  if (component >= kChannels || !inst.sourceDef(i)) return {};
  const ValueNumberRecord& def = r.sourceRecord(i);
  return {def.result.number[component], def.result.classes[component]};
}

bool IsKnownNumber(ValueNumber number) {
  return number != vn::kNone && number != vn::kUnwritten && number != vn::kUnknown;
}

/// The sign that every component a source reads is known to have, before its modifiers; unknown when they differ.
SignClass SignOfRead(const ValueNumberRecord& r, int i) {
  const IRInst& inst = r.instruction();
  SignClass common = SignClass::Unknown;
  bool first = true;
  for (int c = 0; c < kChannels; ++c) {
    if (inst.source(i).swizzle[c] >= kChannels) continue;
    if (i <= inst.numSources() && !inst.sourceChannelUse(i, inst.dest.mask.computed()).has(c)) continue;
    const ReadValue read = ReadAt(r, i, c);
    SignClass sign = read.classes.sign;
    if (const auto value = r.constantValue(read.number)) {
      sign = SignClassOfConstant(*value, *inst.sourceDef(i), 0, inst.source(i).swizzle[c]);
    }
    if (first) {
      common = sign;
      first = false;
    } else if (sign != common) {
      return SignClass::Unknown;
    }
  }
  return common;
}

/// The files whose reads take part: those whose registers hold values that value numbering follows.
constexpr RegFile kCanonicalFiles[] = {
    RegFile::Temp,          RegFile::SecondTemp,     RegFile::FloatConst,    RegFile::BoolConst,
    RegFile::IntLiteral,    RegFile::BoolLiteral,    RegFile::PixelIndex,    RegFile::TexCoord,
    RegFile::PrimaryColor,  RegFile::SecondaryColor, RegFile::Fog,           RegFile::SpriteCoord,
    RegFile::Lod,           RegFile::PrimitiveCoord, RegFile::PrimitiveType, RegFile::Varying,
    RegFile::ScalarAddress, RegFile::LoopCounter,    RegFile::VertexByLoop,  RegFile::OutputByLoop,
    RegFile::Predicate,     RegFile::CallResource,
};

bool ReadsCanonicalFile(const IRInst& def) {
  return std::find(std::begin(kCanonicalFiles), std::end(kCanonicalFiles), def.dest.file) != std::end(kCanonicalFiles);
}

/// Whether the instruction's sources read through the simplest swizzles. Fetches and memory accesses keep theirs:
/// no target asks for theirs to change.
bool TakesCanonicalSwizzles(const IRInst& inst) {
  if (inst.isFetchOrMemoryOp()) return false;
  if (inst.isExport() || inst.is(Op::IR_CMP2)) return true;
  return inst.hasUnpinnedRegDest() && RegFileIsVariable(inst.dest.file) && !inst.is(Op::IR_UNDEFINED);
}

/// The channel of a definition that holds `number`: first among those it writes itself, then among those read.
int ChannelHolding(const ValueNumberRecord& def, ValueNumber number, ChannelSet read) {
  for (int k : def.writtenChannels()) {
    if (def.result.number[k] == number) return k;
  }
  for (int k : read) {
    if (def.result.number[k] == number) return k;
  }
  return Swizzle::kUnused;
}

/// The swizzle through which source i reads each of its values in one place; the old one when there is none.
Swizzle CanonicalSwizzle(const ValueNumberRecord& r, int i, ChannelSet flagged) {
  const IRInst& inst = r.instruction();
  const Swizzle old = inst.source(i).swizzle;
  const ValueNumberRecord& def = r.sourceRecord(i);
  std::array<ValueNumber, kChannels> read{};
  ChannelSet components;
  for (int c : flagged) {
    read[c] = def.result.number[old[c]];
    if (!IsKnownNumber(read[c])) return old;
    components.add(old[c]);
  }
  // One value read everywhere is read from one channel.
  const int first = *flagged.begin();
  bool single = true;
  for (int c : flagged) single &= read[c] == read[first];
  if (single) {
    const int k = ChannelHolding(def, read[first], components);
    if (k != Swizzle::kUnused)
      return inst.isScalarOp() ? Swizzle::replicate(k) : Swizzle::replicate(k).restricted(flagged);
  }
  // Otherwise a value read twice is read from the channel that reads it first.
  Swizzle canonical = old;
  for (int c : flagged) {
    for (int earlier : flagged) {
      if (earlier >= c) break;
      if (read[earlier] == read[c]) {
        canonical.set(c, old[earlier]);
        break;
      }
    }
  }
  return canonical;
}

/// Whether the instruction's constant sources may read a literal in place of what they read now.
bool RebindsConstantSources(const IRInst& inst) {
  return inst.hasUnpinnedRegDest() || inst.has(InstFlag::Pinned) || inst.is(Op::IR_CMP1D, Op::IR_CMP2);
}

/// The literal files hold constants that the compiler placed itself; their readers keep them.
bool MayRebindSourceOf(const ValueNumberRecord& r, const IRInst& def) {
  const TargetTraits& traits = r.graph().target().traits();
  if (def.dest.file == RegFile::FloatLiteral || def.dest.file == RegFile::IntLiteral) return false;
  if (r.instruction().has(InstFlag::Pinned) && !traits.rebindsSourcesOfPinnedDests) return false;
  // A constant register read for another holding the same values gains nothing.
  if (RegFileIsConstant(def.dest.file)) return false;
  return def.hasUnpinnedRegDest() || traits.rebindsSourcesOfFixedDefs;
}

/// Source i reads constants in every position that counts: it reads them from a literal instead, directly or negated,
/// so that what computed them may go.
bool RebindToLiteral(ValueNumberRecord& r, int i) {
  IRInst& inst = r.instruction();
  IRInst* def = inst.sourceDef(i);
  if (!def || !MayRebindSourceOf(r, *def)) return false;
  const ChannelSet flagged = inst.sourceChannelUse(i, inst.dest.mask.computed()) & inst.source(i).swizzle.positions();
  if (flagged.empty()) return false;
  const LiteralType type = inst.desc().has(OpFlag::Integer) ? LiteralType::Int : LiteralType::Float;
  LiteralVector values{};
  for (int c : flagged) {
    const auto value = r.constantValue(r.operandValue(i, c));
    if (!value) return false;
    values[c] = {type, *value};
  }
  TargetCompiler& target = r.graph().target();
  for (const bool negate : {false, true}) {
    if (negate && type != LiteralType::Float) break;
    LiteralVector wanted = values;
    if (negate) {
      for (int c : flagged) wanted[c].bits ^= 0x80000000u;
    }
    Swizzle swizzle = Swizzle::inPlace(flagged);
    IRInst* literal = target.findLiteral(r.graph(), wanted, swizzle);
    if (!literal || literal->dest.file == def->dest.file) continue;
    IROperand operand(literal, swizzle);
    operand.neg = negate;
    if (!target.canRebindSource(inst, i, operand) || !target.acceptSourceSwizzle(inst, i, swizzle)) continue;
    r.rebindSource(i, literal, swizzle, negate, false);
    for (int c : ~inst.writtenChannels()) r.foldedConstant[c] = nullptr;
    return true;
  }
  return false;
}

/// An export of 0.0 and 1.0 writes them through its mask, channel by channel up to the first other value; one that
/// then reads nothing reads a literal, so that what computed its value may go.
bool ExportConstantChannels(ValueNumberRecord& r) {
  IRInst& inst = r.instruction();
  if (!inst.isExport() || !r.graph().target().traits().exportsConstantChannels || !inst.sourceDef(1)) return false;
  const ChannelSet flagged = inst.sourceChannelUse(1, inst.dest.mask.computed()) & inst.source(1).swizzle.positions();
  bool changed = false, all = !flagged.empty();
  for (int c : flagged) {
    const auto value = r.constantValue(r.operandValue(1, c));
    const ChannelWrite write = value == 0u            ? ChannelWrite::Zero
                               : value == 0x3f800000u ? ChannelWrite::One
                                                      : ChannelWrite::Result;
    if (write == ChannelWrite::Result) {
      all = false;
      break;
    }
    inst.dest.mask.set(c, write);
    changed = true;
  }
  if (all) BindSourceToLiteral(inst, 1, Splat(Literal::ofFloat(0.0f)));
  return changed;
}

/// A source that reads +0 needs no absolute value, and no negation where signed zeros do not count.
bool DropModifiersOfZero(ValueNumberRecord& r, int i, bool strict) {
  IROperand& source = r.instruction().source(i);
  const ChannelSet flagged =
      r.instruction().sourceChannelUse(i, r.instruction().dest.mask.computed()) & source.swizzle.positions();
  if (flagged.empty() || (!source.abs && (!source.neg || strict))) return false;
  for (int c : flagged) {
    if (r.constantValue(ReadAt(r, i, c).number) != 0u) return false;
  }
  source.abs = false;
  if (!strict) source.neg = false;
  return true;
}

}  // namespace

bool ValueNumberRecord::canonicalizeSwizzles() {
  IRInst& inst = instruction();
  if (inst.isPhi() || !TakesCanonicalSwizzles(inst)) return false;
  bool changed = false;
  for (int i = 1; i <= std::min(inst.numSources(), inst.lastReadSource()); ++i) {
    IRInst* def = inst.sourceDef(i);
    if (!def || !ReadsCanonicalFile(*def)) continue;
    const ChannelSet flagged = inst.sourceChannelUse(i, inst.dest.mask.computed()) & inst.source(i).swizzle.positions();
    if (flagged.empty()) continue;
    const Swizzle canonical = CanonicalSwizzle(*this, i, flagged);
    if (canonical == inst.source(i).swizzle || !graph().target().acceptSourceSwizzle(inst, i, canonical)) continue;
    inst.source(i).swizzle = canonical;
    changed = true;
  }
  return changed;
}

bool ValueNumberRecord::simplifyMove() {
  IRInst& inst = instruction();
  if (!inst.isMove() || !inst.sourceDef(1) || !BudgetLeft(*this)) return false;
  const ChannelSet written = inst.writtenChannels();
  if (written.empty()) return false;
  IROperand& source = inst.source(1);
  bool changed = false;
  // A channel that holds what the component in its own place holds is read in place.
  const Swizzle inPlace = Swizzle::inPlace(written);
  if (source.swizzle.restricted(written) != inPlace) {
    const ValueNumberRecord& def = sourceRecord(1);
    bool same = true;
    for (int c : written) {
      const int component = source.swizzle[c];
      same &= component < kChannels && IsKnownNumber(def.result.number[c]) &&
              def.result.number[component] == def.result.number[c];
    }
    if (same) {
      source.swizzle = inPlace;
      changed = true;
    }
  }
  // A clamp of what is already within [0, 1] changes nothing; a clamp keeps -0 as it is, so it may go too.
  if (inst.clamp && inst.resultShift == 0 && !source.neg) {
    bool within = true;
    for (int c : written) within &= ReadAt(*this, 1, c).classes.magnitude == MagnitudeClass::UnitInterval;
    if (within) {
      inst.clamp = false;
      changed = true;
    }
  }
  if (changed) ++numbering().counters.valueRewrites;
  return changed;
}

bool ValueNumberRecord::cleanupConstantSources() {
  IRInst& inst = instruction();
  if (inst.isPhi() || !BudgetLeft(*this)) return false;
  const bool strict = context().isStrictFloat();
  bool changed = ExportConstantChannels(*this);
  for (int i = 1; i <= std::min(inst.numSources(), inst.lastReadSource()); ++i) {
    IROperand& source = inst.source(i);
    if (!source.abs || !source.def()) continue;
    switch (SignOfRead(*this, i)) {
      // |x| is x for what is not negative; where signed zeros count, only for what is positive.
      case SignClass::Zero:
      case SignClass::NotNegative:
        if (strict) break;
        [[fallthrough]];
      case SignClass::Positive:
        source.abs = false;
        changed = true;
        break;
      // -|x| is x for what is negative, and |x| is -x.
      case SignClass::Negative:
        source.abs = false;
        source.neg = !source.neg;
        changed = true;
        break;
      default: break;
    }
  }
  if (RebindsConstantSources(inst)) {
    for (int i = 1; i <= std::min(inst.numSources(), inst.lastReadSource()); ++i) {
      if (RebindToLiteral(*this, i)) {
        changed = true;
      } else if (inst.source(i).def()) {
        changed |= DropModifiersOfZero(*this, i, strict);
      }
    }
  }
  if (changed) ++numbering().counters.valueRewrites;
  return changed;
}

}  // namespace vek::sc
