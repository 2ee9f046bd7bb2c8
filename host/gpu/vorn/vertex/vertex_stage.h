#pragma once

#include <optional>
#include <span>

#include "gpu/pipeline/draw_state.h"
#include "gpu/vorn/vertex/vertex_fetch.h"
#include "gpu/vorn/vertex/vertex_unit.h"

namespace vek::gpu::vorn {

/// The topology of a draw packet's primitive code; nothing for a code that the chip does not draw.
std::optional<Topology> TopologyOfCode(uint32_t code);

/// The vertex half of a Vorn draw: fetches the vertices that a draw names, runs the bound program on them, and
/// hands on their positions and point sizes; the program's other outputs stay in the core for the rasteriser's
/// routing. With the unit in bypass, the fetched inputs are the outputs.
class VertexStage {
 public:
  VertexStage(Gpu& gpu, const RegisterFile& registers, VertexUnit& unit)
      : gpu_(gpu), registers_(registers), unit_(unit) {}

  /// Takes the draw's program, constants and fetch layout; false after a fault, which is recorded.
  bool begin();
  /// Up to `kLaneCount` vertices, one to a lane. Output 0 is the position; output 1's x the point size, when the
  /// output format asks for one (else 1).
  bool shade(std::span<const uint32_t> indices, std::span<Vertex> vertices);
  /// Output `number` of the last `shade`.
  const LaneVector& output(unsigned number) const;

 private:
  Gpu& gpu_;
  const RegisterFile& registers_;
  VertexUnit& unit_;
  VertexFetch fetch_;
  const VertexProgram* program_ = nullptr;
  bool bypassed_ = false;
  bool pointSize_ = false;
};

}  // namespace vek::gpu::vorn
