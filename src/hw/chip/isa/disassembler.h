#pragma once

#include <span>
#include <string>

#include "hw/chip/isa/alu_word.h"

namespace vek::yolt {

/// Lists a program: each flow instruction, with its clause indented below it. Any words are safe to pass.
std::string Disassemble(std::span<const uint32_t> program, AluLayout layout);

}  // namespace vek::yolt
