#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace vek::behaviour {

/// One texture lookup of the fourth game's lighting programs, found by the comment line before it.
struct ProgramLookup {
  /// The texture unit that it samples; -1 when the program has no such lookup.
  int unit = -1;
  /// Where its instruction lies in the program's text.
  size_t at = 0;
  size_t end = 0;

  bool found() const { return unit >= 0; }
};

/// What a lighting program of the fourth game samples, read from its commented lookups.
struct LookupAnalysis {
  ProgramLookup falloff;
  ProgramLookup projection;
  ProgramLookup specular;
  /// The detail texture is sampled twice; both units are -1 unless all four of its instructions are there.
  int detailUnit = -1;
  int detailUnit2 = -1;

  bool any() const { return falloff.found() || projection.found() || specular.found() || detailUnit >= 0; }
  /// Falloff, projection, specular and detail, in that order.
  std::array<int, 4> units() const { return {falloff.unit, projection.unit, specular.unit, detailUnit}; }
};

/// Reads only the `program.size()` bytes of the text.
LookupAnalysis AnalyseLookups(std::string_view program);

}  // namespace vek::behaviour
