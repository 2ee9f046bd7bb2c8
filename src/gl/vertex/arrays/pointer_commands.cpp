#include "gl/vertex/arrays/pointer_commands.h"

#include <initializer_list>
#include <optional>

#include "gl/driver_context.h"
#include "gl/state/gl_error.h"

namespace vek {
namespace {

constexpr uint32_t TypeMask(std::initializer_list<GLenum> types) {
  uint32_t mask = 0;
  for (const GLenum type : types) mask |= 1u << (type - GL_BYTE);
  return mask;
}

constexpr uint32_t kFloatTypes = TypeMask({GL_FLOAT, GL_DOUBLE, GL_HALF_FLOAT_ARB});
constexpr uint32_t kCoordinateTypes = kFloatTypes | TypeMask({GL_SHORT, GL_INT});
constexpr uint32_t kAllTypes =
    kCoordinateTypes | TypeMask({GL_BYTE, GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT});

struct ArrayRules {
  GLint leastSize;
  uint32_t types;
  bool normalized;
};

ArrayRules RulesOf(Attribute array) {
  switch (array) {
    case Attribute::Position: return {2, kCoordinateTypes, false};
    case Attribute::Normal: return {3, kCoordinateTypes | TypeMask({GL_BYTE}), true};
    case Attribute::Color:
    case Attribute::SecondaryColor: return {3, kAllTypes, true};
    case Attribute::TexCoord0: return {1, kCoordinateTypes, false};
    case Attribute::FogCoord: return {1, kFloatTypes, false};
    case Attribute::ColorIndex: return {1, TypeMask({GL_UNSIGNED_BYTE, GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE}), false};
    default: return {1, kAllTypes, false};
  }
}

GlResult Check(const ArrayRules& rules, GLint size, GLenum type, GLsizei stride) {
  if (size < rules.leastSize || size > 4 || stride < 0) return GlResult::InvalidValue;
  return type - GL_BYTE < kComponentTypeCount && (rules.types & TypeMask({type})) ? GlResult::Ok
                                                                                  : GlResult::InvalidEnum;
}

/// Component counts, in the order of the record. All are floats but a packed colour.
struct InterleavedFormat {
  uint8_t texCoord, color, normal, position;
  bool packedColor = false;
};

/// From GL_V2F on.
constexpr InterleavedFormat kInterleavedFormats[] = {
    {0, 0, 0, 2}, {0, 0, 0, 3}, {0, 4, 0, 2, true}, {0, 4, 0, 3, true}, {0, 3, 0, 3}, {0, 0, 3, 3}, {0, 4, 3, 3},
    {2, 0, 0, 3}, {4, 0, 0, 4}, {2, 4, 0, 3, true}, {2, 3, 0, 3},       {2, 0, 3, 3}, {2, 4, 3, 3}, {4, 4, 3, 4},
};

}  // namespace

bool ArrayFormatAccepted(Attribute array, GLint size, GLenum type, GLsizei stride) {
  return Check(RulesOf(array), size, type, stride) == GlResult::Ok;
}

std::optional<Attribute> ClientStateArray(GLenum array) {
  switch (array) {
    case GL_VERTEX_ARRAY: return Attribute::Position;
    case GL_NORMAL_ARRAY: return Attribute::Normal;
    case GL_COLOR_ARRAY: return Attribute::Color;
    case GL_TEXTURE_COORD_ARRAY: return Attribute::TexCoord0;
    case GL_SECONDARY_COLOR_ARRAY: return Attribute::SecondaryColor;
    case GL_FOG_COORDINATE_ARRAY: return Attribute::FogCoord;
    case GL_EDGE_FLAG_ARRAY: return Attribute::EdgeFlag;
    case GL_INDEX_ARRAY: return Attribute::ColorIndex;
    default: return std::nullopt;
  }
}

void ArrayPointerCore(DriverContext& context, Attribute array, GLint size, GLenum type, GLsizei stride,
                      const void* pointer, const GLsizei* count) {
  const ArrayRules rules = RulesOf(array);
  const GlResult result = count && *count < 0 ? GlResult::InvalidValue : Check(rules, size, type, stride);
  if (result != GlResult::Ok) return RecordGLError(context, result);
  array = context.arrays.forClientUnit(array);
  if (count) context.arrays[array].count = *count;
  SetArrayPointer(context, array, size, type, rules.normalized, stride, pointer);
}

void VertexAttribPointerCore(DriverContext& context, GLuint index, GLint size, GLenum type, GLboolean normalized,
                             GLsizei stride, const void* pointer) {
  if (index >= kGenericAttributeCount) return RecordGLError(context, GL_INVALID_VALUE);
  const GlResult result = Check(RulesOf(Attribute::Generic0), size, type, stride);
  if (result != GlResult::Ok) return RecordGLError(context, result);
  SetArrayPointer(context, GenericAttribute(index), size, type, normalized != GL_FALSE, stride, pointer);
}

void InterleavedArraysCore(DriverContext& context, GLenum format, GLsizei stride, const void* pointer) {
  if (stride < 0) return RecordGLError(context, GL_INVALID_VALUE);
  if (format - GL_V2F >= std::size(kInterleavedFormats)) return RecordGLError(context, GL_INVALID_ENUM);
  const InterleavedFormat& row = kInterleavedFormats[format - GL_V2F];
  const struct {
    Attribute array;
    uint8_t size;
    GLenum type = GL_FLOAT;

    uint32_t bytes() const { return AttributeFormat{ComponentTypeOf(type), size}.size(); }
  } fields[] = {{Attribute::TexCoord0, row.texCoord},
                {Attribute::Color, row.color, row.packedColor ? GLenum{GL_UNSIGNED_BYTE} : GL_FLOAT},
                {Attribute::Normal, row.normal},
                {Attribute::Position, row.position}};

  if (stride == 0)
    for (const auto& field : fields) stride += static_cast<GLsizei>(field.bytes());
  // The pointer may be an offset from null.
  auto address = reinterpret_cast<uintptr_t>(pointer);
  for (const auto& field : fields) {
    SetClientArrayEnabled(context, context.arrays.forClientUnit(field.array), field.size != 0);
    if (field.size != 0)
      ArrayPointerCore(context, field.array, field.size, field.type, stride, reinterpret_cast<const void*>(address));
    address += field.bytes();
  }
  for (const Attribute array :
       {Attribute::SecondaryColor, Attribute::FogCoord, Attribute::EdgeFlag, Attribute::ColorIndex})
    SetClientArrayEnabled(context, array, false);
}

void SetClientStateCore(DriverContext& context, GLenum array, bool enabled) {
  const std::optional<Attribute> attribute = ClientStateArray(array);
  if (!attribute) return RecordGLError(context, GL_INVALID_ENUM);
  SetClientArrayEnabled(context, context.arrays.forClientUnit(*attribute), enabled);
}

void SetVertexAttribArrayCore(DriverContext& context, GLuint index, bool enabled) {
  if (index >= kGenericAttributeCount) return RecordGLError(context, GL_INVALID_VALUE);
  SetClientArrayEnabled(context, GenericAttribute(index), enabled);
}

void ClientActiveTextureCore(DriverContext& context, GLenum texture) {
  if (texture - GL_TEXTURE0 >= kTexCoordAttributeCount) return RecordGLError(context, GL_INVALID_ENUM);
  context.arrays.clientActiveUnit = static_cast<int>(texture - GL_TEXTURE0);
}

void LockArraysCore(DriverContext& context, GLint first, GLsizei count) {
  ClientArrayBlock& arrays = context.arrays;
  if (first < 0 || count <= 0) return RecordGLError(context, GL_INVALID_VALUE);
  if (arrays.locked) return RecordGLError(context, GL_INVALID_OPERATION);
  arrays.locked = true;
  arrays.lockFirst = first;
  arrays.lockCount = count;
  arrays.plan.lockedCopy.reset();
}

void UnlockArraysCore(DriverContext& context) {
  if (!context.arrays.locked) return RecordGLError(context, GL_INVALID_OPERATION);
  context.arrays.locked = false;
}

}  // namespace vek
