#include "gl/dlist/opt/list_optimiser.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "config/settings.h"
#include "gl/capture_hooks.h"
#include "gl/dlist/list_state.h"
#include "gl/dlist/opt/bounding_volume.h"
#include "gl/dlist/opt/node_roles.h"
#include "gl/dlist/opt/optimised_record.h"
#include "gl/dlist/record.h"
#include "gl/driver_context.h"
#include "gl/flush.h"
#include "gl/state/attrib/attrib_stacks.h"
#include "gl/state/gl_error.h"
#include "gl/state/state_record.h"
#include "gl/vertex/client_arrays.h"
#include "gl/vertex/primitive_modes.h"
#include "gl/vertex/stream/index_builders.h"

namespace vek::gl {
namespace {

/// Records of fewer indices are drawn whatever their place: the test would cost more than it saves.
constexpr uint64_t kLeastCulledIndices = 325;

constexpr context::AttributeMask kMaterialAttributes = ~context::AttributeMask{0}
                                                       << ToUnderlying(context::Attribute::FrontMaterial);

/// Whether a primitive given in `mode` can be read back from a list in `listMode` and drawn on its own.
bool CanDrawApart(GLenum listMode, GLenum mode) {
  if (mode == listMode) return true;
  if (listMode == GL_LINES) return mode == GL_LINE_LOOP || mode == GL_LINE_STRIP;
  return listMode == GL_TRIANGLES && (mode == GL_TRIANGLE_STRIP || mode == GL_TRIANGLE_FAN || mode == GL_QUADS);
}

template <class T>
T* CopyToPool(BlockPool& pool, std::span<const T> values) {
  void* memory = pool.allocate(values.size_bytes());
  return memory ? static_cast<T*>(std::memcpy(memory, values.data(), values.size_bytes())) : nullptr;
}

/// The pass. Its output is a second node stream, in a list object of its own that never gets a name; the nodes that it
/// copies move what they hold with them, so only one of the two streams is ever let go with its objects.
class ListOptimiser final : public DrawRunSink {
 public:
  ListOptimiser(DriverContext& context, DisplayList& list) : context_(context), list_(list) {}
  ~ListOptimiser() { discardOutput(); }

  bool run();

  void takeRun(const DrawnRun& run, std::span<const PendingDraw> draws, const VertexLayout& layout) override;
  void refuseDraw() override { ++uncaptured_; }

 private:
  struct PendingSetter {
    const ListNode* node;
    context::AttributeMask attributes;
  };

  bool enterCapture();
  void leaveCapture();
  void installHooks(StreamBuffer& stream, ListBufferChain& chain, ListBufferRecord*& current);

  void visit(const ListNode& node);
  void visitOutside(const ListNode& node, const NodeMeaning& meaning);
  void visitInside(const ListNode& node, const NodeMeaning& meaning);
  void openPrimitive(const ListNode& node);
  void closePrimitive(const ListNode& node);

  /// Everything that was captured so far becomes records, and the setters that the primitives met follow them.
  void settle();
  void copy(const ListNode& node);
  void keepSetter(const ListNode& node, context::AttributeMask attributes);
  void writeSetters(size_t count);
  void fail() { failed_ = true; }

  bool fillRecord(OptimisedListRecord& record, const DrawnRun& run, std::span<const PendingDraw> draws);
  void attachVolume(OptimisedListRecord& record);
  void discardOutput();
  void findSingleDraw();

  DriverContext& context_;
  DisplayList& list_;
  DisplayList* output_ = nullptr;
  bool failed_ = false;
  /// Draws that reached the device's side without coming from a run.
  uint32_t uncaptured_ = 0;

  ListBufferRecord* currentVertices_ = nullptr;
  ListBufferRecord* currentIndices_ = nullptr;

  /// The latest setters met inside primitives, in their order, none wholly covered by a later one.
  std::vector<PendingSetter> setters_;

