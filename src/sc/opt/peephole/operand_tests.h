#pragma once

#include <optional>

#include "sc/ir/literals.h"

/// Small questions that the rewrites ask of operands.
namespace vek::sc {

/// The one float that source i reads wherever the instruction reads it, modifiers applied.
inline std::optional<float> ScalarFloat(const IRInst& inst, int i) {
  const std::optional<Literal> literal = GetSourceScalarLiteral(inst, i);
  if (!literal || literal->type != LiteralType::Float) return std::nullopt;
  return literal->asFloat();
}

/// Compared as floats, so that either zero is 0.0.
inline bool IsFloatLiteral(const IRInst& inst, int i, float value) {
  const std::optional<float> read = ScalarFloat(inst, i);
  return read && *read == value;
}

/// Both read the same components of one definition with the same modifiers, at the positions in `at`.
inline bool SameValue(const IROperand& a, const IROperand& b, ChannelSet at) {
  if (!a.def() || a.def() != b.def() || a.neg != b.neg || a.abs != b.abs) return false;
  for (int c : at) {
    if (a.swizzle[c] != b.swizzle[c]) return false;
  }
  return true;
}

/// A value that only one instruction reads, computed as its operation says: no clamp, shift or partial write.
inline bool IsPlainValue(const IRInst& def) {
  return def.hasSingleFreeUse() && !def.hasResultModifier() && !def.hasPrevValue() && !def.dest.mask.hasConstants();
}

/// What `reader` reads through source i when the value read is `def`'s source j: the swizzles composed, and the
/// modifiers of `def`'s operand.
inline IROperand ReadThrough(const IRInst& reader, int i, const IRInst& def, int j) {
  return def.source(j).swizzled(reader.source(i).swizzle);
}

/// The target has a machine operation for it.
bool AcceptsOpcode(const IRInst& inst, Op op);

}  // namespace vek::sc
