/*
 * Writes and reads the uniforms of a GLSL program. A location indexes the program's symbols; the
 * symbol's type gives its shape, and its place in each stage gives the register and component that
 * hold the value. `SetProgramUniform` checks the command against that shape, then sends samplers
 * to texture units and other values to the parameters of each stage that uses them.
 * `GetGlslUniform` reverses the register encoding, so the two conversions must stay in step.
 */
#include "program/glsl/uniforms.h"

#include <bit>
#include <cstring>

#include "base/bits.h"
#include "context/names/object_lock.h"
#include "program/stage_selection.h"
#include "program/state_calls.h"

namespace vek::program {

using context::GlResult;
using shader::SymbolType;

namespace {

using enum ScalarType;

/// By `SymbolType`.
constexpr SymbolShape kShapes[] = {
    {GL_NONE, Float, 0},
    {GL_BOOL, Bool, 1},
    {GL_INT, Int, 1},
    {GL_FLOAT, Float, 1},
    {GL_FLOAT_VEC2, Float, 2},
    {GL_FLOAT_VEC3, Float, 3},
    {GL_FLOAT_VEC4, Float, 4},
    {GL_BOOL_VEC2, Bool, 2},
    {GL_BOOL_VEC3, Bool, 3},
    {GL_BOOL_VEC4, Bool, 4},
    {GL_INT_VEC2, Int, 2},
    {GL_INT_VEC3, Int, 3},
    {GL_INT_VEC4, Int, 4},
    {GL_FLOAT_MAT2, Float, 2, 2},
    {GL_FLOAT_MAT2x3, Float, 3, 2},
    {GL_FLOAT_MAT2x4, Float, 4, 2},
    {GL_FLOAT_MAT3x2, Float, 2, 3},
    {GL_FLOAT_MAT3, Float, 3, 3},
    {GL_FLOAT_MAT3x4, Float, 4, 3},
    {GL_FLOAT_MAT4x2, Float, 2, 4},
    {GL_FLOAT_MAT4x3, Float, 3, 4},
    {GL_FLOAT_MAT4, Float, 4, 4},
    {GL_SAMPLER_1D, Sampler, 1},
    {GL_SAMPLER_2D, Sampler, 1},
    {GL_SAMPLER_2D_RECT_ARB, Sampler, 1},
    {GL_SAMPLER_3D, Sampler, 1},
    {GL_SAMPLER_CUBE, Sampler, 1},
    {GL_SAMPLER_1D_SHADOW, Sampler, 1},
    {GL_SAMPLER_2D_SHADOW, Sampler, 1},
    {GL_SAMPLER_2D_RECT_SHADOW_ARB, Sampler, 1},
    {GL_SAMPLER_BUFFER_EXT, Sampler, 1},
};
// Catches a missing or an extra row, but not two rows that have changed places: the order must
// follow `SymbolType`.
static_assert(std::size(kShapes) == ToUnderlying(SymbolType::SamplerBuffer) + 1);

/// On the older GPUs integers and booleans are floats.
bool HasIntegerRegisters(const context::ContextLinks& context) {
  return StateCalls().hasIntegerRegisters(*context.state);
}

// Integer registers hold the bits of an int32 inside a float, so the result must be copied and
// never used in arithmetic. True becomes -1 there, with all bits set, and 1.0 on float registers:
// a bool set to 5 is stored as one of these, not as 5.
float ToRegister(ScalarType type, double value, bool integerRegisters) {
  if (type == Bool) value = value == 0 ? 0 : integerRegisters ? -1 : 1;
  return type != Float && integerRegisters ? std::bit_cast<float>(static_cast<int32_t>(value))
                                           : static_cast<float>(value);
}

// Undoes `ToRegister`. Any nonzero bool reads back as 1, so the stored -1 does not reach the
// application.
double FromRegister(ScalarType type, float stored, bool integerRegisters) {
  const double value = type != Float && integerRegisters ? std::bit_cast<int32_t>(stored) : static_cast<double>(stored);
  return type == Bool ? value != 0 : value;
}

// Matrices are stored by column unless `transposed`. For element 1 of an array of 2 columns by 3
// rows, the value at column 1, row 0 is at index 6 + 3 = 9, or at 6 + 1 = 7 when transposed.
double ValueAt(const UniformData& data, int element, int column, int row) {
  // The leading `size_t` makes the product wider than int on 64-bit builds, so a large array does
  // not overflow it.
  const size_t index = size_t{1} * element * data.rows * data.columns +
                       (data.transposed ? row * data.columns + column : column * data.rows + row);
  if (data.isFloat) return static_cast<const GLfloat*>(data.values)[index];
  return static_cast<const GLint*>(data.values)[index];
}

// A bool takes floats or ints. Everything else takes its own kind, and a sampler counts as an int,
// so float data for it is refused.
bool Accepts(const SymbolShape& shape, const UniformData& data) {
  return shape.rows == data.rows && shape.columns == data.columns &&
         (shape.scalar == Bool || data.isFloat == (shape.scalar == Float));
}

// A negative location turns into a huge `size_t` and fails the range test, so the lookup after it
// stays within bounds.
bool IsUserLocation(const GlslProgram& program, int location) {
  return static_cast<size_t>(location) < program.symbols.size() && program.symbols[location].isUserUniform();
}

// A uniform used by both stages has a register in each, so the value is written twice. A stage
// with a negative slot does not use it and is not marked.
void StoreValue(ProgramStateRecord& programs, const GlslSymbol& symbol, const UniformData& data, int element) {
  const ScalarType type = ShapeOf(symbol.type).scalar;
  const bool integerRegisters = HasIntegerRegisters(programs.links);
  for (ProgramStage stage : kProgramStages) {
    const auto [slot, component] = symbol.place(stage);
    if (slot < 0) continue;
    std::vector<Vec4>& parameters = programs.glslProgram->stages[stage]->parameters;
    // Each column takes a register of its own: three columns at slot 4 fill registers 4 to 6 and
    // need a size of at least 7.
    if (std::ssize(parameters) < slot + data.columns) parameters.resize(slot + data.columns);
    for (int column = 0; column < data.columns; ++column)
      for (int row = 0; row < data.rows; ++row)
        parameters[slot + column][component + row] =
            ToRegister(type, ValueAt(data, element, column, row), integerRegisters);
    MarkProgramConstants(programs, stage);
  }
}

void StoreSampler(ProgramStateRecord& programs, GlslSymbol& symbol, int unit) {
  // The unit is stored before the type is tested, so a buffer sampler keeps its new unit in the
  // symbol alone and leaves `samplerUnits` untouched.
  if (!StoreIfChanged(symbol.unit, unit) || symbol.type == SymbolType::SamplerBuffer) return;
  for (ProgramStage stage : kProgramStages)
    if (const int slot = symbol.place(stage).slot; slot >= 0)
      programs.glslProgram->stages[stage]->samplerUnits[slot] = unit;
  MarkProgramSamplers(programs);
}

}  // namespace

const SymbolShape& ShapeOf(SymbolType type) { return kShapes[ToUnderlying(type)]; }

context::GlResult SetProgramUniform(ProgramStateRecord& programs, int location, const UniformData& data) {
  if (data.count < 0) return context::GlResult::InvalidValue;
  GlslProgram* program = programs.glslProgram.get();
  if (!program) return context::GlResult::InvalidOperation;
  // GL has location -1 ignored silently, but only after the checks for a negative count and a
  // missing program.
  if (location == -1) return context::GlResult::Ok;

  const context::NamespaceSection section(*programs.links.names);
  if (!IsUserLocation(*program, location)) return context::GlResult::InvalidOperation;
  const std::span<GlslSymbol> elements = std::span(program->symbols).subspan(location);
  const SymbolShape& shape = ShapeOf(elements[0].type);
  if (!Accepts(shape, data)) return context::GlResult::InvalidOperation;
  // Several values go only to an array, which takes those that it has room for.
  if (data.count > 1 && elements[0].arrayName.empty()) return context::GlResult::InvalidOperation;

  // Elements of an array have consecutive locations. With an array of 4 at locations 5 to 8, ten
  // values sent to location 7 fill 7 and 8; the loop stops at the first symbol that does not
  // continue the array.
  for (int element = 0; element < data.count && element < std::ssize(elements); ++element) {
    if (element > 0 && !elements[element].continuesArray(elements[0])) break;
    if (shape.scalar == Sampler) {
      StoreSampler(programs, elements[element], static_cast<const GLint*>(data.values)[element]);
    } else {
      StoreValue(programs, elements[element], data, element);
    }
  }
  // Done once after the loop, when all the units are in place, so that no half-written array is
  // judged.
  if (shape.scalar == Sampler) {
    program->validate();
    RefreshProgramReadiness(programs);
  }
  return context::GlResult::Ok;
}

std::vector<double> GetGlslUniform(const context::ContextLinks& context, const GlslProgram& program, int location) {
  if (!program.linked || !IsUserLocation(program, location)) return {};
  const GlslSymbol& symbol = program.symbols[location];
  const SymbolShape& shape = ShapeOf(symbol.type);
  if (shape.scalar == Sampler) return {static_cast<double>(symbol.unit)};

  // Either stage would do when both use the uniform, as `StoreValue` writes the same value to
  // both.
  const ProgramStage stage = symbol.vertex.slot >= 0 ? ProgramStage::Vertex : ProgramStage::Fragment;
  const auto [slot, component] = symbol.place(stage);
  const std::vector<Vec4>& parameters = program.stages[stage]->parameters;
  std::vector<double> values;
  for (int column = slot; column < slot + shape.columns; ++column) {
    // A register past the end of the parameters reads as zero.
    const Vec4 stored = column < std::ssize(parameters) ? parameters[column] : Vec4{};
    for (int row = 0; row < shape.rows; ++row)
      values.push_back(FromRegister(shape.scalar, stored[component + row], HasIntegerRegisters(context)));
  }
  return values;
}

}  // namespace vek::program