  bool inside_ = false;
  GLenum mode_ = GL_POINTS;
  uint32_t vertices_ = 0;
  context::AttributeMask setInside_ = 0;
  std::vector<const ListNode*> primitiveNodes_;
  size_t settersAtBegin_ = 0;
  uint32_t splitsAtBegin_ = 0;
};

bool ListOptimiser::run() {
  BlockPool& pool = list_.heap().pool();
  void* memory = pool.allocate(sizeof(DisplayList));
  if (!memory) return false;
  output_ = new (memory) DisplayList(Ref<ListHeap>(&list_.heap()));

  GLStateRecord& state = *context_.state;
  // Errors that the replay finds say that it cannot stand for the list; they are not the application's.
  const GLenum pendingError = std::exchange(state.pendingError, GL_NO_ERROR);
  const SavedGroups saved = SaveServerGroups(state, GL_CURRENT_BIT | GL_LIGHTING_BIT);
  {
    // The array draws replay from arrays of the list's own; the application's come back once the capture has ended.
    std::optional<SavedClientArrays> arrays;
    if (enterCapture()) {
      if (const uint32_t groups = context_.lists->arrayGroups) arrays.emplace(context_, groups);
      list_.forEachNode([&](const ListNode& node) {
        if (failed_) return;
        visit(node);
        // The first error already decides that the list stays as it was compiled. Going on would only meet it again,
        // as a replay without memory would at every vertex, each time after waiting for the GPU.
        if (state.pendingError != GL_NO_ERROR) fail();
      });
      if (inside_) {
        fail();
        Execute<context::Slot::End>(context_);
      }
      settle();
    } else {
      fail();
    }
    leaveCapture();
  }
  const GLenum found = std::exchange(state.pendingError, pendingError);
  if (found != GL_NO_ERROR || uncaptured_ != 0) fail();
  if (found == GL_OUT_OF_MEMORY && pendingError == GL_NO_ERROR) state.pendingError = GL_OUT_OF_MEMORY;
  saved.restore(state);

  if (failed_) {
    list_.releaseBuffers(context_.hw);
    return false;
  }
  list_.swapNodes(*output_);
  // The old nodes' objects belong to their copies now.
  ReleaseListChunks(*output_);
  list_.trim();
  list_.uploadPending = true;
  findSingleDraw();
  if (config::CurrentSettings.UploadListsAtEnd) PrepareListForExecution(context_, list_);
  return true;
}

/// A list that is one draw, and perhaps the current values that its primitives leave, is drawn without a walk.
void ListOptimiser::findSingleDraw() {
  OptimisedListRecord* record = nullptr;
  bool single = true, together = true;
  context::AttributeMask attributes = 0;
  const std::byte *trailing = nullptr, *end = nullptr;
  list_.forEachNode([&](const ListNode& node) {
    if (!single) return;
    if (!record) {
      single = node.kind == context::SlotIndex(kOptimisedDrawKind);
      if (single) record = node.payload<OptimisedDrawNode>().record;
      return;
    }
    const NodeMeaning meaning = MeaningOf(node);
    single = meaning.role == NodeRole::Setter && (meaning.attributes & ~record->layout.mask()) == 0;
    attributes |= meaning.attributes;
    const auto* at = reinterpret_cast<const std::byte*>(&node);
    together = together && !node.ownsObjects && (!trailing || at == end);
    if (!trailing) trailing = at;
    end = at + node.size;
  });
  if (!single || !record) return;
  list_.optimisedRecord = record;
  list_.trailingSetters = trailing != nullptr;
  list_.trailingAttributes = attributes;
  if (trailing && together) list_.trailingNodes = {trailing, end};
}

void ListOptimiser::discardOutput() {
  if (!output_) return;
  // What is left in it are copies whose objects the list still owns, or the list's old nodes.
  ReleaseListChunks(*output_);
  output_->~DisplayList();
  list_.heap().pool().free(std::exchange(output_, nullptr));
}

bool ListOptimiser::enterCapture() {
  // While a frame is recorded, its capture holds the streams' memory.
  if (context_.capture && CaptureCalls().holdsCommandStreams(*context_.capture)) return false;
  FlushPendingWork(context_);
  VertexEmission& emission = context_.emission;
  if (!emission.vertices.release() || !emission.indexLists.release()) return false;
  installHooks(emission.vertices, list_.vertexBuffers, currentVertices_);
  installHooks(emission.indexLists, list_.indexBuffers, currentIndices_);
  emission.runSink = this;
  return true;
}

void ListOptimiser::installHooks(StreamBuffer& stream, ListBufferChain& chain, ListBufferRecord*& current) {
  stream.redirect(this, {.preAcquire =
                             [this, &chain, &current](StreamBuffer& s, uint32_t bytes) {
                               current = list_.newBuffer(chain, bytes);
                               if (current) s.setFixedCpuBuffer(current->data);
                               return current != nullptr;
                             },
                         .preRelease =
                             [this, &current](StreamBuffer& s) {
                               // Nothing draws from the stream's own block, so the captured bytes need not reach it.
                               if (current) list_.trimBuffer(*std::exchange(current, nullptr), s.used());
                               s.setFixedCpuBuffer(nullptr);
                               return true;
                             }});
}

void ListOptimiser::leaveCapture() {
  VertexEmission& emission = context_.emission;
  if (emission.runSink != this) return;
  FlushPendingWork(context_);
  emission.vertices.release();
  emission.indexLists.release();
  emission.runSink = nullptr;
  // A capture that began meanwhile took the pass's draws, and keeps the streams once the pass has left them.
  const capture::CaptureReplayRecord* capture = context_.capture.get();
  if (capture && CaptureCalls().holdsCommandStreams(*capture)) fail();
  emission.vertices.endRedirect(this);
  emission.indexLists.endRedirect(this);
}

void ListOptimiser::visit(const ListNode& node) {
  const NodeMeaning meaning = MeaningOf(node);
  if (inside_) return visitInside(node, meaning);
  visitOutside(node, meaning);
}

void ListOptimiser::visitOutside(const ListNode& node, const NodeMeaning& meaning) {
  switch (meaning.role) {
    case NodeRole::Begin: return openPrimitive(node);
    case NodeRole::End: return fail();
    case NodeRole::ArrayDraw:
      settle();
      // Its draws come out of the vertex path at once, and become records ahead of anything that follows.
      node.execute(context_, node);
      return settle();
    default:
      // Outside a primitive a vertex draws nothing, and the rest acts on the state when the list is called.
      settle();
      return copy(node);
  }
}

void ListOptimiser::visitInside(const ListNode& node, const NodeMeaning& meaning) {
  switch (meaning.role) {
    case NodeRole::End: return closePrimitive(node);
    case NodeRole::Vertex: ++vertices_; break;
    case NodeRole::Setter:
      // The vertices before it would take the current value of the call, which the capture cannot know.
      if (vertices_ != 0 && (meaning.attributes & ~setInside_)) return fail();
      setInside_ |= meaning.attributes;
      keepSetter(node, meaning.attributes);
      break;
    case NodeRole::Material:
      // Before the first vertex it is state that the primitive's draw reads; it goes ahead of that draw.
      if (vertices_ != 0) return fail();
      settle();
      copy(node);
      primitiveNodes_.push_back(&node);
      return;
    default: return fail();
  }
  primitiveNodes_.push_back(&node);
  node.execute(context_, node);
}

void ListOptimiser::openPrimitive(const ListNode& node) {
  mode_ = std::get<0>(node.payload<CommandNode<context::Slot::Begin, GLenum>>().arguments);
  node.execute(context_, node);
  if (!context_.insideBeginEnd) return fail();
  inside_ = true;
  vertices_ = 0;
  setInside_ = 0;
  primitiveNodes_ = {&node};
  settersAtBegin_ = setters_.size();
  splitsAtBegin_ = context_.batch.splitPrimitives;
}

void ListOptimiser::closePrimitive(const ListNode& node) {
  node.execute(context_, node);
  inside_ = false;
  // The pieces of a polygon too long for one block would show their cuts once outlined, which only a replay of its
  // commands under the polygon mode of the call leaves out.
  if (mode_ == GL_POLYGON && context_.batch.splitPrimitives != splitsAtBegin_) return fail();
  if (vertices_ >= RulesOf(mode_).minimum) return;
  // Nothing is drawn for it, but its commands still set values and may find errors: they stay as they are, after
  // the setters that the primitives before it left, which its own must not join.
  setters_.resize(settersAtBegin_);
  settle();
  for (const ListNode* kept : primitiveNodes_) copy(*kept);
  copy(node);
}

void ListOptimiser::settle() {
  FlushPendingWork(context_);
  writeSetters(setters_.size());
}

void ListOptimiser::copy(const ListNode& node) {
  if (failed_) return;
  try {
    output_->appendCopy(node);
  } catch (const std::bad_alloc&) {
    RecordGLError(context_, GL_OUT_OF_MEMORY);
    fail();
  }
}

void ListOptimiser::keepSetter(const ListNode& node, context::AttributeMask attributes) {
  std::erase_if(setters_, [&](const PendingSetter& older) { return (older.attributes & ~attributes) == 0; });
  settersAtBegin_ = std::min(settersAtBegin_, setters_.size());
  setters_.push_back({&node, attributes});
}

void ListOptimiser::writeSetters(size_t count) {
  for (size_t i = 0; i < count; ++i) copy(*setters_[i].node);
  setters_.erase(setters_.begin(), setters_.begin() + static_cast<ptrdiff_t>(count));
}

void ListOptimiser::takeRun(const DrawnRun& run, std::span<const PendingDraw> draws, const VertexLayout& layout) {
  const uint32_t refused = std::exchange(uncaptured_, 0);
  if (failed_) return;
  // Only draws from index lists of their own, in buffers of the list, can be drawn again; and materials have no
  // arrays, which a list whose upload failed draws from. A later piece of a strip too long for one draw goes on from
  // the piece before, which a record drawn by itself would not.
  if (refused != 1 || !run.ownIndices || run.wideIndices || run.counts.empty() || draws.front().continuesStrip ||
      !currentVertices_ || !currentIndices_ || draws.size() > kMaxRecordPrimitives ||
      (layout.mask() & kMaterialAttributes))
    return fail();
  OptimisedListRecord* record = CreateOptimisedRecord(list_);
  if (!record) {
    RecordGLError(context_, GL_OUT_OF_MEMORY);
    return fail();
  }
  record->layout = layout;
  record->vertexBuffer = currentVertices_;
  record->indexBuffer = currentIndices_;
  record->edgeFlagsAllTrue = context_.emission.edgeFlagsAllTrue;
  if (!fillRecord(*record, run, draws)) return fail();
  attachVolume(*record);
  try {
    output_->append(kOptimisedDrawKind, OptimisedDrawNode{record});
  } catch (const std::bad_alloc&) {
    RecordGLError(context_, GL_OUT_OF_MEMORY);
    fail();
  }
}

bool ListOptimiser::fillRecord(OptimisedListRecord& record, const DrawnRun& run, std::span<const PendingDraw> draws) {
  BlockPool& pool = list_.heap().pool();
  const auto count = static_cast<uint32_t>(draws.size());
  record.mode = run.mode;
  record.primitiveCount = static_cast<uint16_t>(count);
  record.issuedMode = draws.front().mode;
  if (run.counts.size() == count && count > 1) {
    record.form = RecordForm::Separate;
    record.counts = CopyToPool(pool, run.counts);
    record.offsets = CopyToPool(pool, run.offsets);
    record.joinedOffset = run.offsets.front();
    return record.counts && record.offsets;
  }
  if (run.counts.size() != 1 || run.parts.size() != count + 1) return false;
  record.joinedCount = run.counts.front();
  record.joinedOffset = run.offsets.front();

  const bool sameModes = std::ranges::all_of(draws, [&](const PendingDraw& draw) { return draw.mode == run.mode; });
  const bool joinedStrips = run.mode == GL_TRIANGLE_STRIP && count > 1;
  if (sameModes && !joinedStrips) {
    record.form = RecordForm::Joined;
    if (count == 1) return true;
  } else {
    record.form = run.mode == GL_LINES ? RecordForm::JoinedLines : RecordForm::JoinedTriangles;
  }
  std::vector<uint32_t> vertices(count), offsets(count);
  std::vector<GLenum> modes(count);
  bool mixed = false;
  for (uint32_t i = 0; i < count; ++i) {
    const PendingDraw& draw = draws[i];
    if (!CanDrawApart(run.mode, draw.mode)) return false;
    vertices[i] = draw.count;
    // A joined strip's own indices end its part, after the join.
    offsets[i] = joinedStrips ? run.parts[i + 1] - draw.count * uint32_t{sizeof(uint16_t)} : run.parts[i];
    modes[i] = draw.mode;
    mixed |= draw.mode != record.issuedMode;
  }
  record.quadsCutFromFirstVertex =
      run.mode == GL_TRIANGLES && !mixed && record.issuedMode == GL_QUADS && config::CurrentSettings.QuadsAsTriangles;
  record.counts = CopyToPool(pool, std::span<const uint32_t>(vertices));
  record.offsets = CopyToPool(pool, std::span<const uint32_t>(offsets));
  if (mixed) record.issuedModes = CopyToPool(pool, std::span<const GLenum>(modes));
  return record.counts && record.offsets && (!mixed || record.issuedModes);
}

/// A box around the vertices that the record's indices name, where culling is on and the positions are three floats.
void ListOptimiser::attachVolume(OptimisedListRecord& record) {
  const VertexLayout& layout = record.layout;
  const context::Attribute position =
      layout.has(context::Attribute::Position) ? context::Attribute::Position : context::Attribute::Generic0;
  if (!config::CurrentSettings.ListCulling || record.indexCount() < kLeastCulledIndices ||
      layout.format(position) != AttributeFormat::Floats(3))
    return;
  const auto* stored = reinterpret_cast<const uint16_t*>(record.indexBuffer->data);
  std::vector<uint16_t> indices;
  if (record.form == RecordForm::Separate) {
    for (uint32_t i = 0; i < record.primitiveCount; ++i) {
      const uint16_t* first = stored + record.offsets[i] / sizeof(uint16_t);
      indices.insert(indices.end(), first, first + record.counts[i]);
    }
  } else {
    const uint16_t* first = stored + record.joinedOffset / sizeof(uint16_t);
    indices.assign(first, first + record.joinedCount);
  }
  record.volume = CreateBoundingVolume(list_.heap().pool(), BoundingVolume::Kind::Box);
  if (record.volume)
    record.volume->build(record.vertexBuffer->data + layout.offset(position), layout.stride(), indices);
}

}  // namespace

bool OptimiseList(DriverContext& context, DisplayList& list) {
  if (list.holdsTextureImages && config::CurrentSettings.MarkListMipmapChains) MarkMipmapChains(context, list);
  if (!list.holdsGeometry || config::CurrentSettings.NoListOptimisation) return false;
  return ListOptimiser(context, list).run();
}

}  // namespace vek::gl
