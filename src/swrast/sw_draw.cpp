#include "swrast/sw_draw.h"

#include <cstring>

#include "swrast/raster/assembler.h"
#include "swrast/raster/rasteriser.h"
#include "swrast/render_mode_sinks.h"
#include "swrast/sw_operation.h"
#include "swrast/sw_path.h"
#include "swrast/vertex_stage.h"

namespace vek {
namespace {

using namespace swrast;

ClipVolume ClipVolumeOf(const ContextLinks& context) {
  const RenderShadow& shadow = context.renderState->values();
  std::vector<Vec4> planes;
  for (const unsigned plane : SetBits(shadow.clipPlaneMask)) planes.push_back(shadow.clipPlanes[plane]);
  return {context.state->transform.appliedViewport, context.state->transform.depthRange, planes};
}

/// Builds the pipeline for the state as it is, and calls `draw(VertexStage&, PrimitiveAssembler&)`.
template <class Draw>
void SwDraw(SwPathRecord& path, Draw draw) {
  const ContextLinks& context = path.links;
  const GLStateRecord& state = *context.state;
  SwOperation operation(context);
  VertexStage vertices(context, *path.programs.vertex);
  if (!vertices.isValid()) return;

  const bool renders = state.renderMode.mode == GL_RENDER;
  const std::unique_ptr<PrimitiveSink> sink =
      renders ? std::make_unique<Rasteriser>(state, operation.fragments().bounds(), operation.fragments())
              : MakeRenderModeSink(context);
  if (!sink) return;
  PrimitiveAssembler assembler(state, ClipVolumeOf(context),
                               {vertices.hasTwoSidedColors(), renders ? operation.fragments().depthStep() : 0}, *sink);
  draw(vertices, assembler);
}

}  // namespace

void SwDrawArrays(SwPathRecord& path, HwPrimitive primitive, uint32_t count) {
  SwDraw(path, [&](VertexStage& vertices, PrimitiveAssembler& assembler) {
    assembler.draw(primitive, count, [&](uint32_t i, SwVertex& vertex) { vertices.shade(i, vertex); });
  });
}

void SwDrawElements(SwPathRecord& path, HwPrimitive primitive, const IndexRanges& ranges) {
  SwDraw(path, [&](VertexStage& vertices, PrimitiveAssembler& assembler) {
    const std::span<const std::byte> indices = vertices.contentsOf(path.links.renderState->indexBuffer());
    const size_t size = ranges.type == HwIndexType::Index16 ? 2 : 4;
    for (size_t run = 0; run < ranges.counts.size(); ++run) {
      const auto bytes = indices.subspan(std::min<size_t>(ranges.offsets[run], indices.size()));
      const auto count = static_cast<uint32_t>(std::min<size_t>(ranges.counts[run], bytes.size() / size));
      assembler.draw(primitive, count, [&](uint32_t i, SwVertex& vertex) {
        uint32_t index = 0;
        std::memcpy(&index, &bytes[i * size], size);
        vertices.shade(index, vertex);
      });
    }
  });
}

}  // namespace vek
