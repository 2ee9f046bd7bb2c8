/*
 * Holds one shared set of program limits that the patcher tests pass to ParseArbProgram, wide
 * enough for their programs to parse.
 */
#pragma once

#include "shader/program_limits.h"

namespace vek::test {

inline constexpr shader::ProgramLimitsRecord kRoomyLimits{
    .instructions = {1024, 1024},
    .temporaries = {128, 128},
    .parameters = {256, 256},
    .attributes = {16, 16},
    .localParameters = 256,
    .addressRegisters = {1, 1},
    .aluInstructions = {1024, 1024},
    .textureInstructions = {512, 512},
    .textureIndirections = {64, 64},
};

}  // namespace vek::test
