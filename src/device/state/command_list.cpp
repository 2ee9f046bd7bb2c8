#include "device/state/command_list.h"

#include <algorithm>

#include "base/bits.h"
#include "base/scope.h"
#include "device/resource/resource_ops.h"
#include "device/state/hw_state_validation.h"

namespace vek::device {
namespace {

/// A longer list is only ever called, as it might not fit into a stream.
constexpr size_t kMaxInlineWords = 8192;

void RecordCommandRange(void* state, std::span<const uint32_t> words, std::span<const RelocationEntry>) {
  HwRenderState& recording = *static_cast<HwRenderState*>(state);
  recording.validation().rangeRecorder->append(recording.context(), words);
}

/// The streams of the key as the state binds them now.
std::vector<StreamBinding> BindingsOf(const HwRenderState& state, std::span<const uint8_t> key) {
  std::vector<StreamBinding> bindings;
  for (const uint8_t index : key)
    if (index < hw::kMaxVertexStreams) bindings.push_back(state.vertexStream(index));
  return bindings;
}

bool BoundAsKept(const HwRenderState& state, std::span<const uint8_t> key, std::span<const StreamBinding> kept) {
  const StreamBinding* binding = kept.data();
  for (const uint8_t index : key) {
    if (index >= hw::kMaxVertexStreams) continue;
    const StreamBinding& now = state.vertexStream(index);
    if (now.buffer.get() != binding->buffer.get() || now.offset != binding->offset) return false;
    ++binding;
  }
  return true;
}

}  // namespace

CommandList::CommandList() = default;
CommandList::~CommandList() = default;

RecordingScope::RecordingScope(HwRenderState& state) : state_(state) {
  if (state.validation().rangeRecorder)
    state.context().layer().sync.armSubmitRange(state.layerContext(), {RecordCommandRange, &state});
}

RecordingScope::~RecordingScope() {
  if (state_.validation().rangeRecorder) state_.context().layer().sync.fireSubmitRange(state_.layerContext());
}

std::unique_ptr<CommandList> CommandList::Record(HwContext& context, std::span<const uint8_t> key,
                                                 hw::HwPrimitive primitive, const IndexRanges& ranges) {
  HwRenderState& state = context.state();
  ValidationBlock& block = state.validation();
  const ScopedValue ownOffsets(block.noSharedBase, block.noSharedBase || !key.empty());
  // The kept commands would draw the streams as the GPU's vertex units read them, where the context's draws take the
  // processor's vertices; those are made again at each draw.
  if (key.size() > kMaxKeyBytes || TakesProcessorVertices(context) || !ValidateHwStateForDraw(context, primitive))
    return nullptr;

  auto list = std::make_unique<CommandList>();
  list->key_.assign(key.begin(), key.end());
  list->bindings_ = BindingsOf(state, key);
  list->primitive_ = primitive;
  // Memory that moves during the recording leaves it out of date at once.
  list->serial_ = context.lostCount();

  const DeviceMaskScope allGpus(context, kAllGpusMask);
  const ScopedValue recorder(block.rangeRecorder, list.get());
  if (!key.empty()) ReemitVertexStreams(state, key);
  HwDrawStream(context, primitive, ranges);
  return list;
}

void CommandList::append(const HwContext& context, std::span<const uint32_t> words) {
  const uint32_t granule = std::max<uint32_t>(context.caps().sync.commandGranularity / sizeof(uint32_t), 1);
  words_.insert(words_.end(), words.begin(), words.end());
  capacity_ = AlignUp(static_cast<uint32_t>(words_.size()), granule);
}

void CommandList::commit(HwContext& context, HwResource* resource, uint32_t offset) {
  resource_.reset();
  if (!resource) return;
  std::vector<uint32_t> padded = words_;
  padded.resize(capacity_);
  context.layer().sync.fillCommandFiller(std::span(padded).subspan(words_.size()));
  // Linked GPUs that take turns at the frames each call the copy in their own memory.
  const DeviceMaskScope allGpus(context, kAllGpusMask);
  if (UploadToHwResource(context, *resource, {.data = padded.data(), .width = storageBytes(), .x = offset}) !=
      ResourceResult::Ok)
    return;
  resource_ = resource;
  resourceOffset_ = offset;
}

CommandList::Replay CommandList::replay(HwContext& context, std::span<const uint8_t> key) {
  const bool called = resource_ && resource_->getStorage();
  if (!std::equal(key.begin(), key.end(), key_.begin(), key_.end()) || (!called && words_.size() > kMaxInlineWords))
    return Replay::Mismatch;
  // The same streams may read other attributes of the vertices under another state, such as normals in place of
  // colours once lighting is on.
  if (!BoundAsKept(context.state(), key_, bindings_)) return Replay::Mismatch;
  if (serial_ != context.lostCount()) return Replay::Moved;
  if (TakesProcessorVertices(context)) return Replay::Mismatch;

  HwRenderState& state = context.state();
  ValidationBlock& block = state.validation();
  const hw::SyncEntries& sync = context.layer().sync;
  const ScopedValue ownOffsets(block.noSharedBase, block.noSharedBase || !key.empty());
  if (!ValidateHwStateForDraw(context, primitive_)) return Replay::Mismatch;
  if (called) {
    sync.emitIndirectBufferCall(state.layerContext(), resource_->description().memory.advanced(resourceOffset_),
                                capacity_);
  } else {
    // Making room may start a new stream, which needs the state again.
    sync.reserveCommandSpace(state.layerContext(), static_cast<uint32_t>(words_.size()) + 2);
    ValidateHwStateForDraw(context, primitive_);
    sync.emitPredicatedDwords(state.layerContext(), words_);
  }

  // The list has pointed some streams elsewhere.
  if (!key.empty()) {
    block.sharedBase = 0;
    state.markDirty(HwDirty::Streams);
  }
  if (block.writesMemory) context.flush();
  return Replay::Done;
}

}  // namespace vek::device
