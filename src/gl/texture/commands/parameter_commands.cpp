/*
 * Sets and reads the parameters of the texture bound to a target, for integers and floats alike.
 * VisitParameter turns a GL name into a small object that refers to one field and knows how to
 * check, convert, store and return its value. The two commands differ mainly in whether their
 * visitor calls set or get. Setting works on a copy of the parameters, which goes back to the
 * texture only if it has changed.
 */
#include <cmath>
#include <optional>

#include "base/truncate.h"
#include "context/names/object_lock.h"
#include "gl/driver_context.h"
#include "gl/state/conversions.h"
#include "gl/texture/commands/texture_commands.h"
#include "gl/texture/texture_back_end.h"

namespace vek::gl {
namespace {

using Parameters = TextureParameters;

// The tables name no codes, so the place in the list has to be the code. The order here must
// follow that of the enumeration.
constexpr auto kWraps = context::MakeEnumTable<hw::HwWrap>(GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE,
                                                           GL_MIRROR_CLAMP_TO_EDGE_EXT, GL_CLAMP, GL_MIRROR_CLAMP_EXT,
                                                           GL_CLAMP_TO_BORDER, GL_MIRROR_CLAMP_TO_BORDER_EXT);
constexpr auto kDepthModes =
    context::MakeEnumTable<shader::DepthTextureMode>(GL_NONE, GL_LUMINANCE, GL_INTENSITY, GL_ALPHA);
// The first entry stands for false and the second for true.
constexpr auto kCompareModes = context::MakeEnumTable<bool>(GL_NONE, GL_COMPARE_R_TO_TEXTURE);
constexpr auto kCompareFunctions = context::MakeEnumTable<shader::ShadowFunction>(
    GL_LEQUAL, GL_GEQUAL, GL_LESS, GL_GREATER, GL_EQUAL, GL_NOTEQUAL, GL_ALWAYS, GL_NEVER);

/// The kinds of parameter. Each reads from and writes to an array of `GLint` or `GLfloat`.
namespace kind {

// Holds a reference to the field, so set writes straight into the Parameters given to
// VisitParameter, which must outlive it.
template <class Code, size_t N>
struct Enumerated {
  Code& code;
  const context::EnumTable<Code, N>& table;

  context::GlResult set(const auto* values) const {
    // A float is truncated to an integer before the lookup. Null values count as an unknown enum.
    const std::optional<Code> found = values ? table.find(static_cast<GLenum>(TruncateToInt32(*values))) : std::nullopt;
    // An unknown value leaves the field as it was.
    code = found.value_or(code);
    return found ? context::GlResult::Ok : context::GlResult::InvalidEnum;
  }
  template <class T>
  void get(T* values) const {
    *values = static_cast<T>(table.glEnum(code));
  }
};
template <class Code, size_t N>
Enumerated(Code&, const context::EnumTable<Code, N>&) -> Enumerated<Code, N>;

struct Level {
  int32_t& level;

  context::GlResult set(const auto* values) const {
    // The comparison is negated so that NaN, which fails every comparison, is refused along with
    // negative numbers.
    if (!values || !(*values >= 0)) return context::GlResult::InvalidValue;
    // The limit is applied as a double, which holds INT32_MAX exactly where a float does not. A
    // value of 1e10 becomes 2147483647, and 2.7 becomes 2.
    level = static_cast<int32_t>(std::min<double>(*values, INT32_MAX));
    return context::GlResult::Ok;
  }
  template <class T>
  void get(T* values) const {
    *values = static_cast<T>(level);
  }
};

struct Switch {
  bool& on;

  context::GlResult set(const auto* values) const {
    // Null leaves the switch alone and is no error, unlike for the two kinds above.
    if (values) on = *values != 0;
    return context::GlResult::Ok;
  }
  void get(auto* values) const { *values = on; }
};

/// `clamped` keeps the values between 0 and 1. `normalized` passes integers as colours do. Read as integers, the
/// other values are rounded unless `truncated`. A value below `least`, or NaN where there is a least, is refused.
struct Reals {
  std::span<float> numbers;
  bool clamped = false;
  bool normalized = false;
  bool truncated = false;
  std::optional<float> least;

