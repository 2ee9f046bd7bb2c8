#pragma once

#include "shader/arb/parse.h"
#include "shader/vertex_input_map.h"

namespace vek {

il::Program EmitArbFragmentIl(const ArbParseResult& program);
il::Program EmitArbVertexIl(const ArbParseResult& program, const VertexInputMap& inputs);

}  // namespace vek
