#pragma once

#include <cstdint>

namespace vek::sc {

enum class CompileError : uint8_t {
  None = 0,
  Internal = 1,  ///< Also IL that is not well formed.
  OutOfMemory = 2,
  OutOfRegisters = 3,
  ProgramTooLong = 4,
  TextureStageOutOfRange = 5,
  LoopsTooDeep = 6,
  TooManyBoolConstants = 7,
  TooManyFloatConstants = 8,
  TooManyIntConstants = 9,
  ConstantPoolExhausted = 10,
  FetchChainTooDeep = 11,
  UnsupportedChip = 12,
  UnmappedOperand = 13,
  UnsupportedOperation = 14,
  BadRelativeAddress = 15,
  NoPositionOutput = 16,
  NoSystemValueSlot = 17,
  UnsupportedFeature = 18,
  ThreadGroupTooLarge = 19,
  TooManyInputs = 20,
  Restart = 21,
};

/// Thrown by `CompilerContext::raiseError` and by the arenas; caught at the compile's entry.
struct CompileFailure {
  CompileError error;
};

}  // namespace vek::sc
