#include "glsl/types/type.h"

#include "base/bits.h"
#include "base/text.h"
#include "glsl/common/pool.h"

namespace vek::glsl {
namespace {

struct BasicTypeNames {
  std::string_view keyword;
  std::string_view text;
  std::string_view mangled;
  /// Followed by 2, 3 or 4 it names a vector.
  std::string_view vectorKeyword = {};
};

constexpr BasicTypeNames kBasicTypes[] = {
    {"void", "void", ""},
    {"float", "float", "f", "vec"},
    {"int", "int", "i", "ivec"},
    {"unsigned int", "unsigned int", "u", "uvec"},
    {"bool", "bool", "b", "bvec"},
    {"sampler1D", "sampler1D", "s1"},
    {"sampler2D", "sampler2D", "s2"},
    {"sampler3D", "sampler3D", "s3"},
    {"samplerCK", "unknown type", "sCK"},
    {"samplerCube", "samplerCube", "sC"},
    {"sampler1DShadow", "sampler1DShadow", "sS1"},
    {"sampler2DShadow", "sampler2DShadow", "sS2"},
    {"sampler2DRect", "sampler2DRect", "sR2"},
    {"sampler2DRectShadow", "sampler2DRectShadow", "sSR2"},
    {"msSampler2D", "unknown type", "sM2"},
    {"__samplerVertexQELX", "samplerVertex", "sv"},
    {"__isamplerVertexQELX", "isamplerVertex", "isv"},
    {"__usamplerVertexQELX", "usamplerVertex", "usv"},
    {"isamplerBuffer", "unknown type", "isb"},
    {"usamplerBuffer", "unknown type", "usb"},
    {"samplerBuffer", "unknown type", "sb"},
    {"buffer", "buffer", "B"},
    {"", "structure", ""},
};
static_assert(std::size(kBasicTypes) == ToUnderlying(BasicType::Structure) + 1);

std::optional<uint8_t> ParseDimension(std::string_view text) {
  if (text.size() != 1 || text[0] < '2' || text[0] > '4') return std::nullopt;
  return static_cast<uint8_t>(text[0] - '0');
}

/// "3" or "2x3", columns first.
std::optional<TType> ParseMatrixShape(std::string_view shape) {
  const auto columns = ParseDimension(shape.substr(0, 1));
  const auto rows = shape.size() > 1 && shape[1] == 'x' ? ParseDimension(shape.substr(2)) : ParseDimension(shape);
  if (!columns || !rows) return std::nullopt;
  return TType{BasicType::Float, *rows, *columns};
}

}  // namespace

size_t TType::componentCount() const { return structure ? structure->componentCount : size * columns; }

int32_t TType::registerCount() const {
  // Two rows of a register hold the four doubles of a column.
  const int32_t each = structure ? structure->registerCount : IsValueType(basic) ? columns * (highp ? 2 : 1) : 0;
  return each * (array ? arraySize : 1);
}

bool TType::holdsSamplers() const { return structure ? structure->holdsSamplers : IsSamplerType(basic); }

RegisterPlace RegisterPacker::place(const TType& type) {
  if (type.isScalar() && !type.highp && !gaps_.empty()) {
    const RegisterPlace gap = gaps_.back();
    if (++gaps_.back().component == 4) gaps_.pop_back();
    return gap;
  }
  const bool leavesRoom = IsValueType(type.basic) && !type.array && !type.isMatrix() && type.size < 4 && !type.highp;
  if (leavesRoom) gaps_.push_back({count_, type.size});
  return reserve(type.registerCount());
}

TType TType::with(Qualifier newQualifier) const {
  TType type = *this;
  type.qualifier = newQualifier;
  return type;
}

TType TType::withShape(int newSize, int newColumns) const {
  TType type = *this;
  type.size = static_cast<uint8_t>(newSize);
  type.columns = static_cast<uint8_t>(newColumns);
  return type;
}

TType TType::arrayOf(int32_t count) const {
  TType type = *this;
  type.array = true;
  type.arraySize = count;
  return type;
}

TType TType::element() const {
  TType type = arrayOf(0);
  type.array = false;
  return type;
}

std::string TType::mangledCode() const {
  std::string code = Concat(highp ? "h" : "",
                            isMatrix()   ? "m"
                            : isVector() ? "v"
                                         : "",
                            structure ? structure->mangledCode : kBasicTypes[ToUnderlying(basic)].mangled);
  if (isMatrix()) AppendFormat(code, "%dx", columns);
  AppendFormat(code, "%d", size);
  if (array) AppendFormat(code, "[%d]", arraySize);
  return code;
}

std::string TType::completeText() const {
  std::string text;
  if (interpolation != Interpolation::None) text += Concat(InterpolationText(interpolation), " ");
  if (qualifier > Qualifier::Global) text += Concat(QualifierText(qualifier), " ");
  if (highp) text += "highp ";
  if (array) text += "array of ";
  if (isMatrix()) AppendFormat(text, "%dX%d matrix of ", columns, size);
  if (isVector()) AppendFormat(text, "%d-component vector of ", size);
  return text.append(BasicTypeText(basic));
}

TType MakeStructureType(PoolAllocator& pool, std::string_view name, std::span<const Field> fields) {
  const std::span<Field> copies = pool.makeArray<Field>(fields.size());
  std::ranges::copy(fields, copies.begin());

  Structure* structure = pool.make<Structure>(name, copies);
  std::string code = Concat("struct-", name);
  RegisterPacker registers;
  for (Field& field : copies) {
    field.place = registers.place(field.type);
    field.firstComponent = structure->componentCount;
    structure->holdsSamplers |= field.type.holdsSamplers();
    structure->componentCount += field.type.objectSize();
    if (field.type.structure) structure->nesting = std::max(structure->nesting, field.type.structure->nesting + 1);
    code += Concat("-", field.type.mangledCode());
  }
  structure->mangledCode = pool.copy(code);
  structure->registerCount = registers.count();
  return {.basic = BasicType::Structure, .structure = structure};
}

std::optional<TType> FindTypeKeyword(std::string_view word) {
  if (word.starts_with("mat")) return ParseMatrixShape(word.substr(3));
  for (uint8_t code = 0; code < ToUnderlying(BasicType::Structure); ++code) {
    const BasicTypeNames& names = kBasicTypes[code];
    if (word == names.keyword) return TType{BasicType{code}};
    if (!names.vectorKeyword.empty() && word.starts_with(names.vectorKeyword)) {
      if (const auto size = ParseDimension(word.substr(names.vectorKeyword.size())))
        return TType{BasicType{code}, *size};
    }
  }
  return std::nullopt;
}

std::string_view BasicTypeText(BasicType type) { return kBasicTypes[ToUnderlying(type)].text; }

std::string_view QualifierText(Qualifier qualifier) {
  constexpr std::string_view kUnknown = "unknown qualifier";
  constexpr std::string_view kTexts[] = {"Temporary", "Global", "const",     "attribute", "varying",    "varying",
                                         "uniform",   "in",     "out",       "inout",     "const in",   kUnknown,
                                         kUnknown,    kUnknown, "Position",  "PointSize", "ClipVertex", "Face",
                                         "FragCoord", kUnknown, "FragColor", "FragDepth", "FragData"};
  static_assert(std::size(kTexts) == ToUnderlying(Qualifier::FragData) + 1);
  return kTexts[ToUnderlying(qualifier)];
}

std::string_view InterpolationText(Interpolation interpolation) {
  constexpr std::string_view kTexts[] = {"", "flat", "smooth", "centroid", "noperspective"};
  return kTexts[ToUnderlying(interpolation)];
}

}  // namespace vek::glsl
