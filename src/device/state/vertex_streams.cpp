/*
 * Points the hardware's vertex streams at their buffers before a draw. On the GPU's path,
 * `EmitVertexStreams()` looks for a base vertex shared by the streams and sends those that moved,
 * or the whole set when the shared buffer is new. On the processor's path,
 * `ValidateSoftwareVertexPath()` sets up the vertex unit and then points the streams at the
 * program's output. Both record what they sent in the `ValidationBlock`, against which the next
 * draw is compared.
 */
#include <algorithm>

#include "device/program/software_vertex_path.h"
#include "device/program/stage_programs.h"
#include "device/state/command_list.h"
#include "device/state/hw_state_validation.h"

namespace vek::device {

using hw::VertexStream;

namespace {

/// A stream without a buffer has no bytes, so its fetches give 0.
VertexStream StreamAt(HwContext& context, HwResource* buffer, uint64_t offset) {
  // Static, because the returned stream keeps a pointer to it beyond this call.
  static constexpr hw::SurfaceAddressRef kNowhere;
  // An offset at or past the end counts as no buffer, which also keeps the size subtraction below
  // from wrapping.
  if (!buffer || !buffer->getStorage() || offset >= buffer->storageSize()) return {.memory = &kNowhere};
  buffer->refresh(context);
  return {&buffer->description().memory, offset, static_cast<uint32_t>(buffer->storageSize() - offset)};
}

// The fetch program must already be bound, since the pointer is followed unchecked.
HwFetchProgram& BoundFetchProgram(const HwRenderState& state) {
  return static_cast<HwFetchProgram&>(*state.program(HwStage::Fetch));
}

/// Where all streams advance through one buffer at one stride, the first vertex that they have in common is sent as the
/// base vertex. The next draw from that buffer then needs only another base.
struct SharedStreamBase {
  uint32_t handle = 0;
  uint32_t stride = 0;
  uint64_t index = 0;
};

// Finds the lowest whole vertex among the advancing streams. Offsets 96 and 76 at stride 16 start
// at vertices 6 and 4, so the base is 4 and offsets 32 and 12 remain.
SharedStreamBase FindSharedBase(HwRenderState& state, const HwFetchProgram& fetch) {
  SharedStreamBase base;
  for (uint32_t stream = 0; stream < fetch.streamCount(); ++stream) {
    const uint32_t stride = fetch.stride(stream);
    const StreamBinding& binding = state.vertexStream(stream);
    // A stream that does not advance is unaffected by the base vertex, so it neither sets nor
    // prevents a shared one.
    if (stride == 0) continue;
    const uint32_t handle = binding.buffer ? binding.buffer->description().memory.handle : 0;
    if (base.stride == 0) base = {handle, stride, binding.offset / stride};
    // One stream with another buffer or stride, or with none, rules sharing out; the handle of 0
    // returned tells the caller so.
    if (handle == 0 || handle != base.handle || stride != base.stride) return {};
    base.index = std::min(base.index, binding.offset / stride);
  }
  return base;
}

void SetSharedBase(HwRenderState& state, const SharedStreamBase& base) {
  ValidationBlock& block = state.validation();
  block.sharedBase = base.handle;
  if (std::exchange(block.sharedBaseIndex, base.index) != base.index)
    state.context().layer().draw.setBaseVertexIndex(state.layerContext(), static_cast<uint32_t>(base.index));
}

/// For a chip that does not stop its fetches at the end of a stream: the largest index that it may fetch, the last
/// vertex that every stream holds whole.
void EmitIndexRange(HwRenderState& state, const HwFetchProgram& fetch, std::span<const VertexStream> streams) {
  if (state.context().caps().draw.clampsFetches) return;
  // The largest value stands for no limit, and stays when the check is off or no stream advances.
  uint32_t vertices = UINT32_MAX;
  for (uint32_t stream = 0; stream < streams.size() && state.validation().checkVertexLimit; ++stream)
    if (const uint32_t stride = fetch.stride(stream)) vertices = std::min(vertices, streams[stream].size / stride);
  // 100 bytes at stride 12 hold 8 whole vertices, so the largest index is 7. Zero is left alone,
  // since subtracting 1 would wrap to no limit.
  const uint32_t largest = vertices == UINT32_MAX || vertices == 0 ? vertices : vertices - 1;
  state.context().layer().draw.setIndexRange(state.layerContext(), 0, largest);
}

void EmitSoftwareVertexStreams(HwRenderState& state, const SoftwareVertexProgram::Output& output) {
  HwContext& context = state.context();
  const auto streams =
      std::span(state.validation().streams).first(std::min<size_t>(output.streamOffsets.size(), hw::kMaxVertexStreams));
  for (size_t stream = 0; stream < streams.size(); ++stream)
    streams[stream] = StreamAt(context, output.buffer, output.baseOffset + output.streamOffsets[stream]);
  context.layer().draw.setVertexStreams(state.layerContext(), streams);
  // Returns the base vertex to 0 and forgets the shared buffer, so the next `EmitVertexStreams()`
  // sends its whole set.
  SetSharedBase(state, {});
  EmitIndexRange(state, *output.fetch, streams);
}

}  // namespace

void EmitVertexStreams(HwRenderState& state) {
  HwContext& context = state.context();
  ValidationBlock& block = state.validation();
  const hw::DrawEntries& layer = context.layer().draw;
  const HwFetchProgram& fetch = BoundFetchProgram(state);

  const bool shares = context.caps().draw.baseVertexIndex && !block.noSharedBase;
  const SharedStreamBase base = shares ? FindSharedBase(state, fetch) : SharedStreamBase();
  // Must be read before `SetSharedBase()` overwrites the remembered handle.
  const bool sendAll = base.handle == 0 || base.handle != block.sharedBase;
  SetSharedBase(state, base);

  const auto streams = std::span(block.streams).first(fetch.streamCount());
  for (uint32_t index = 0; index < streams.size(); ++index) {
    const StreamBinding& binding = state.vertexStream(index);
    // Cannot go below zero, as the base is the smallest start of the advancing streams. If offsets
    // 96 and 76 move on to 192 and 172 at stride 16, the base becomes 10 and 32 and 12 remain
    // again, so no stream needs sending.
    const uint64_t offset = binding.offset - base.index * fetch.stride(index);
    const VertexStream previous = std::exchange(streams[index], StreamAt(context, binding.buffer.get(), offset));
    const bool moved = previous.offset != streams[index].offset || previous.memory != streams[index].memory;
    if (!sendAll && moved) layer.setVertexStream(state.layerContext(), streams[index], index);
  }
  if (sendAll) layer.setVertexStreams(state.layerContext(), streams);
  EmitIndexRange(state, fetch, streams);
}

void ReemitVertexStreams(HwRenderState& state, std::span<const uint8_t> streams) {
  HwContext& context = state.context();
  // One group, so that no flush cuts the recording short.
  const hw::PacketGroup group(*state.layerContext().commandBuffer);
  const RecordingScope recording(state);
  for (const uint8_t index : streams) {
    if (index >= hw::kMaxVertexStreams) continue;
    const StreamBinding& binding = state.vertexStream(index);
    // Uses the bindings' full offsets, with no shared base taken off.
    context.layer().draw.setVertexStream(state.layerContext(), StreamAt(context, binding.buffer.get(), binding.offset),
                                         index);
  }
}

void ValidateSoftwareVertexPath(HwRenderState& state, Flags<HwDirty> changed) {
  HwContext& context = state.context();
  const hw::VertexShaderEntries& layer = context.layer().vertex;
  auto& program = static_cast<HwVertexProgram&>(*state.program(HwStage::Vertex));
  const SoftwareVertexProgram* compiled = program.getSoftwareProgram(context);
  if (!compiled) return;

  const bool passThrough = context.pathFlags.any(VertexPath::PassThroughProgram);
  layer.setBypass(state.layerContext(), !passThrough);
  state.validation().vertexUnitBypassed = !passThrough;
  // Passing vertices through still takes a bound vertex program, the twin, which is bound again
  // when the vertex program changes.
  if (passThrough && changed.any(HwDirty::VertexProgram)) program.twin(context)->bind(context);

  const SoftwareVertexProgram::Output output = compiled->output(passThrough);
  // The exchange stands first so that it runs whatever the flags say; after the `||` it could be
  // skipped and leave an old program remembered.
  if (std::exchange(state.validation().lastSoftwareProgram, compiled) != compiled ||
      changed.any(HwDirty::FetchProgram | HwDirty::VertexProgram)) {
    output.fetch->bind(context);
    layer.setInterpolatorControl(state.layerContext(), output.description, InterpolatorControlOf(state));
  }
  // Runs even when the program is unchanged, because the streams are taken from the output just
  // obtained.
  EmitSoftwareVertexStreams(state, output);
}

}  // namespace vek::device
