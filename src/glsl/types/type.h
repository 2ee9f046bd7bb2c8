#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "glsl/common/info_sink.h"

namespace vek::glsl {

enum class BasicType : uint8_t {
  Void,
  Float,
  Int,
  Uint,
  Bool,
  Sampler1D,
  Sampler2D,
  Sampler3D,
  SamplerChromaKey,
  SamplerCube,
  Sampler1DShadow,
  Sampler2DShadow,
  Sampler2DRect,
  Sampler2DRectShadow,
  SamplerMultisample,
  SamplerVertex,
  IntSamplerVertex,
  UintSamplerVertex,
  IntSamplerBuffer,
  UintSamplerBuffer,
  SamplerBuffer,
  Buffer,
  Structure,
};

/// Float, int, unsigned int and bool: what expressions compute with.
constexpr bool IsValueType(BasicType type) { return type >= BasicType::Float && type <= BasicType::Bool; }
constexpr bool IsIntegerType(BasicType type) { return type == BasicType::Int || type == BasicType::Uint; }
constexpr bool IsSamplerType(BasicType type) { return type >= BasicType::Sampler1D && type <= BasicType::Buffer; }
constexpr bool IsVertexSamplerType(BasicType type) {
  return type >= BasicType::SamplerVertex && type <= BasicType::UintSamplerVertex;
}

enum class Qualifier : uint8_t {
  Temporary,
  Global,
  /// Among the nodes of a tree, exactly the constants have this.
  Const,
  Attribute,
  VaryingIn,
  VaryingOut,
  Uniform,
  In,
  Out,
  InOut,
  ConstIn,
  // One built-in variable each.
  VertexId,
  VertexIndex,
  BarycentricCoord,
  Position,
  PointSize,
  ClipVertex,
  FrontFacing,
  FragCoord,
  PrimitiveId,
  FragColor,
  FragDepth,
  FragData,
};

constexpr bool IsVarying(Qualifier qualifier) {
  return qualifier == Qualifier::VaryingIn || qualifier == Qualifier::VaryingOut;
}
constexpr bool IsOutputParameter(Qualifier qualifier) {
  return qualifier == Qualifier::Out || qualifier == Qualifier::InOut;
}

enum class Interpolation : uint8_t { None, Flat, Smooth, Centroid, NoPerspective };

struct Structure;

struct TType {
  BasicType basic = BasicType::Void;
  /// The components of a vector, or the rows of a matrix.
  uint8_t size = 1;
  uint8_t columns = 1;
  Qualifier qualifier = Qualifier::Temporary;
  Interpolation interpolation = Interpolation::None;
  bool invariant = false;
  /// Double precision; only floats have it, and of those only the ones that no interface of the stage passes.
  bool highp = false;
  bool array = false;
  /// 0 while an array has no size. In a finished tree it has the size that its constant indices need.
  int32_t arraySize = 0;
  const Structure* structure = nullptr;

  bool isMatrix() const { return columns > 1; }
  bool isVector() const { return size > 1 && columns == 1; }
  bool isScalar() const { return size == 1 && !array && IsValueType(basic); }
  bool isUnsizedArray() const { return array && arraySize == 0; }

  /// Of one element, when this is an array.
  size_t componentCount() const;
  size_t objectSize() const { return componentCount() * (array ? arraySize : 1); }
  /// A matrix takes a register for each column, an array whole registers for each element, and a sampler none.
  int32_t registerCount() const;
  bool holdsSamplers() const;

  /// The type of a value computed from this one: the same shape and precision, without qualifiers.
  TType temporary() const { return {basic, size, columns, {}, {}, false, highp, array, arraySize, structure}; }
  TType with(Qualifier newQualifier) const;
  TType withShape(int newSize, int newColumns = 1) const;
  TType arrayOf(int32_t count) const;
  TType element() const;

  /// Qualifiers and precision do not count. Structures are equal only to themselves.
  bool operator==(const TType& other) const {
    return sameElements(other) && array == other.array && arraySize == other.arraySize;
  }
  bool sameElements(const TType& other) const {
    return basic == other.basic && size == other.size && columns == other.columns && structure == other.structure;
  }

  /// As it appears in a function's mangled name. Equal codes mean that two shaders declared the same type.
  std::string mangledCode() const;
  /// As messages describe it: "const 3-component vector of float".
  std::string completeText() const;
};

/// Where a value starts among four-component registers.
struct RegisterPlace {
  int32_t reg = 0;
  uint8_t component = 0;
};

/// Hands out registers in order. Scalars fill the room that earlier scalars and short vectors have left.
class RegisterPacker {
 public:
  RegisterPlace place(const TType& type);
  /// Whole registers that nothing else shares.
  RegisterPlace reserve(int32_t count) { return {std::exchange(count_, count_ + count)}; }
  int32_t count() const { return count_; }

 private:
  std::vector<RegisterPlace> gaps_;
  int32_t count_ = 0;
};

struct Field {
  std::string_view name;
  TType type;
  // Set by `MakeStructureType`.
  RegisterPlace place = {};
  size_t firstComponent = 0;
};

struct Structure {
  std::string_view name;
  std::span<const Field> fields;
  size_t componentCount = 0;
  /// 1 when no field is itself a structure.
  int nesting = 1;
  std::string_view mangledCode;
  int32_t registerCount = 0;
  bool holdsSamplers = false;
};

class PoolAllocator;

/// Copies `fields` into the pool.
TType MakeStructureType(PoolAllocator& pool, std::string_view name, std::span<const Field> fields);

/// The type that a keyword such as "mat2x3" names.
std::optional<TType> FindTypeKeyword(std::string_view word);

std::string_view BasicTypeText(BasicType type);
std::string_view QualifierText(Qualifier qualifier);
std::string_view InterpolationText(Interpolation interpolation);

}  // namespace vek::glsl
