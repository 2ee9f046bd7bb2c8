#include "device/state/draw.h"

#include <algorithm>

#include "base/bits.h"
#include "base/scope.h"
#include "device/program/software_vertex_path.h"
#include "device/program/stage_programs.h"
#include "device/state/command_list.h"
#include "device/state/hw_state_validation.h"

namespace vek::device {

using hw::HwPrimitive;

namespace {

/// A fetch program that takes the corners of patches needs the tessellator.
bool DrawsPatches(const HwRenderState& state) {
  const auto* fetch = static_cast<const HwFetchProgram*>(state.program(HwStage::Fetch));
  return fetch && fetch->takesPatches();
}

/// Validates, and lets `write` add the draw packets. False when nothing can be drawn.
template <class Write>
bool DrawFrame(HwContext& context, HwPrimitive primitive, Write write) {
  if (!ValidateHwStateForDraw(context, primitive)) return false;
  HwRenderState& state = context.state();
  if (state.validation().rangeRecorder) {
    const RecordingScope recording(state);
    write(context.layer().draw, state.layerContext());
  } else {
    write(context.layer().draw, state.layerContext());
  }
  if (state.validation().writesMemory) context.flush();
  return true;
}

/// The layer takes as many ranges as fit into the stream; the rest need the state again, in the next one.
void DrawRanges(HwContext& context, HwPrimitive primitive, HwResource* buffer, uint64_t offset, IndexRanges ranges) {
  if (!buffer || !buffer->getStorage()) return;
  const auto writeSome = [&](const hw::DrawEntries& layer, hw::HwLayerContext& layerContext) {
    buffer->refresh(context);
    const size_t written =
        layer.drawIndexedMulti(layerContext, {&buffer->description().memory, offset, primitive, ranges.type,
                                              ranges.counts, ranges.offsets, DrawsPatches(context.state())});
    ranges.counts = ranges.counts.subspan(written);
    ranges.offsets = ranges.offsets.subspan(written);
  };
  while (!ranges.counts.empty() && DrawFrame(context, primitive, writeSome)) {
  }
}

}  // namespace

bool TakesProcessorVertices(const HwContext& context) {
  return (context.pathFlags.any(VertexPath::AlwaysSoftware) || context.vertexPathMode() != 0) &&
         context.softVapPipeline();
}

namespace {

/// A draw that every draw of the context gives the processor is not one that the load balance gave it.
SoftwareVertexPath& ProcessorPath(HwContext& context) {
  if (TakesProcessorVertices(context)) context.pathFlags.clear(VertexPath::BalancedToProcessor);
  return *context.softVapPipeline();
}

}  // namespace

void DrawProcessorPrimitives(HwContext& context, HwPrimitive primitive, uint32_t vertexCount, uint32_t instanceCount) {
  SoftwareVertexPath& path = ProcessorPath(context);
  // The path may draw one strip as several, each going on from the one before; the flag is given back as it was.
  bool& continues = context.state().validation().continuesStrip;
  const ScopedValue strip(continues, continues);
  // The processor reads the buffers until the draw ends, whatever streams it sends on the way.
  const SubmissionWaitHold reading(context);
  path.drawArrays(primitive, vertexCount, instanceCount);
}

void DrawProcessorElements(HwContext& context, HwPrimitive primitive, const IndexRanges& ranges) {
  SoftwareVertexPath& path = ProcessorPath(context);
  bool& continues = context.state().validation().continuesStrip;
  const ScopedValue strip(continues, continues);
  const SubmissionWaitHold reading(context);
  path.drawElements(primitive, ranges);
}

VertexPathScope::VertexPathScope(HwContext& context, bool software)
    : context_(context),
      software_(software),
      was_(std::exchange(context.state().validation().softwareVertexPath, software)) {
  ++context_.state().validation().vertexPathScopes;
  if (was_ == software_) return;
  context_.state().markDirty(HwDirty::VertexProgram | HwDirty::FetchProgram | HwDirty::Streams);
  context_.state().validation().lastSoftwareProgram = nullptr;
  context_.state().vertexPathChanged();
}

VertexPathScope::~VertexPathScope() {
  --context_.state().validation().vertexPathScopes;
  if (was_ == software_) return;
  context_.state().validation().softwareVertexPath = was_;
  context_.state().validation().lastSoftwareProgram = nullptr;
  context_.state().markDirty(HwDirty::VertexProgram | HwDirty::FetchProgram | HwDirty::Streams);
  context_.state().vertexPathChanged();
}

void HwDrawPrimitives(HwContext& context, HwPrimitive primitive, uint32_t vertexCount, uint32_t instanceCount) {
  if (vertexCount == 0 || instanceCount == 0) return;
  DrawFrame(context, primitive, [&](const hw::DrawEntries& layer, hw::HwLayerContext& layerContext) {
    layer.drawAuto(layerContext, primitive, vertexCount, DrawsPatches(context.state()), instanceCount);
  });
}

void HwDrawStream(HwContext& context, HwPrimitive primitive, const IndexRanges& ranges) {
  const StreamBinding& indices = context.state().indexBuffer();
  DrawRanges(context, primitive, indices.buffer.get(), indices.offset, ranges);
}

void HwDrawSwVertices(HwContext& context, HwPrimitive primitive, hw::HwIndexType type, HwResource& indexBuffer,
                      uint32_t byteOffset, uint32_t indexCount) {
  // A multiple of 12 ends between two points, lines, triangles or quads.
  const hw::DrawCaps& caps = context.caps().draw;
  const uint32_t piece = AlignDown((type == hw::HwIndexType::Index16 ? caps.maxIndices16 : caps.maxIndices32) - 1, 12);
  // A line strip's next piece starts again at the last vertex of the one before, so that no segment is lost.
  const uint32_t overlap = primitive == HwPrimitive::LineStrip ? 1 : 0;
  while (indexCount > overlap) {
    const uint32_t count = std::min(indexCount, piece);
    DrawRanges(context, primitive, &indexBuffer, 0, {type, {&count, 1}, {&byteOffset, 1}});
    // The processor's pieces of one strip or loop keep one stipple pattern running.
    if (primitive == HwPrimitive::LineStrip) context.state().validation().continuesStrip = true;
    if (count == indexCount) break;
    byteOffset += (count - overlap) * ToUnderlying(type) * sizeof(uint16_t);
    indexCount -= count - overlap;
  }
}

}  // namespace vek::device
