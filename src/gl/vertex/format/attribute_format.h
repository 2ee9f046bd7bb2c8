/*
 * Describes how a vertex attribute is stored and carries a component type known at run time over
 * to a C++ type. GL enums become small indices, and one switch maps an index to a typed value. The
 * reverse lookup and the byte size both go through that switch, so they cannot disagree with it.
 */
#pragma once

#include <cstdint>
#include <type_traits>

#include "vek/gl.h"

namespace vek::gl {

/// The GL type less GL_BYTE.
enum class ComponentType : uint8_t {
  Byte,
  UnsignedByte,
  Short,
  UnsignedShort,
  Int,
  UnsignedInt,
  Float,
  Double = GL_DOUBLE - GL_BYTE,
  Half = GL_HALF_FLOAT_ARB - GL_BYTE,
};
// Half is 11, which makes this 12: the range includes the values 7 to 9, which name no type.
inline constexpr int kComponentTypeCount = static_cast<int>(ComponentType::Half) + 1;

/// A 16-bit float.
enum class Half : uint16_t {};

constexpr ComponentType ComponentTypeOf(GLenum type) { return static_cast<ComponentType>(type - GL_BYTE); }

/// Calls `visit` with a value of the type's C++ type.
template <class Visit>
constexpr decltype(auto) VisitComponentType(ComponentType type, Visit visit) {
  switch (type) {
    case ComponentType::Byte: return visit(GLbyte{});
    case ComponentType::UnsignedByte: return visit(GLubyte{});
    case ComponentType::Short: return visit(GLshort{});
    case ComponentType::UnsignedShort: return visit(GLushort{});
    case ComponentType::Int: return visit(GLint{});
    case ComponentType::UnsignedInt: return visit(GLuint{});
    case ComponentType::Double: return visit(GLdouble{});
    case ComponentType::Half: return visit(Half{});
    case ComponentType::Float: break;
  }
  return visit(GLfloat{});
}

// Searches upwards from Byte until the visitor yields T. The unnamed values 7 to 9 visit as
// GLfloat too, but Float is met first, at 6. A T that the visitor never yields does not compile.
template <class T>
inline constexpr ComponentType kComponentTypeOf = [] {
  auto type = ComponentType::Byte;
  while (!VisitComponentType(type, []<class U>(U) { return std::is_same_v<T, U>; }))
    type = static_cast<ComponentType>(static_cast<int>(type) + 1);
  return type;
}();

struct alignas(4) AttributeFormat {
  ComponentType type = ComponentType::Float;
  /// 0 for an attribute that is absent.
  uint8_t count = 0;
  /// Integers stand for [0, 1] or [-1, 1]. Never set for the other types.
  bool normalized = false;

  static constexpr AttributeFormat Floats(int count) { return {ComponentType::Float, static_cast<uint8_t>(count)}; }

  constexpr uint32_t size() const {
    return count * VisitComponentType(type, [](auto component) { return uint32_t{sizeof(component)}; });
  }
  constexpr bool operator==(const AttributeFormat&) const = default;
};

}  // namespace vek::gl
