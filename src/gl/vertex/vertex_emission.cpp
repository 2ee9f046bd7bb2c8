/*
 * Stages vertices and index lists in stream buffers and passes draws on to the device. Array and
 * indexed draws wait in two lists; `takeVertices`, the switches for list compiling and capture,
 * and `LentStaging` flush them before they replace a block or change how draws combine. `prepare`
 * makes a single draw ready: it sends staged bytes, sets the punt conditions and binds the fetch
 * state. The draw, record and replay methods each build a `DrawCall` and leave the choice of its
 * road to the shared table. `LentStaging` swaps the memory beneath both staging streams for as
 * long as it lives.
 */
#include "gl/vertex/vertex_emission.h"

#include <numeric>

#include "config/application.h"
#include "config/settings.h"
#include "device/hw_context.h"
#include "device/memory/gpu_heap.h"
#include "device/state/render_state.h"
#include "gl/capture_hooks.h"
#include "gl/driver_context.h"
#include "gl/state/gl_error.h"
#include "gl/state/punt/punt_evaluation.h"
#include "gl/vertex/draw_roads.h"
#include "gl/vertex/render_mode_state.h"
#include "program/keys/key_setters.h"

namespace vek::gl {

using device::CommandList;
using device::IndexRanges;
using hw::HwPrimitive;

VertexEmission::VertexEmission(const context::ContextLinks& links) : fetch(links), links_(links) {}
VertexEmission::~VertexEmission() = default;

void VertexEmission::create() {
  // The heap comes first, since `fetch.create` and `setLimits` both dereference it.
  heap_ = std::make_unique<device::GpuHeap>(links_.hw->device(), device::GpuHeapOptions{.persistentMap = true});
  fetch.create(*heap_);
  setLimits(DrawLimits::Of(*links_.hw));
  // An index that the application gives beyond its arrays would have a chip whose fetches do not stop at the end of a
  // stream read past it, even outside memory: such a chip is told the range of every draw.
  links_.renderState->setEnable(device::HwEnable::VertexLimitCheck, true);
}

void VertexEmission::destroy() {
  links_.driver->arrays.releaseBuffers();
  fetch.destroy();
  links_.renderState->setIndexBuffer(nullptr);
  // The streams give up their blocks before the heap that these came from is emptied and
  // destroyed.
  for (StreamBuffer* stream : {&vertices, &indexLists, &sequential_, &captureSequential_}) stream->release();
  if (heap_) heap_->empty(*links_.hw);
  heap_.reset();
}

void VertexEmission::setLimits(const DrawLimits& newLimits) {
  limits = newLimits;
  combining.concatenates = limits.combinesDraws;
  combining.merges = limits.combinesDraws && config::ApplicationId != config::Application::Xsi;
  for (StreamBuffer* stream : {&vertices, &indexLists, &sequential_, &captureSequential_}) {
    // On the first call the streams have no block to give up; later this clears the old one, so
    // that the next is taken at the new size.
    stream->release();
    stream->create(links_, *heap_, stream == &vertices ? limits.vertexBlockBytes() : limits.indexBlockBytes());
  }
  links_.driver->pendingValidation.set(Validation::Arrays);
}

void VertexEmission::flushLists() {
  // Waiting draws are flushed with the plan's present layout, so they must go out before the plan
  // changes.
  const VertexLayout& layout = links_.driver->arrays.plan.staged;
  if (!arrayDraws.empty()) arrayDraws.flush(*this, layout);
  if (!indexedDraws.empty()) indexedDraws.flush(*this, layout);
}

std::optional<uint32_t> VertexEmission::takeVertices(uint64_t count, uint32_t stride) {
  // Rounded up to a whole record, as vertices are addressed by number: with 100 bytes used and a
  // stride of 24, `first` is 5, and ten records fill bytes 120 to 359. `stride` must not be 0.
  uint32_t first = (vertices.used() + stride - 1) / stride;
  if (first + count > limits.maxStagedVertices() || (first + count) * stride > vertices.size()) {
    flushPendingDraws();
    if (!vertices.acquire(count * stride)) {
      reportOutOfMemory();
      return std::nullopt;
    }
    first = 0;
  }
  vertices.setUsed(static_cast<uint32_t>((first + count) * stride));
  return first;
}

GpuLocation VertexEmission::sequentialIndicesIn(StreamBuffer& stream) {
  if (!stream.hasBlock() && stream.acquire()) {
    auto* const indices = reinterpret_cast<uint16_t*>(stream.data());
    std::iota(indices, indices + limits.maxStagedVertices(), uint16_t{0});
    // Sent by hand, because `used()` stays 0 here and `sendWritten` would find nothing to send.
    // After a failure the release lets the next call try again, and the location returned has no
    // buffer.
    if (!stream.send(0, limits.maxStagedVertices() * sizeof(uint16_t))) stream.release();
  }
  return stream.location();
}

CombiningRules VertexEmission::combiningRules() const {
  // Selection and feedback report primitives as the application gave them.
  const context::PuntKey key = links_.punt->key;
  const bool renders = !key.any(context::PuntBit::SoftwareRenderMode | context::PuntBit::SelectionByVertexPath) &&
                       !links_.driver->renderMode->selectsOnGpu();
  CombiningRules rules = combining;
  // In GL the stipple pattern runs on along a strip but starts anew for each separate line.
  rules.lines = renders && !key.any(context::PuntBit::LineStipple);
  // Behind the tessellator a patch's corners are its first vertex and the two after that one, which no rewritten
  // index list keeps.
  rules.polygons = renders && !key.any(context::kUnfilledPolygonModes) && !fetch.corners();
  return rules;
}

bool VertexEmission::prepare(GLenum mode, const GpuLocation* indices) {
  if (!vertices.sendWritten() || !indexLists.sendWritten()) {
    reportOutOfMemory();
    return false;
  }
  context::PuntState& punt = *links_.punt;
  // `edgeFlagsAllTrue` spares a draw the punt when its per-vertex flags are known to change
  // nothing.
  const bool hasEdgeFlags =
      (fetch.perVertexMask() & context::MaskOf(context::Attribute::EdgeFlag)) && !edgeFlagsAllTrue;
  if (!config::CurrentSettings.NoEdgeFlagPunt)
    punt.setCondition(context::PuntBit::EdgeFlags, hasEdgeFlags || fetch.hasFalseEdgeFlagConstant());
  punt.setCondition(context::PuntBit::CutOutline, cutsOutline);
  punt.setCondition(context::PuntBit::VertexRecordTooWide, fetch.widestStride() > limits.maxFetchStride);
  program::SetVertexInputMask(*links_.programs, fetch.perVertexMask());
  // This may choose another vertex program, so the fetch state follows it.
  if (!EvaluatePuntMode(punt, mode) || !fetch.emit()) return false;
  if (indices) links_.renderState->setIndexBuffer(indices->buffer, indices->offset);
  return true;
}

ScopedValue<bool> VertexEmission::continueStrip(bool continues) {
  bool& flag = links_.renderState->validation().continuesStrip;
  return {flag, continues};
}

ScopedValue<bool> VertexEmission::leavePolygonOpen(bool goesOn) {
  return {links_.renderState->validation().polygonGoesOn, goesOn};
}

void VertexEmission::drawArrays(GLenum mode, uint32_t count) {
  DrawOnRoad({.context = *links_.driver, .kind = DrawKind::Device, .mode = mode, .count = count, .device = {}});
}

void VertexEmission::drawElements(GLenum mode, GpuLocation indices, const IndexRanges& ranges) {
  DrawOnRoad({.context = *links_.driver, .kind = DrawKind::Device, .mode = mode, .device = {&ranges, &indices}});
}

std::unique_ptr<CommandList> VertexEmission::recordElements(GLenum mode, GpuLocation indices,
                                                            const IndexRanges& ranges) {
  DrawCall call = {.context = *links_.driver, .kind = DrawKind::Device, .mode = mode, .device = {&ranges, &indices}};
  const DrawRoad road = ChooseDeviceRoad(call);
  std::unique_ptr<CommandList> commands;
  if (KeepsDrawCommands(*links_.driver, road))
    commands = CommandList::Record(*links_.hw, perVertexStreams(), static_cast<HwPrimitive>(mode), ranges);
  // `Record` has drawn already when it returns commands, so the draw runs here only without them;
  // otherwise it would be made twice.
  if (!commands) DrawOnChosenRoad(road, call);
  return commands;
}

CommandList::Replay VertexEmission::replayElements(GLenum mode, GpuLocation indices, const IndexRanges& ranges,
                                                   CommandList& commands) {
  DrawCall call = {.context = *links_.driver, .kind = DrawKind::Device, .mode = mode, .device = {&ranges, &indices}};
  const DrawRoad road = ChooseDeviceRoad(call);
  // A road that draws nothing is still followed and counts as done, so that the caller does not
  // take the commands for outdated.
  if (!DrawsAnything(road)) {
    DrawOnChosenRoad(road, call);
    return CommandList::Replay::Done;
  }
  const CommandList::Replay result = KeepsDrawCommands(*links_.driver, road)
                                         ? commands.replay(*links_.hw, perVertexStreams())
                                         : CommandList::Replay::Mismatch;
  if (result != CommandList::Replay::Done) DrawOnChosenRoad(road, call);
  return result;
}

std::span<const uint8_t> VertexEmission::perVertexStreams() {
  perVertexStreams_.clear();
  // Elements with a stride of 0 give every vertex the same value, so they are left out. The span
  // returned views a member and holds only until the next call.
  for (const shader::FetchElementDescription& element : fetch.elements())
    if (element.stride != 0) perVertexStreams_.push_back(static_cast<uint8_t>(element.stream));
  return perVertexStreams_;
}

capture::CaptureReplayRecord* VertexEmission::capturingRecord() const {
  capture::CaptureReplayRecord* record = links_.driver->capture.get();
  return record && CaptureCalls().isCapturing(*record) ? record : nullptr;
}

void VertexEmission::reportOutOfMemory() const { RecordGLError(links_, GL_OUT_OF_MEMORY); }

void VertexEmission::setListCompile(bool compiling) {
  // What waits was gathered under the old limits, so it goes out before they change.
  flushPendingDraws();
  ownIndexLists_ = compiling;
  applyCombiningLimits();
}

void VertexEmission::setCaptureLimits(bool capturing) {
  flushPendingDraws();
  capturing_ = capturing;
  applyCombiningLimits();
}

void VertexEmission::applyCombiningLimits() {
  constexpr CombiningRules kUsual;
  constexpr uint32_t kUnlimited = UINT32_MAX;
  // Either reason is enough: if a capture ends while a list is still being compiled, the limits
  // stay lifted. The one for merged indexed draws goes the other way, to 0.
  const bool unlimited = ownIndexLists_ || capturing_;
  combining.maxConcatenatedVertices = unlimited ? kUnlimited : kUsual.maxConcatenatedVertices;
  combining.maxMergedVertices = unlimited ? kUnlimited : kUsual.maxMergedVertices;
  combining.maxMergedIndexedVertices = unlimited ? 0 : kUsual.maxMergedIndexedVertices;
}

bool VertexEmission::dedupsVertices() const {
  // While a frame is captured, the recording describes the vertices as the draws staged them.
  return ownIndexLists_ && config::CurrentSettings.DedupListVertices && !fetch.corners() &&
         (!capturing_ || config::CurrentSettings.CaptureDedupVertices);
}

std::span<uint32_t> VertexEmission::dedupMap(uint32_t count) {
  // The map only grows and is not cleared: after a call for 500, one for 200 gets the first 200
  // entries with whatever values they held.
  if (dedupMap_.size() < count) dedupMap_.resize(count);
  return {dedupMap_.data(), count};
}

void VertexEmission::forgetStagedCopies() { links_.driver->arrays.plan.lockedCopy.reset(); }

LentStaging::LentStaging(VertexEmission& emission, BlockLender& vertices, BlockLender& indices) : emission_(emission) {
  lendFrom(&vertices, &indices);
}

LentStaging::~LentStaging() { lendFrom(nullptr, nullptr); }

void LentStaging::lendFrom(BlockLender* vertices, BlockLender* indices) {
  // Must precede the releases, which give up the blocks that the waiting draws read; on the way
  // out these go back to the lenders.
  emission_.flushPendingDraws();
  // The next draw of either kind takes a fresh block, from the lender or from the heap again.
  emission_.vertices.release();
  emission_.indexLists.release();
  emission_.vertices.lendFrom(vertices);
  emission_.indexLists.lendFrom(indices);
}

}  // namespace vek::gl
