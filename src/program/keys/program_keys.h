#pragma once

#include <array>
#include <cstdint>

#include "program/keys/fragment_key.h"
#include "program/keys/vertex_key.h"

namespace vek::program {

/// The keys of the state as it has been validated, and what the derived fields of the keys are computed from.
struct ProgramKeys {
  FragmentProgramKey fragment;
  VertexProgramKey vertex;

  bool fogEnabled = false;
  bool fogDensityIsZero = false;
  bool colorSumEnabled = false;
  bool bothFacesFilled = true;
  /// The device gains from `backColorInSecondary`.
  bool mayCarryBackColor = false;
  /// For each unit, one bit for each enabled `TextureTarget`.
  std::array<uint8_t, context::kMaxTextureCoordUnits> enabledTargets{};
};

}  // namespace vek::program
