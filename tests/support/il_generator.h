#pragma once

#include <vector>

#include "base/vec4.h"
#include "il/program.h"

namespace vek::test {

struct IlGeneratorOptions {
  il::Stage stage = il::Stage::Fragment;
  int statements = 30;
  int temporaries = 6;
  /// How deep ifs and loops nest; 0 gives straight-line code.
  int nesting = 3;
  bool subroutines = true;
  bool integers = true;
  /// Relative reads of constants, and an indexed array that is read and written through an index.
  bool relativeAddressing = true;
  bool kills = false;
  /// Lookups in 2D textures, at coordinates that earlier code computed and at what other lookups returned.
  bool samples = false;
  /// Sources that the projective divide modifies, always by a power of two.
  bool divides = false;
  /// Derivatives of values, in fragment programs.
  bool derivatives = false;
  /// What the passes that change the flow look for: while loops that count up to a constant and break, ifs whose
  /// arms only choose a value, two ifs on one condition, and stores and loads of an array through indexes that may
  /// be equal.
  bool flowShapes = false;
  /// Unsigned quotients and remainders of integers, by constants that are the same in every channel or differ, and by
  /// values.
  bool integerDivisions = false;
  /// Lighting coefficients of literals, read as they stand or through a temporary moved from one, that the compiler
  /// may work out before the program runs.
  bool litLiterals = false;
  /// A range of temporaries declared as an array, written and read at the count of the loop around, the writes in the
  /// arms of ifs and always in their else arms. Its loops are all counted and run to their end.
  bool relativeTemps = false;
  /// Ifs on an integer's equality with a literal and on a comparison of a constant with one, as a test of the depth
  /// range reads, whose arms write a vector of their own in part and then at an index that a constant holds, as a
  /// compiled `v[i] = x` does, and perhaps in part again; only the channels so defined are read.
  bool partlyWrittenVectors = false;
};

/// A random structured program, with values for all that it reads. Every intermediate result is exact, so any correct
/// way to run it gives outputs that compare equal as floats.
struct GeneratedIl {
  il::Program program;
  /// From c0 on. Texture n holds `TestTexel(n, s, t)` everywhere.
  std::vector<Vec4> constants;
  /// Vertex inputs or texture coordinates, and the registers that are written in full.
  std::vector<il::Register> inputs;
  std::vector<il::Register> outputs;
};

GeneratedIl GenerateIl(uint32_t seed, const IlGeneratorOptions& options = {});

/// What a generated program finds in texture `unit` at (s, t): from values that keep it exact, values that do.
inline Vec4 TestTexel(unsigned unit, float s, float t) { return {s + t, s - t, 2 * s, static_cast<float>(unit)}; }

/// A value that keeps a generated program exact when it is an input; give each lane and input its own seed.
Vec4 GeneratedInput(uint32_t seed);

}  // namespace vek::test
