#pragma once

#include "shader/arb/parse.h"
#include "shader/compile_record.h"
#include "shader/vertex_input_map.h"

namespace vek::shader {

/// Gives each attribute of a vertex program its location, and adds the position, and the fog coordinate for vertex
/// fog, if the program reads none. Nothing when the locations run out.
std::optional<VertexInputMap> MapVertexInputs(const ArbParseResult& program, const ProgramCompileRecord& record,
                                              int locationCount);

}  // namespace vek::shader
