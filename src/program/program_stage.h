#pragma once

#include <array>
#include <cstdint>

namespace vek::program {

/// In the order in which they are validated: what the fragment program reads shapes the vertex program.
enum class ProgramStage : uint8_t { Fragment, Vertex };
inline constexpr ProgramStage kProgramStages[] = {ProgramStage::Fragment, ProgramStage::Vertex};

/// Where a stage's program comes from. Of the enabled sources, the last in this order draws.
enum class ProgramSource : uint8_t {
  FixedFunction,
  /// GL_VEK_fragment_shader or GL_EXT_vertex_shader.
  Extension,
  Arb,
  Glsl,
};
inline constexpr int kProgramSourceCount = 4;

template <class T>
struct PerStage {
  T& operator[](ProgramStage stage) { return stage == ProgramStage::Fragment ? fragment : vertex; }
  const T& operator[](ProgramStage stage) const { return stage == ProgramStage::Fragment ? fragment : vertex; }

  T fragment;
  T vertex;
};

}  // namespace vek::program