  template <class T>
  context::GlResult set(const T* values) const {
    // All values are checked before the first is stored, so a refused call changes nothing. The
    // negated comparison also catches NaN.
    for (size_t i = 0; values && least && i < numbers.size(); ++i) {
      if (!(static_cast<float>(values[i]) >= *least)) return context::GlResult::InvalidValue;
    }
    for (size_t i = 0; values && i < numbers.size(); ++i) {
      // Only integers are rescaled, and clamping comes after that. Floats are taken as they are.
      const float value = std::is_integral_v<T> && normalized ? IntToColor(values[i]) : static_cast<float>(values[i]);
      numbers[i] = clamped ? std::clamp(value, 0.0f, 1.0f) : value;
    }
    return context::GlResult::Ok;
  }
  // Writes as many values as the span has, so the caller's array must have room for them, as with
  // the border colour.
  void get(GLfloat* values) const { std::ranges::copy(numbers, values); }
  // An anisotropy of 2.5 reads back as 2 because it is truncated, while a bias of 0.75 is rounded
  // to 1.
  void get(GLint* values) const {
    for (const float number : numbers)
      *values++ = normalized ? ColorToInt(number) : truncated ? TruncateToInt(number) : RoundToInt(number);
  }
};

}  // namespace kind

/// Calls `visit` with the parameter that `name` stands for.
template <class Visit>
context::GlResult VisitParameter(Parameters& p, GLenum name, Visit visit) {
  using namespace kind;
  // The objects have different types, so `visit` must accept all of them. An unknown name gives an
  // error without calling it.
  switch (name) {
    case GL_TEXTURE_MAG_FILTER: return visit(Enumerated{p.magFilter, kMagFilters});
    case GL_TEXTURE_MIN_FILTER: return visit(Enumerated{p.minFilter, kMinFilters});
    case GL_TEXTURE_WRAP_S: return visit(Enumerated{p.wrap[0], kWraps});
    case GL_TEXTURE_WRAP_T: return visit(Enumerated{p.wrap[1], kWraps});
    case GL_TEXTURE_WRAP_R: return visit(Enumerated{p.wrap[2], kWraps});
    case GL_DEPTH_TEXTURE_MODE: return visit(Enumerated{p.depthMode, kDepthModes});
    case GL_TEXTURE_COMPARE_MODE: return visit(Enumerated{p.compare, kCompareModes});
    case GL_TEXTURE_COMPARE_FUNC: return visit(Enumerated{p.compareFunction, kCompareFunctions});
    case GL_TEXTURE_BASE_LEVEL: return visit(Level{p.baseLevel});
    case GL_TEXTURE_MAX_LEVEL: return visit(Level{p.maxLevel});
    case GL_GENERATE_MIPMAP: return visit(Switch{p.generateMipmap});
    case GL_TEXTURE_MIN_LOD: return visit(Reals{{&p.minLod, 1}});
    case GL_TEXTURE_MAX_LOD: return visit(Reals{{&p.maxLod, 1}});
    case GL_TEXTURE_LOD_BIAS: return visit(Reals{{&p.lodBias, 1}});
    case GL_TEXTURE_MAX_ANISOTROPY_EXT:
      return visit(Reals{.numbers = {&p.maxAnisotropy, 1}, .truncated = true, .least = 1.0f});
    case GL_TEXTURE_COMPARE_FAIL_VALUE_ARB: return visit(Reals{.numbers = {&p.compareFailValue, 1}, .clamped = true});
    case GL_TEXTURE_PRIORITY: return visit(Reals{.numbers = {&p.priority, 1}, .clamped = true, .normalized = true});
    case GL_TEXTURE_BORDER_COLOR: return visit(Reals{.numbers = p.borderColor, .clamped = true, .normalized = true});
    default: return context::GlResult::InvalidEnum;
  }
}

/// A rectangle texture has one level and is addressed in texels, so it takes neither a repeating wrap nor a filter
/// between levels. Left to the sampler, a mipmap filter would leave it incomplete.
template <class T>
bool FitsRectangle(GLenum name, const T* values) {
  // Null is let through here, and the parameter's own set decides what it means.
  if (!values) return true;
  // Converted just as Enumerated::set does it, so that both judge the same value.
  const auto value = static_cast<GLenum>(TruncateToInt32(*values));
  switch (name) {
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T: return context::IsOneOf(value, GL_CLAMP, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER);
    case GL_TEXTURE_MIN_FILTER: return context::IsOneOf(value, GL_NEAREST, GL_LINEAR);
    default: return true;
  }
}

}  // namespace

template <class T>
context::GlResult TexParametervCore(DriverContext& context, GLenum target, GLenum name, const T* values) {
  const std::optional<shader::TextureTarget> kind = kTextureTargets.find(target);
  if (!kind) return context::GlResult::InvalidEnum;
  if (*kind == shader::TextureTarget::Rectangle && !FitsRectangle(name, values)) return context::GlResult::InvalidEnum;

  const context::NamespaceSection section(*context.names);
  TextureObject& texture = Textures(context).active({*kind});
  Parameters parameters = texture.parameters();
  const context::GlResult result =
      VisitParameter(parameters, name, [values](auto parameter) { return parameter.set(values); });
  // GL_NONE is in kDepthModes and so passes set. It is turned away here, before the copy can reach
  // the texture.
  if (parameters.depthMode == shader::DepthTextureMode::None) return context::GlResult::InvalidEnum;

  // A failed set needs no early return, since it has left its field unchanged and the result is
  // returned at the end.
  ApplyForcedSettings(parameters, texture.parameters());
  // Setting a value that is already there costs no update and marks nothing as changed.
  if (parameters != texture.parameters()) {
    texture.setParameters(context, parameters);
    Textures(context).noteChanged(texture);
  }
  return result;
}

template <class T>
context::GlResult GetTexParameterCore(DriverContext& context, GLenum target, GLenum name, T* values) {
  const std::optional<shader::TextureTarget> kind = kTextureTargets.find(target);
  if (!kind) return context::GlResult::InvalidEnum;
  // The target is checked even when there is nowhere to write the answer.
  if (!values) return context::GlResult::Ok;
  // Residency can be read but not set, so it is answered here and VisitParameter does not know it.
  if (name == GL_TEXTURE_RESIDENT) {
    *values = GL_TRUE;
    return context::GlResult::Ok;
  }

  const context::NamespaceSection section(*context.names);
  // VisitParameter needs parameters it could change, so it gets a copy, although get only reads.
  Parameters parameters = Textures(context).active({*kind}).parameters();
  return VisitParameter(parameters, name, [values](auto parameter) {
    parameter.get(values);
    return context::GlResult::Ok;
  });
}

// The templates are defined in this source file, so the two value types are instantiated here for
// callers elsewhere to link against.
template context::GlResult TexParametervCore(DriverContext&, GLenum, GLenum, const GLint*);
template context::GlResult TexParametervCore(DriverContext&, GLenum, GLenum, const GLfloat*);
template context::GlResult GetTexParameterCore(DriverContext&, GLenum, GLenum, GLint*);
template context::GlResult GetTexParameterCore(DriverContext&, GLenum, GLenum, GLfloat*);

}  // namespace vek::gl
