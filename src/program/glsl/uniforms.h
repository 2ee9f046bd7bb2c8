#pragma once

#include <vector>

#include "context/state/gl_result.h"
#include "program/glsl/glsl_objects.h"
#include "program/program_state.h"

namespace vek::program {

enum class ScalarType : uint8_t { Float, Int, Bool, Sampler };

struct SymbolShape {
  GLenum glType;
  ScalarType scalar;
  int rows;
  int columns = 1;
};

const SymbolShape& ShapeOf(shader::SymbolType type);

/// The data of one glUniform command: `count` values of `columns` x `rows` floats or ints.
struct UniformData {
  const void* values;
  int count;
  bool isFloat;
  int rows;
  int columns = 1;
  /// A matrix comes row by row.
  bool transposed = false;
};

/// Of the program in use. What lies past the end of the uniform's array is ignored.
context::GlResult SetProgramUniform(ProgramStateRecord& programs, int location, const UniformData& data);

/// Column by column; none when `location` is not a uniform's. Needs a `NamespaceSection`.
std::vector<double> GetGlslUniform(const context::ContextLinks& context, const GlslProgram& program, int location);

}  // namespace vek::program
