#pragma once

namespace vek::glsl {

/// What the IL may use.
struct CodeOptions {
  /// Integers are 32-bit words and true is all ones. Otherwise every value is a float, and true is 1.0.
  bool integerInstructions = false;
  bool unrollLoops = false;
  /// ftransform multiplies by the matrix's columns; otherwise it takes a dot product with each row.
  bool transformByColumns = true;
  /// Loops run until they break. Otherwise they are counted, as older hardware needs.
  bool whileLoops = false;
  /// The most rounds that the target runs of one counted loop. A loop of a known count above it, and a loop of unknown
  /// count, runs as two nested loops, where it lies in a nest of at most `deepestDoubledNest` loops.
  int mostLoopRounds = 65535;
  int deepestDoubledNest = 2;
  /// Where not 0, the levels of counted loops that the target nests. Then each loop runs as as many nested loops as
  /// its known count needs, or as up to three where its count is unknown, sharing what the nest leaves with the loops
  /// inside it, and a loop whose known count the levels left to it cannot hold is refused.
  int loopLevels = 0;
  /// All constants are literal registers, and uniforms lie in constant buffer 0.
  bool literalRegisters = false;
  /// Highp floats are doubles, which the target computes with its double-precision instructions.
  bool doubleInstructions = false;
};

}  // namespace vek::glsl
