#pragma once

#include "shader/arb/parse.h"
#include "shader/vertex_input_map.h"

namespace vek::shader {

/// Each writes the program into the room of `storage`, when given one.
il::Program EmitArbFragmentIl(const ArbParseResult& program, std::vector<il::Instruction> storage = {});
il::Program EmitArbVertexIl(const ArbParseResult& program, const VertexInputMap& inputs,
                            std::vector<il::Instruction> storage = {});

}  // namespace vek::shader
