/*
 * Computes where the parts of a value lie, without writing code. `member` peels off the outermost
 * layer of the type and moves the register, the swizzle and the constant pointer along together;
 * `ForEachLeaf` repeats this down to scalars and vectors.
 */
#include "glsl/codegen/value.h"

namespace vek::glsl {
namespace {

Value Part(const Value& whole, const TType& type, RegisterPlace place, size_t firstComponent) {
  Value part = whole;
  part.type = type;
  part.source.reg.number += place.reg;
  part.source.swizzle = ConsecutiveComponents(type.size, place.component);
  if (part.constants) part.constants += firstComponent;
  return part;
}

}  // namespace

// Size 2 from component 1 gives 1, 2, 2, 2. `size` must be at least 1.
il::Swizzle ConsecutiveComponents(int size, int first) {
  il::Swizzle swizzle;
  for (int c = 0; c < 4; ++c) swizzle[c] = static_cast<il::Select>(first + std::min(c, size - 1));
  return swizzle;
}

Value Value::at(const TType& type, const il::Register& reg) {
  Value value{type, reg};
  value.source.swizzle = ConsecutiveComponents(type.size);
  return value;
}

int Value::memberCount() const {
  if (type.array) return type.arraySize;
  if (type.structure) return static_cast<int>(type.structure->fields.size());
  return type.isMatrix() ? type.columns : type.size;
}

Value Value::member(int index) const {
  if (type.array) {
    const TType element = type.element();
    // Registers and constants advance by different strides: an element may fill its registers only
    // partly, while constants are packed.
    Value part = Part(*this, element, {index * element.registerCount()}, index * element.componentCount());
    if (IsSamplerType(type.basic)) {
      part.sampler = {sampler.name, type.arraySize, index};
    } else if (type.holdsSamplers()) {
      part.sampler.name += Concat("[", std::to_string(index), "]");
    }
    return part;
  }
  if (type.structure) {
    const Field& field = type.structure->fields[index];
    Value part = Part(*this, field.type, field.place, field.firstComponent);
    part.sampler.name = field.type.holdsSamplers() ? Concat(sampler.name, ".", field.name) : "";
    return part;
  }
  if (type.isMatrix()) {
    const TType column = type.withShape(type.size);
    return Part(*this, column, {index * column.registerCount()}, index * type.size);
  }

  // The component is picked through the value's own swizzle, because a vector may already be a
  // reordered selection. The consecutive swizzle that `Part` sets would ignore that order.
  Value component = Part(*this, type.withShape(1), {}, index);
  component.source = source.broadcast(index);
  return component;
}

}  // namespace vek::glsl
