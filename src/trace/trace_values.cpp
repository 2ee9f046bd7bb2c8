/*
 * Turns one GL call into a line of text: the command's name, its arguments and, unless it is void,
 * its result. FormatCall first settles how many array elements this command shows, then sends each
 * argument either to FormatArray or, with its type corrected for a few commands, to Format. Both
 * read the values through untyped pointers and take names of enums and mask bits from the registry
 * passed in. Nothing is kept between calls.
 */
#include "trace/trace_values.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "trace/enum_names.h"

namespace vek::trace {

using context::Slot;

namespace {

/// The attribute bits of OpenGL 1.1 together.
constexpr GLbitfield kClassicAttribBits = 0xFFFFF;

/// The application's arrays need not be aligned.
template <class T>
T Element(const void* array, size_t index) {
  // `index` counts elements, not bytes: for a GLfloat, index 3 copies bytes 12 to 15.
  T value;
  std::memcpy(&value, static_cast<const char*>(array) + index * sizeof(T), sizeof(T));
  return value;
}

// `format` must suit T as a variadic argument, since nothing checks the pair. Text beyond 31
// characters is cut, still terminated.
template <class T>
std::string Printed(const char* format, T value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Only the exact classic value gets the collective name; a mask with further bits, such as
// 0xFFFFFFFF, is spelled out bit by bit.
std::string FormatMask(const TraceEnumRegistry& names, GLbitfield mask) {
  if (mask == kClassicAttribBits) return "GL_ALL_ATTRIB_BITS";
  if (mask == 0) return "0x0";
  std::string text;
  // The loop ends when the shift pushes the top bit out and leaves 0.
  for (GLbitfield bit = 1; bit != 0; bit <<= 1) {
    if (!(mask & bit)) continue;
    // A set bit below this one means a name is already written. For 0x4100, bit 0x100 finds
    // nothing lower and gets no separator, while bit 0x4000 finds 0x100 and does.
    if (mask & (bit - 1)) text += " | ";
    text += names.nameOf(TraceEnumGroup::AttribMask, bit);
  }
  return text;
}

std::string Format(const TraceEnumRegistry& names, TraceType type, const void* array, size_t i = 0) {
  switch (type) {
    case TraceType::Void: break;
    case TraceType::Boolean: return Element<GLboolean>(array, i) ? "true" : "false";
    case TraceType::Byte: return std::to_string(Element<GLbyte>(array, i));
    case TraceType::Ubyte: return std::to_string(Element<GLubyte>(array, i));
    case TraceType::Short: return std::to_string(Element<GLshort>(array, i));
    case TraceType::Ushort: return std::to_string(Element<GLushort>(array, i));
    case TraceType::Int: return std::to_string(Element<GLint>(array, i));
    case TraceType::Uint: return std::to_string(Element<GLuint>(array, i));
    case TraceType::Handle: return Printed("%#x", Element<GLhandleARB>(array, i));
    case TraceType::Int64: return std::to_string(Element<GLintptr>(array, i));
    case TraceType::Float: return Printed<double>("%g", Element<GLfloat>(array, i));
    case TraceType::Clampf: return Printed<double>("%.8g", Element<GLclampf>(array, i));
    case TraceType::Double: return Printed("%g", Element<GLdouble>(array, i));
    case TraceType::Clampd: return Printed("%.8g", Element<GLclampd>(array, i));
    case TraceType::Enum: return names.nameOf(TraceEnumGroup::Main, Element<GLenum>(array, i));
    case TraceType::AttribMask: return FormatMask(names, Element<GLbitfield>(array, i));
    case TraceType::Pointer: return Printed("%p", Element<const void*>(array, i));
  }
  return {};
}

/// How many elements of the command's arrays are shown. Variants are not among them: a scalar one has only one element.
size_t ShownElements(Slot slot, std::span<const TraceValue> arguments) {
  // `count` is the position of the command's count argument, not the count itself. With a count of
  // zero or less the array is not read and its address is shown; otherwise four elements stand for
  // the whole, so a glUniform4fv with count 3 shows 4 of its 12 values.
  const auto ifCounted = [&](size_t count) -> size_t {
    return Element<GLsizei>(arguments[count].value, 0) > 0 ? 4 : 0;
  };
  switch (slot) {
    case Slot::Color3ubv:
    case Slot::Color3uiv:
    case Slot::Color3usv:
    case Slot::SecondaryColor3ubv:
    case Slot::SecondaryColor3uiv:
    case Slot::SecondaryColor3usv: return 3;
    case Slot::Uniform4fv:
    case Slot::Uniform4iv:
    case Slot::UniformMatrix4fv:
    case Slot::UniformMatrix2x4fv:
    case Slot::UniformMatrix4x2fv:
    case Slot::UniformMatrix3x4fv:
    case Slot::UniformMatrix4x3fv: return ifCounted(1);
    case Slot::ProgramEnvParameters4fvEXT:
    case Slot::ProgramLocalParameters4fvEXT: return ifCounted(2);
    default: break;
  }

  // A prefix covers all type suffixes of a family. Scalar forms such as glColor4f match too,
  // harmlessly, because the element count is applied only to pointer arguments.
  constexpr struct {
    std::string_view prefix;
    size_t elements;
  } kFamilies[] = {
      {"glColor4", 4},
      {"glRasterPos4", 4},
      {"glTexCoord4", 4},
      {"glVertex4", 4},
      {"glMultiTexCoord4", 4},
      {"glVertexAttrib4", 4},
      {"glProgramEnvParameter4", 4},
      {"glProgramLocalParameter4", 4},
      {"glRect", 2},
      {"glLoadMatrix", 16},
      {"glMultMatrix", 16},
      {"glLoadTransposeMatrix", 16},
      {"glMultTransposeMatrix", 16},
  };
  const std::string_view name = context::SlotName(slot);
  for (const auto& family : kFamilies) {
    if (name.starts_with(family.prefix)) return family.elements;
  }
  // Zero makes FormatCall print the address and leave the memory behind it unread.
  return 0;
}

TraceType ShownType(Slot slot, size_t parameter, TraceType declared) {
  // This is the internal format, which GL declares as an integer though it usually holds an enum.
  if (slot == Slot::TexImage3D && parameter == 2) return TraceType::Enum;
  // The blit's mask prints as a decimal number instead of attribute names: the colour buffer bit
  // appears as 16384.
  if (slot == Slot::BlitFramebufferEXT && declared == TraceType::AttribMask) return TraceType::Uint;
  return declared;
}

std::string FormatArray(const TraceEnumRegistry& names, TraceType type, const void* array, size_t count) {
  std::string text = "[";
  for (size_t i = 0; i < count; ++i) text += (i > 0 ? ", " : "") + Format(names, type, array, i);
  return text + ']';
}

}  // namespace

std::string FormatCall(const TraceEnumRegistry& names, Slot slot, TraceValue result,
                       std::span<const TraceValue> arguments) {
  const size_t elements = ShownElements(slot, arguments);
  std::string line = std::string(context::SlotName(slot)) + '(';
  for (size_t i = 0; i < arguments.size(); ++i) {
    const TraceValue& argument = arguments[i];
    // An argument's value points at the pointer variable, so one read yields the application's
    // array. A null array falls through to Format and prints as a pointer.
    const void* array =
        elements > 0 && argument.type == TraceType::Pointer ? Element<const void*>(argument.value, 0) : nullptr;
    if (i > 0) line += ", ";
    line += array ? FormatArray(names, argument.element, array, elements)
                  : Format(names, ShownType(slot, i, argument.type), argument.value);
  }
  line += ')';
  if (result.type != TraceType::Void) line += " = " + Format(names, result.type, result.value);
  return line + '\n';
}

}  // namespace vek::trace
