// The symbols of GL_EXT_vertex_shader, and what stands between glBeginVertexShaderEXT and its end.

#include <cstring>

#include "base/bits.h"
#include "context/state/enum_table.h"
#include "gl/api/assembly_entries.h"
#include "gl/api/entry_frame.h"
#include "gl/state/state_record.h"
#include "program/assembly/extension_shaders.h"
#include "program/text_builder.h"

namespace vek::gl {
namespace {

using namespace program::vertex_shader;

// Each table pairs GL names with enumerators by position, so a change of order here has to match
// the enum.
constexpr auto kDataTypes = context::MakeEnumTable<DataType>(GL_SCALAR_EXT, GL_VECTOR_EXT, GL_MATRIX_EXT);
constexpr auto kStorages =
    context::MakeEnumTable<Storage>(GL_VARIANT_EXT, GL_INVARIANT_EXT, GL_LOCAL_CONSTANT_EXT, GL_LOCAL_EXT);
// Grouped by argument count, which ShaderOpCore relies on: nine operations from negate take one
// argument, thirteen from index take two, and madd and clamp take three. A new operation belongs
// inside its group, here and in the enum alike.
constexpr auto kOperations = context::MakeEnumTable<Operation>(
    GL_OP_NEGATE_EXT, GL_OP_MOV_EXT, GL_OP_FRAC_EXT, GL_OP_FLOOR_EXT, GL_OP_ROUND_EXT, GL_OP_EXP_BASE_2_EXT,
    GL_OP_LOG_BASE_2_EXT, GL_OP_RECIP_EXT, GL_OP_RECIP_SQRT_EXT, GL_OP_INDEX_EXT, GL_OP_DOT3_EXT, GL_OP_DOT4_EXT,
    GL_OP_MUL_EXT, GL_OP_ADD_EXT, GL_OP_MAX_EXT, GL_OP_MIN_EXT, GL_OP_SET_GE_EXT, GL_OP_SET_LT_EXT, GL_OP_POWER_EXT,
    GL_OP_SUB_EXT, GL_OP_CROSS_PRODUCT_EXT, GL_OP_MULTIPLY_MATRIX_EXT, GL_OP_MADD_EXT, GL_OP_CLAMP_EXT);

program::ExtensionShaderState& Shaders(GLStateRecord& state) { return *state.programs().extensionShaders; }

/// False once the error has been recorded.
bool RequireDefinition(GLStateRecord& state, bool open) {
  // With `open` true the caller needs a shader being defined, with false it needs none; a mismatch
  // is GL_INVALID_OPERATION.
  if (Shaders(state).openVertexShader.has_value() == open) return true;
  RecordGLError(state, GL_INVALID_OPERATION);
  return false;
}

void Record(GLStateRecord& state, Op op) {
  // Results named by an output enum become small symbol ids: GL_OUTPUT_VERTEX_EXT turns into 1 and
  // the enum value after it into 2. The subtraction is unsigned, so an ordinary id such as 5 wraps
  // to a huge number, fails the test and stays as it is.
  if (op.result - GL_OUTPUT_VERTEX_EXT < kLastOutput) op.result -= GL_OUTPUT_VERTEX_EXT - 1;
  if (RequireDefinition(state, true)) Shaders(state).openVertexShader->ops.push_back(std::move(op));
}

/// An op that does not take this many arguments counts as the first that does.
template <class... Ids>
void ShaderOpCore(GLStateRecord& state, GLenum op, GLuint result, Ids... arguments) {
  // The argument count n picks the range from entry n - 1 up to, but not including, entry n. For
  // two arguments that is Index up to Madd, so GL_OP_NEGATE_EXT given to the two-argument command
  // falls outside and is recorded as Index, with no error. WriteMask only closes the last range.
  constexpr Operation kFirstOps[] = {Operation::Negate, Operation::Index, Operation::Madd, Operation::WriteMask};
  constexpr Operation kFirst = kFirstOps[sizeof...(Ids) - 1], kEnd = kFirstOps[sizeof...(Ids)];
  const Operation operation = kOperations.code(op);
  Record(state, {operation >= kFirst && operation < kEnd ? operation : kFirst, result, {arguments...}});
}

void SwizzleEXTCore(GLStateRecord& state, GLuint result, GLuint in, GLenum x, GLenum y, GLenum z, GLenum w) {
  // Codes count from GL_X_EXT: X is 0, negative X is 4, zero is 8 and negative one is 10. A
  // selector outside the range reads as zero, code 8, and records no error.
  const auto code = [](GLenum selector) {
    return static_cast<uint8_t>((selector >= GL_X_EXT && selector <= GL_NEGATIVE_ONE_EXT ? selector : GL_ZERO_EXT) -
                                GL_X_EXT);
  };
  Record(state, {Operation::Swizzle, result, {in}, {code(x), code(y), code(z), code(w)}});
}

void WriteMaskEXTCore(GLStateRecord& state, GLuint result, GLuint in, GLenum x, GLenum y, GLenum z, GLenum w) {
  // Only GL_TRUE itself turns a component on; another non-zero value, such as 2, leaves it masked.
  Record(state, {Operation::WriteMask, result, {in}, {x == GL_TRUE, y == GL_TRUE, z == GL_TRUE, w == GL_TRUE}});
}

void ExtractComponentEXTCore(GLStateRecord& state, GLuint result, GLuint source, GLuint component) {
  // Tested ahead of Record's own test so that, outside a definition, a bad component reports
  // GL_INVALID_OPERATION and not GL_INVALID_VALUE.
  if (!RequireDefinition(state, true)) return;
  if (component > 3) return RecordGLError(state, GL_INVALID_VALUE);
  Record(state, {Operation::Extract, result, {source}, {static_cast<uint8_t>(component)}});
}

GLuint GenSymbolsEXTCore(GLStateRecord& state, GLenum type, GLenum storage, GLenum range, GLuint count) {
  if (!kDataTypes.contains(type) || !kStorages.contains(storage) ||
      !context::IsOneOf(range, GL_FULL_RANGE_EXT, GL_NORMALIZED_RANGE_EXT)) {
    RecordGLError(state, GL_INVALID_ENUM);
    return 0;
  }
  // Symbols can be asked for inside or outside a definition, so the open shader is passed as a
  // pointer that is null when there is none. The range has only been checked; it is not handed on.
  auto& open = Shaders(state).openVertexShader;
  return Shaders(state).symbols.generate(kDataTypes.code(type), kStorages.code(storage), count,
                                         open ? &*open : nullptr);
}

template <class T>
float ReadAs(const void* values, int index) {
  T value;
  std::memcpy(&value, static_cast<const char*>(values) + index * sizeof value, sizeof value);
  // A float holds every integer exactly only up to 2^24, so 16777217 comes out as 16777216.
  return static_cast<float>(value);
}

/// Integers keep their value: they are not normalised.
float ReadValue(GLenum type, const void* values, int index) {
  switch (type) {
    case GL_DOUBLE: return ReadAs<GLdouble>(values, index);
    case GL_FLOAT: return ReadAs<GLfloat>(values, index);
    case GL_BYTE: return ReadAs<GLbyte>(values, index);
    case GL_UNSIGNED_BYTE: return ReadAs<GLubyte>(values, index);
    case GL_SHORT: return ReadAs<GLshort>(values, index);
    case GL_UNSIGNED_SHORT: return ReadAs<GLushort>(values, index);
    case GL_INT: return ReadAs<GLint>(values, index);
    case GL_UNSIGNED_INT: return ReadAs<GLuint>(values, index);
    // An unknown type reads no memory and gives 0, without an error.
    default: return 0;
  }
}

/// Calls `store(symbol, value)` for the symbol `id`, or for the rows of a matrix from there on.
template <class Table, class Store>
void StoreValues(GLStateRecord& state, Table& symbols, GLuint id, GLenum type, const void* values, Store store) {
  const auto first = symbols.find(id);
  if (first == symbols.end() || first->second.storage == Storage::Binding || first->second.storage == Storage::Local ||
      !values)
    return RecordGLError(state, GL_INVALID_VALUE);
  const DataType shape = first->second.type;
  // A matrix is four symbols with consecutive ids, one for each row, and its sixteen values are
  // read row by row: for id 10, row 2 goes to symbol 12 and starts at value 8.
  for (int row = 0; row < (shape == DataType::Matrix ? 4 : 1); ++row) {
    const auto symbol = symbols.find(id + row);
    // A missing or differently typed row ends the store quietly; the rows before it keep their new
    // values.
    if (symbol == symbols.end() || symbol->second.type != shape) return;
    Vec4 value{};
    for (int c = 0; c < (shape == DataType::Scalar ? 1 : 4); ++c) value[c] = ReadValue(type, values, 4 * row + c);
    store(symbol->second, value);
  }
}

void SetInvariantEXTCore(GLStateRecord& state, GLuint id, GLenum type, const void* values) {
  if (!RequireDefinition(state, false)) return;
  StoreValues(state, Shaders(state).symbols.globals(), id, type, values, [&](const Symbol& symbol, const Vec4& value) {
    program::SetProgramEnvParams(state.programs(), program::ProgramStage::Vertex, program::ProgramSource::Extension,
                                 symbol.environmentIndex, 1, value.data());
  });
}

void SetLocalConstantEXTCore(GLStateRecord& state, GLuint id, GLenum type, const void* values) {
  if (!RequireDefinition(state, true)) return;
  StoreValues(state, Shaders(state).openVertexShader->locals, id, type, values, [](Symbol& symbol, const Vec4& value) {
    // The first value given to a local constant stands; later ones are ignored without an error.
    if (symbol.storage == Storage::LocalConstant && !symbol.value) symbol.value = value;
  });
}

// Gives the names that ARB vertex programs use for this state. The matrix names stop before the
// row index, which has to be added for each row.
const char* NameOfState(GLenum value) {
  switch (value) {
    case GL_CURRENT_VERTEX_EXT: return "vertex.position";
    case GL_CURRENT_NORMAL: return "vertex.normal";
    case GL_CURRENT_COLOR: return "vertex.color.primary";
    case GL_MODELVIEW_MATRIX: return "state.matrix.modelview.row";
    case GL_PROJECTION_MATRIX: return "state.matrix.projection.row";
    case GL_MVP_MATRIX_EXT: return "state.matrix.mvp.row";
    default: return "";
  }
}

GLuint BindParameterEXTCore(GLStateRecord& state, GLenum value) {
  constexpr int kNoUnit = -1;
  return RequireDefinition(state, false) ? Shaders(state).symbols.bind(value, kNoUnit, NameOfState(value)) : 0;
}

GLuint BindTextureUnitParameterEXTCore(GLStateRecord& state, GLenum texture, GLenum value) {
  if (!RequireDefinition(state, false)) return 0;
  // GL_TEXTURE3 gives unit 3 and so vertex.texcoord[3]; a name outside the 32 units counts as unit
  // 0, without an error.
  const int unit = texture >= GL_TEXTURE0 && texture <= GL_TEXTURE31 ? static_cast<int>(texture - GL_TEXTURE0) : 0;
  return Shaders(state).symbols.bind(
      value, unit, value == GL_CURRENT_TEXTURE_COORDS ? program::Fill("vertex.texcoord[%1]", unit) : "");
}

/// For the commands that are accepted and do nothing.
template <class Signature>
struct Idle;
template <class Result, class... Arguments>
struct Idle<Result(Arguments...)> {
  // The result is value-initialised: zero, false or null, and nothing for void. Pointer arguments
  // are not written through.
  static Result Core(GLStateRecord&, Arguments...) { return Result(); }
};

template <context::Slot... Slots>
void AddIdleCommands(context::EntryTemplates& templates) {
  (AddCommand<Slots, Idle<context::SignatureOf<Slots>>::Core>(templates), ...);
}

}  // namespace

void InstallVertexShaderOpEntries(context::EntryTemplates& templates) {
  using enum context::Slot;
  AddCommand<ShaderOp1EXT, ShaderOpCore<GLuint>>(templates);
  AddCommand<ShaderOp2EXT, ShaderOpCore<GLuint, GLuint>>(templates);
  AddCommand<ShaderOp3EXT, ShaderOpCore<GLuint, GLuint, GLuint>>(templates);
  AddCommand<SwizzleEXT, SwizzleEXTCore>(templates);
  AddCommand<WriteMaskEXT, WriteMaskEXTCore>(templates);
  AddCommand<ExtractComponentEXT, ExtractComponentEXTCore>(templates);
  AddCommand<GenSymbolsEXT, GenSymbolsEXTCore>(templates);
  AddCommand<SetInvariantEXT, SetInvariantEXTCore>(templates);
  AddCommand<SetLocalConstantEXT, SetLocalConstantEXTCore>(templates);
  AddCommand<BindParameterEXT, BindParameterEXTCore>(templates);
  AddCommand<BindTextureUnitParameterEXT, BindTextureUnitParameterEXTCore>(templates);
  // These commands record no error, and the queries among them leave the caller's memory
  // untouched.
  AddIdleCommands<InsertComponentEXT, BindLightParameterEXT, BindMaterialParameterEXT, BindTexGenParameterEXT,
                  IsVariantEnabledEXT, GetVariantBooleanvEXT, GetVariantIntegervEXT, GetVariantFloatvEXT,
                  GetVariantPointervEXT, GetInvariantBooleanvEXT, GetInvariantIntegervEXT, GetInvariantFloatvEXT,
                  GetLocalConstantBooleanvEXT, GetLocalConstantIntegervEXT, GetLocalConstantFloatvEXT>(templates);
}

}  // namespace vek::gl
