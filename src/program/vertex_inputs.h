#pragma once

#include <optional>

#include "shader/compile_record.h"
#include "shader/compiled_program.h"

namespace vek::program {

/// What the vertex fetch must deliver for the vertex program in use.
struct VertexProgramInputs {
  shader::VertexInputLayout layout;
  /// For a tessellating program, whose every input is fetched once for each corner of the primitive.
  std::optional<shader::FetchStreamTable> corners;
};

}  // namespace vek::program
