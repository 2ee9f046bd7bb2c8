/*
 * Checks the commands that describe, enable and lock the client arrays, and records a GL error
 * before any state changes when an argument is bad. RulesOf and Check hold the format rules, which
 * the pointer commands share with ArrayFormatAccepted. Accepted values go on to SetArrayPointer
 * and SetClientArrayEnabled, while the lock and the active unit are written straight into
 * context.arrays. Texture coordinates are checked as TexCoord0, and forClientUnit then picks the
 * array of the client's active unit.
 */
#include "gl/vertex/arrays/pointer_commands.h"

#include <initializer_list>
#include <optional>

#include "gl/driver_context.h"
#include "gl/state/gl_error.h"

namespace vek::gl {
namespace {

// One bit for each type, counted from GL_BYTE: GL_FLOAT is 0x1406 and GL_BYTE 0x1400, so it sets
// bit 6. The distance must stay below 32, so a type from the application has to be checked first.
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
  // The greatest size is 4 for every array and stands in Check.
  GLint leastSize;
  uint32_t types;
  // Holds for the conventional arrays; a generic array takes the flag its caller gives.
  bool normalized;
};

ArrayRules RulesOf(context::Attribute array) {
  switch (array) {
    case context::Attribute::Position: return {2, kCoordinateTypes, false};
    case context::Attribute::Normal: return {3, kCoordinateTypes | TypeMask({GL_BYTE}), true};
    case context::Attribute::Color:
    case context::Attribute::SecondaryColor: return {3, kAllTypes, true};
    case context::Attribute::TexCoord0: return {1, kCoordinateTypes, false};
    case context::Attribute::FogCoord: return {1, kFloatTypes, false};
    case context::Attribute::ColorIndex:
      return {1, TypeMask({GL_UNSIGNED_BYTE, GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE}), false};
    // Edge flags and generic arrays end here. A texture unit above 0 would too, so callers pass
    // TexCoord0 for all units.
    default: return {1, kAllTypes, false};
  }
}

context::GlResult Check(const ArrayRules& rules, GLint size, GLenum type, GLsizei stride) {
  if (size < rules.leastSize || size > 4 || stride < 0) return context::GlResult::InvalidValue;
  // The subtraction is unsigned, so a type below GL_BYTE wraps to a huge number and fails the
  // first test, which also guards the shift in TypeMask. A bad size or stride is reported ahead of
  // a bad type.
  return type - GL_BYTE < kComponentTypeCount && (rules.types & TypeMask({type})) ? context::GlResult::Ok
                                                                                  : context::GlResult::InvalidEnum;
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

bool ArrayFormatAccepted(context::Attribute array, GLint size, GLenum type, GLsizei stride) {
  return Check(RulesOf(array), size, type, stride) == context::GlResult::Ok;
}

std::optional<context::Attribute> ClientStateArray(GLenum array) {
  switch (array) {
    case GL_VERTEX_ARRAY: return context::Attribute::Position;
    case GL_NORMAL_ARRAY: return context::Attribute::Normal;
    case GL_COLOR_ARRAY: return context::Attribute::Color;
    case GL_TEXTURE_COORD_ARRAY: return context::Attribute::TexCoord0;
    case GL_SECONDARY_COLOR_ARRAY: return context::Attribute::SecondaryColor;
    case GL_FOG_COORDINATE_ARRAY: return context::Attribute::FogCoord;
    case GL_EDGE_FLAG_ARRAY: return context::Attribute::EdgeFlag;
    case GL_INDEX_ARRAY: return context::Attribute::ColorIndex;
    default: return std::nullopt;
  }
}

void ArrayPointerCore(DriverContext& context, context::Attribute array, GLint size, GLenum type, GLsizei stride,
                      const void* pointer, const GLsizei* count) {
  // The rules must be read before forClientUnit: with unit 3 active the array becomes TexCoord0 +
  // 3, which RulesOf would send to its default case, where byte types pass.
  const ArrayRules rules = RulesOf(array);
  const context::GlResult result =
      count && *count < 0 ? context::GlResult::InvalidValue : Check(rules, size, type, stride);
  if (result != context::GlResult::Ok) return RecordGLError(context, result);
  array = context.arrays.forClientUnit(array);
  // A command without a count leaves the stored one as it was.
  if (count) context.arrays[array].count = *count;
  SetArrayPointer(context, array, size, type, rules.normalized, stride, pointer);
}

void VertexAttribPointerCore(DriverContext& context, GLuint index, GLint size, GLenum type, GLboolean normalized,
                             GLsizei stride, const void* pointer) {
  if (index >= context::kGenericAttributeCount) return RecordGLError(context, GL_INVALID_VALUE);
  const context::GlResult result = Check(RulesOf(context::Attribute::Generic0), size, type, stride);
  if (result != context::GlResult::Ok) return RecordGLError(context, result);
  SetArrayPointer(context, context::GenericAttribute(index), size, type, normalized != GL_FALSE, stride, pointer);
}

void InterleavedArraysCore(DriverContext& context, GLenum format, GLsizei stride, const void* pointer) {
  if (stride < 0) return RecordGLError(context, GL_INVALID_VALUE);
  // A format below GL_V2F wraps to a huge number and is refused here too.
  if (format - GL_V2F >= std::size(kInterleavedFormats)) return RecordGLError(context, GL_INVALID_ENUM);
  const InterleavedFormat& row = kInterleavedFormats[format - GL_V2F];
  // These stay in the order of the record, since the loop below steps the address from one field
  // to the next.
  const struct {
    context::Attribute array;
    uint8_t size;
    GLenum type = GL_FLOAT;

    uint32_t bytes() const { return AttributeFormat{ComponentTypeOf(type), size}.size(); }
  } fields[] = {{context::Attribute::TexCoord0, row.texCoord},
                {context::Attribute::Color, row.color, row.packedColor ? GLenum{GL_UNSIGNED_BYTE} : GL_FLOAT},
                {context::Attribute::Normal, row.normal},
                {context::Attribute::Position, row.position}};

  // Zero asks for packed records, but passed on it would mean that each array is packed by itself.
  // GL_T2F_C4UB_V3F gives 8 + 4 + 12 = 24 bytes, with the colour at 8 and the position at 12.
  if (stride == 0)
    for (const auto& field : fields) stride += static_cast<GLsizei>(field.bytes());
  // The pointer may be an offset from null.
  auto address = reinterpret_cast<uintptr_t>(pointer);
  for (const auto& field : fields) {
    // An array that the format lacks is switched off, not left as it was. Of the texture units,
    // only the active one is touched.
    SetClientArrayEnabled(context, context.arrays.forClientUnit(field.array), field.size != 0);
    if (field.size != 0)
      ArrayPointerCore(context, field.array, field.size, field.type, stride, reinterpret_cast<const void*>(address));
    address += field.bytes();
  }
  // No interleaved format holds these arrays, so they are switched off as well.
  for (const context::Attribute array : {context::Attribute::SecondaryColor, context::Attribute::FogCoord,
                                         context::Attribute::EdgeFlag, context::Attribute::ColorIndex})
    SetClientArrayEnabled(context, array, false);
}

void SetClientStateCore(DriverContext& context, GLenum array, bool enabled) {
  const std::optional<context::Attribute> attribute = ClientStateArray(array);
  if (!attribute) return RecordGLError(context, GL_INVALID_ENUM);
  SetClientArrayEnabled(context, context.arrays.forClientUnit(*attribute), enabled);
}

void SetVertexAttribArrayCore(DriverContext& context, GLuint index, bool enabled) {
  if (index >= context::kGenericAttributeCount) return RecordGLError(context, GL_INVALID_VALUE);
  SetClientArrayEnabled(context, context::GenericAttribute(index), enabled);
}

void ClientActiveTextureCore(DriverContext& context, GLenum texture) {
  if (texture - GL_TEXTURE0 >= context::kTexCoordAttributeCount) return RecordGLError(context, GL_INVALID_ENUM);
  // GL_TEXTURE2 stores 2. No array changes, only the unit that later commands mean.
  context.arrays.clientActiveUnit = static_cast<int>(texture - GL_TEXTURE0);
}

void LockArraysCore(DriverContext& context, GLint first, GLsizei count) {
  ClientArrayBlock& arrays = context.arrays;
  if (first < 0 || count <= 0) return RecordGLError(context, GL_INVALID_VALUE);
  if (arrays.locked) return RecordGLError(context, GL_INVALID_OPERATION);
  arrays.locked = true;
  arrays.lockFirst = first;
  arrays.lockCount = count;
  // UnlockArraysCore leaves the copy in place, so a new lock must drop it here to start without
  // data from an earlier one.
  arrays.plan.lockedCopy.reset();
}

void UnlockArraysCore(DriverContext& context) {
  if (!context.arrays.locked) return RecordGLError(context, GL_INVALID_OPERATION);
  context.arrays.locked = false;
}

}  // namespace vek::gl
