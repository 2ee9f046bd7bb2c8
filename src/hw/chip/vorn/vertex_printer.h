#pragma once

#include <span>
#include <string>

#include "hw/chip/vorn/vertex_code.h"

namespace vek::vorn::vertex {

/// One instruction as text: "ADD o1.xyzw, v0.x-yz-w, c[a0.x+3].xyzw". Registers are r (temporaries), s (the second
/// bank), v (inputs), c (constants), o (outputs), k (the kill result) and a0; a packed scalar operation follows
/// after a "+". Words without a meaning print with a "?".
std::string PrintInstruction(const Instruction& instruction);

/// Numbered instructions, then the flow records with the first and last instructions of their parts.
std::string PrintVertexProgram(std::span<const Instruction> code, std::span<const FlowRecord> flow = {});

}  // namespace vek::vorn::vertex
