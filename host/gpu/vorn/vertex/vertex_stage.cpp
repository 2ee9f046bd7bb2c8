/*
 * Turns batches of vertex indices into positions and point sizes. `begin` comes first in a draw:
 * it latches the bypass flag, the point size flag, the program and the fetch layout, and `shade`
 * then relies on them for every batch. Results stay in the unit's core, where `output` finds them
 * until the next batch replaces them.
 */
#include "gpu/vorn/vertex/vertex_stage.h"

#include "hw/chip/vorn/render_words.h"
#include "hw/chip/vorn/vorn_packets.h"

namespace vek::gpu::vorn {
namespace {

using Code = vek::vorn::pm4::PrimitiveCode;

using vek::vorn::reg::vertex_outputs::kPointSizeRegister;
using vek::vorn::reg::vertex_outputs::kPositionRegister;

}  // namespace

std::optional<Topology> TopologyOfCode(uint32_t code) {
  switch (static_cast<Code>(code)) {
    case Code::Points: return Topology::Points;
    case Code::Lines: return Topology::Lines;
    case Code::LineStrip: return Topology::LineStrip;
    case Code::Triangles: return Topology::Triangles;
    case Code::TriangleFan: return Topology::TriangleFan;
    case Code::TriangleStrip: return Topology::TriangleStrip;
    case Code::FlaggedTriangles: return Topology::FlaggedTriangles;
    case Code::LineLoop: return Topology::LineLoop;
    case Code::Quads: return Topology::Quads;
    case Code::QuadStrip: return Topology::QuadStrip;
    case Code::Polygon: return Topology::Polygon;
  }
  // There is no default label, so a code outside the enumerators falls through to here.
  return std::nullopt;
}

bool VertexStage::begin() {
  bypassed_ = unit_.bypassed();
  pointSize_ = reg::vertex_outputs::PointSize::get(registers_[reg::kVertexClipControl]);
  program_ = bypassed_ ? nullptr : unit_.program();
  // In bypass a null program is expected, so only a program that failed to decode stops the draw.
  if (!bypassed_ && program_ == nullptr) return false;
  return fetch_.decode(gpu_, registers_);
}

// `vertices` must have room for as many entries as `indices`, since lane n fills entry n.
bool VertexStage::shade(std::span<const uint32_t> indices, std::span<Vertex> vertices) {
  VertexCore& core = unit_.core();
  if (!fetch_.fetch(gpu_, indices, core)) return false;
  const auto count = static_cast<unsigned>(indices.size());
  if (!bypassed_ && !core.run(*program_, unit_.bindings(), count)) return false;
  const LaneVector& position = output(kPositionRegister);
  const LaneVector& size = output(kPointSizeRegister);
  for (unsigned lane = 0; lane < count; ++lane) {
    vertices[lane].position = LaneOf(position, lane);
    vertices[lane].pointSize = pointSize_ ? size[0][lane] : 1.0f;
  }
  return true;
}

// Bypass skips the run, so the fetched inputs stand in for outputs.
const LaneVector& VertexStage::output(unsigned number) const {
  VertexCore& core = unit_.core();
  return bypassed_ ? core.input(number) : core.output(number);
}

}  // namespace vek::gpu::vorn
