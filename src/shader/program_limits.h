#pragma once

namespace vek::shader {

/// A limit as the parsers enforce it, and as the hardware has it.
struct ProgramLimit {
  int accepted = 0;
  int native = 0;
};

/// What one stage's programs may use.
struct ProgramLimitsRecord {
  ProgramLimit instructions;
  ProgramLimit temporaries;
  ProgramLimit parameters;
  ProgramLimit attributes;
  int localParameters = 0;
  int environmentParameters = 256;
  ProgramLimit addressRegisters;
  ProgramLimit aluInstructions;
  ProgramLimit textureInstructions;
  ProgramLimit textureIndirections;
};

}  // namespace vek::shader
