#include <bit>

#include "sc/ir/flow_graph.h"
#include "sc/opt/vn/value_number_record.h"
#include "sc/opt/vn/value_numbering.h"

// Clean-ups of an instruction's sources once its rules have run: moves read in place and lose a clamp that cannot
// change their value, and modifiers that cannot change a source's value go.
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

}  // namespace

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
  bool changed = false;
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
  if (changed) ++numbering().counters.valueRewrites;
  return changed;
}

}  // namespace vek::sc
