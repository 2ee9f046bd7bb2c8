#pragma once

#include <optional>
#include <string>

#include "glsl/types/constant.h"
#include "il/operand.h"

namespace vek::glsl {

/// Which uniform sampler a value is, or in which uniform its samplers lie.
struct SamplerPath {
  std::string name;
  /// Of the sampler array that `name` is; 0 when it is none.
  int32_t arraySize = 0;
  int32_t element = 0;
};

/// Where a GLSL value of any type lies. Selecting a part of it writes no code.
struct Value {
  TType type;
  /// The first register. For a scalar or vector the swizzle gives its components, the last of which repeats.
  il::Source source = {};
  /// Set, in place of `source`, for a constant.
  const ConstUnion* constants = nullptr;
  /// A float that is added to the register's number when the shader runs.
  std::optional<il::Source> offset = {};
  SamplerPath sampler = {};

  static Value at(const TType& type, const il::Register& reg);

  /// A scalar or a vector, which one instruction can read or write.
  bool isLeaf() const { return IsValueType(type.basic) && !type.array && !type.isMatrix(); }
  /// Elements, fields, columns or components, whichever the type has outermost.
  int memberCount() const;
  Value member(int index) const;
};

/// `size` components from `first` on.
il::Swizzle ConsecutiveComponents(int size, int first = 0);

/// Calls `visit` with the corresponding scalars and vectors of values of one type.
template <class Visit, class... Others>
void ForEachLeaf(Visit&& visit, const Value& value, const Others&... others) {
  if (value.isLeaf()) return visit(value, others...);
  if (value.type.registerCount() == 0) return;
  for (int i = 0; i < value.memberCount(); ++i) ForEachLeaf(visit, value.member(i), others.member(i)...);
}

}  // namespace vek::glsl
