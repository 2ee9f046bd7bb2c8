#pragma once

#include <span>
#include <string>
#include <string_view>

#include "il/program.h"

namespace vek::il {

/// The words of the text form, indexed by their enums.
inline constexpr std::string_view kStageNames[] = {"vertex", "fragment", "geometry", "compute"};
inline constexpr std::string_view kRelationNames[] = {"ne", "eq", "ge", "gt", "le", "lt"};
inline constexpr std::string_view kShiftNames[] = {"", "x2", "x4", "x8", "d2", "d4", "d8"};
inline constexpr std::string_view kDivideNames[] = {"", "divy", "divz", "divw"};
inline constexpr std::string_view kSelectLetters = "xyzw01_?";

/// One line, such as `mad r0.xy__:sat, -r1.wwww:abs, c[a0.x+3], v0`.
std::string Disassemble(const Instruction& instruction);

/// The stage's name, then one indented line for each instruction.
std::string Disassemble(const Program& program);

/// As above, or what keeps the stream from being decoded.
std::string Disassemble(std::span<const Token> tokens);

}  // namespace vek::il
