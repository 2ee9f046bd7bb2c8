// Draws with the render state that is bound to the context. There is no first vertex: the offsets of the streams say
// where a draw begins.
#pragma once

#include <cstdint>
#include <span>

#include "hw/entries/draw_entries.h"

namespace vek::device {

class HwContext;
class HwResource;

/// Runs of indices in the bound index buffer: run i has `counts[i]` of them from byte `offsets[i]` on.
struct IndexRanges {
  hw::HwIndexType type = hw::HwIndexType::Index16;
  std::span<const uint32_t> counts;
  std::span<const uint32_t> offsets;
};

/// Whether every draw of the context takes the processor's vertices, whatever the load balance would say.
bool TakesProcessorVertices(const HwContext& context);
/// These draw with the vertices that the context's processor path transforms; the context has that path.
void DrawProcessorPrimitives(HwContext& context, hw::HwPrimitive primitive, uint32_t vertexCount,
                             uint32_t instanceCount = 1);
void DrawProcessorElements(HwContext& context, hw::HwPrimitive primitive, const IndexRanges& ranges);

/// While it lives, the context's draws take the processor's vertices (`software`) or the hardware vertex program:
/// the road of a draw that the software path gives up, or of one that the load balance gives to the processor.
class VertexPathScope {
 public:
  VertexPathScope(HwContext& context, bool software);
  ~VertexPathScope();
  VertexPathScope(const VertexPathScope&) = delete;
  VertexPathScope& operator=(const VertexPathScope&) = delete;

 private:
  HwContext& context_;
  bool software_;
  bool was_;
};

void HwDrawPrimitives(HwContext& context, hw::HwPrimitive primitive, uint32_t vertexCount, uint32_t instanceCount = 1);
void HwDrawStream(HwContext& context, hw::HwPrimitive primitive, const IndexRanges& ranges);
/// Draws a list of primitives that the software vertex path has made, in as many pieces as the hardware needs.
void HwDrawSwVertices(HwContext& context, hw::HwPrimitive primitive, hw::HwIndexType type, HwResource& indexBuffer,
                      uint32_t byteOffset, uint32_t indexCount);

}  // namespace vek::device
