#include "swrast/sw_draw.h"

#include <cstring>

#include "config/settings.h"
#include "context/state/punt_mode.h"
#include "context/state/punt_state.h"
#include "device/hw_context.h"
#include "device/program/software_vertex_path.h"
#include "device/state/framebuffer.h"
#include "device/state/render_state.h"
#include "device/state/validation_block.h"
#include "platform/thread.h"
#include "swrast/banded_raster.h"
#include "swrast/raster/assembler.h"
#include "swrast/raster/patch_mesh.h"
#include "swrast/raster/sw_rasteriser.h"
#include "swrast/render_mode_sinks.h"
#include "swrast/sw_operation.h"
#include "swrast/sw_path.h"
#include "swrast/sw_vertex_stage.h"

namespace vek::swrast {

using hw::HwPrimitive;

namespace {

/// Where the frame's other draws cut their filled triangles: the processor's vertex path, where it places their
/// vertices, cuts them itself. It places them all when asked to and on a chip with no vertex unit, and it places
/// those of the draws whose state sends them to it, such as those of wide smooth lines.
TriangleCut TriangleCutOf(const context::ContextLinks& context, const GpuPlacement& placement) {
  device::SoftwareVertexPath* path = context.hw->softVapPipeline();
  const context::PuntState& punt = *context.punt;
  const bool processorPlaces =
      config::CurrentSettings.SoftVAP || context.hw->pathFlags.any(device::VertexPath::AlwaysSoftware) ||
      (punt.abilities.softwareVertexPath && context::StateWantsVertexPath(punt.key, config::CurrentSettings));
  if (processorPlaces && path) return {.sides = path->triangleCutFactors(), .byProcessor = true};
  return GuardBandCut(placement.guardBand, context.state->transform.appliedViewport);
}

/// Selection and feedback see what is left inside the view volume, whatever the GPU would cut.
ClipVolume ClipVolumeOf(const context::ContextLinks& context, bool renders) {
  const device::RenderShadow& shadow = context.renderState->values();
  std::vector<Vec4> planes;
  for (const unsigned plane : SetBits(shadow.clipPlaneMask)) planes.push_back(shadow.clipPlanes[plane]);
  const GpuPlacement placement = DrawnFramesPlacement();
  std::optional<TriangleCut> cut;
  if (renders && placement.guardBand > 0) cut = TriangleCutOf(context, placement);
  ClipVolume volume(context.state->transform.appliedViewport, context.state->transform.depthRange, planes, placement,
                    cut);
  if (cut) volume.placeCornersBy(context.renderState->placedViewport(), context.renderState->drawsTopDown());
  return volume;
}

/// How far one unit of polygon offset moves a face. Drawing on its own, the software renderer moves it by a step of the
/// depth buffer; in a GPU's frame, by the GPU's coarser unit, so that a pass it takes over meets the offset faces that
/// the GPU drew.
double OffsetUnitOf(const context::ContextLinks& context, SwOperation& operation) {
  if (DrawnFramesPlacement().cornerSteps != 0 && context.hw)
    return device::PolygonOffsetUnit(context.hw->caps(), context.renderState->framebuffer());
  return operation.fragments().depthStep();
}

/// Builds the pipeline for the state as it is, and calls `draw(VertexStage&, PrimitiveAssembler&)`.
template <class Draw>
void SwDraw(SwPathRecord& path, Draw draw) {
  const context::ContextLinks& context = path.links;
  const gl::GLStateRecord& state = *context.state;
  SwOperation operation(context);
  VertexStage vertices(context, *path.programs.vertex);
  if (!vertices.isValid()) return;

  const bool renders = state.renderMode.mode == GL_RENDER;
  // Selection and feedback stay on this thread; so does a draw when the GPU's workers are one thread.
  const unsigned threads = platform::DrawingThreads();
  std::unique_ptr<PrimitiveSink> sink;
  if (!renders)
    sink = MakeRenderModeSink(context);
  else if (threads > 1)
    sink = std::make_unique<BandedRaster>(state, operation.fragments(), threads, path.batchVertices);
  else
    sink = std::make_unique<Rasteriser>(state, operation.fragments().bounds(), operation.fragments());
  if (!sink) return;
  PrimitiveAssembler assembler(state, ClipVolumeOf(context, renders),
                               {vertices.hasTwoSidedColors(), renders ? OffsetUnitOf(context, operation) : 0}, *sink);
  const device::ValidationBlock& validation = context.renderState->validation();
  if (validation.continuesStrip) {
    sink->continueStrip(path.stipplePosition);
    assembler.continueStrip();
    assembler.resumePolygon(std::exchange(path.openPolygon, {}));
  }
  if (validation.polygonGoesOn) assembler.leavePolygonOpen();
  draw(vertices, assembler);
  path.stipplePosition = sink->finishStipple();
  path.openPolygon = assembler.takeOpenPolygon();
}

/// Behind the tessellator every triangle of the draw is a patch. Its first corner is the vertex that `indexAt` gives
/// for the triangle's first position, and the program itself finds the two after that one.
void DrawPatches(const SwPathRecord& path, VertexStage& vertices, PrimitiveAssembler& assembler, HwPrimitive primitive,
                 uint32_t count, const std::function<uint32_t(uint32_t)>& indexAt) {
  const uint32_t step = primitive == HwPrimitive::Triangles ? 3 : primitive == HwPrimitive::TriangleStrip ? 1 : 0;
  if (step == 0) return;
  const device::RenderShadow& shadow = path.links.renderState->values();
  const PatchMesh mesh = CutPatch(shadow.tessellationMode != 0, shadow.sentTessellationFactor());
  std::vector<SwVertex> points(mesh.weights.size());
  for (uint32_t position = 0, patch = 0; position + 3 <= count; position += step, ++patch) {
    const uint32_t first = indexAt(position);
    for (size_t i = 0; i < points.size(); ++i) vertices.shadePatchPoint(first, mesh.weights[i], points[i]);
    // Every second triangle of a strip has its corners in the other order.
    const bool reversed = step == 1 && patch % 2 == 1;
    const auto corners = static_cast<uint32_t>(3 * mesh.triangles.size());
    assembler.draw(HwPrimitive::Triangles, corners, [&](uint32_t n, SwVertex& vertex) {
      const uint32_t corner = reversed && n % 3 < 2 ? 1 - n % 3 : n % 3;
      vertex = points[mesh.triangles[n / 3][corner]];
    });
  }
}

}  // namespace

void SwDrawArrays(SwPathRecord& path, HwPrimitive primitive, uint32_t count) {
  SwDraw(path, [&](VertexStage& vertices, PrimitiveAssembler& assembler) {
    if (vertices.corners())
      return DrawPatches(path, vertices, assembler, primitive, count, [](uint32_t i) { return i; });
    assembler.draw(primitive, count, [&](uint32_t i, SwVertex& vertex) { vertices.shade(i, vertex); });
  });
}

void SwDrawElements(SwPathRecord& path, HwPrimitive primitive, const device::IndexRanges& ranges) {
  SwDraw(path, [&](VertexStage& vertices, PrimitiveAssembler& assembler) {
    const std::span<const std::byte> indices = vertices.contentsOf(path.links.renderState->indexBuffer());
    const size_t size = ranges.type == hw::HwIndexType::Index16 ? 2 : 4;
    for (size_t run = 0; run < ranges.counts.size(); ++run) {
      const auto bytes = indices.subspan(std::min<size_t>(ranges.offsets[run], indices.size()));
      const auto count = static_cast<uint32_t>(std::min<size_t>(ranges.counts[run], bytes.size() / size));
      const auto indexAt = [&](uint32_t i) {
        uint32_t index = 0;
        std::memcpy(&index, &bytes[i * size], size);
        return index;
      };
      if (vertices.corners()) {
        DrawPatches(path, vertices, assembler, primitive, count, indexAt);
        continue;
      }
      assembler.draw(primitive, count, [&](uint32_t i, SwVertex& vertex) { vertices.shade(indexAt(i), vertex); });
    }
  });
}

}  // namespace vek::swrast
