#pragma once

#include <string_view>

#include "il/program.h"

namespace vek::test {

/// Reads the text that `il::Disassemble` writes: the stage's name, then instructions, separated by line
/// breaks or semicolons. Shorter forms are allowed too: the mask `.xz`, the swizzle `.w`. A word with a
/// decimal point is a float wherever it stands. Throws `std::invalid_argument` for a mistake.
il::Program AssembleIl(std::string_view text);

}  // namespace vek::test
