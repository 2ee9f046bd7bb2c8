#include "gl/dlist/opt/draw_batcher.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/scope.h"
#include "config/settings.h"
#include "context/dispatch/entry.h"
#include "context/names/object_namespace.h"
#include "device/device_properties.h"
#include "device/hw_context.h"
#include "device/memory/gpu_heap.h"
#include "gl/capture_hooks.h"
#include "gl/dlist/list_state.h"
#include "gl/dlist/opt/bounding_volume.h"
#include "gl/dlist/opt/optimised_record.h"
#include "gl/dlist/opt/record_drawers.h"
#include "gl/driver_context.h"
#include "gl/execute.h"
#include "gl/state/state_record.h"
#include "gl/vertex/draw_validation.h"
#include "gl/vertex/stream/index_builders.h"

namespace vek::gl {

using context::DispatchPair;
using context::Slot;
using device::HwContext;

/// The most calls that one batch learns.
constexpr uint32_t kMostBatchEntries = 256;
constexpr uint32_t kNoEntry = UINT32_MAX;

/// One call of the sequence: the list and what its record holds, while the batch is learning.
struct BatchEntry {
  GLuint name;
  /// Valid while the batch lives and is not dead: a list that changes leaves its batch first.
  DisplayList* list;
  const std::byte* vertices;
  uint32_t vertexBytes;
  const uint16_t* indices;
  uint32_t indexCount;
  /// The list's closing setters, as the batch keeps them: `setterBytes` bytes from `setterOffset` of its copies, none
  /// when they cannot be copied and run from the list alone.
  bool trailingSetters;
  context::AttributeMask trailingAttributes;
  uint32_t setterOffset;
  uint32_t setterBytes;
  /// Set when the batch is built: the entry at or before this one whose list ends with setters, if any.
  uint32_t lastWithSetters = kNoEntry;
};

/// A learned sequence of calls, with the merged vertices and indices of their lists.
struct ListDrawBatch {
  explicit ListDrawBatch(ListDrawBatcher& batcher) : owner(&batcher) {}

  ListDrawBatcher* owner;
  bool learning = true;
  /// One of its lists changed in another context, which let go of the links.
  bool dead = false;
  std::vector<BatchEntry> entries;
  /// Once built, what calls in turn read of the entries.
  std::vector<TurnEntry> turns;
  /// Copies of the entries' closing setters, which a call in turn holds without reading its list.
  std::vector<std::byte> setterCopies;
  /// While learning, calls added; once built, the entry that the next call must name.
  uint32_t position = 0;
  /// Of the current round, the entries drawn already.
  uint32_t drawn = 0;
  uint64_t vertexBytes = 0;
  uint64_t indexTotal = 0;
  uint64_t vertexByteLimit = 0;
  /// Held only while every entry has one.
  std::optional<BoundingBox> volume;
  bool everyEntryHasVolume = true;

  ListBufferRecord vertexBuffer;
  ListBufferRecord indexBuffer;
  std::vector<uint32_t> counts;
  std::vector<uint32_t> offsets;
  OptimisedListRecord merged;
};

namespace {

/// Only a record of one index list in its mode can join others.
bool IsBatchable(const OptimisedListRecord& record) {
  return record.form == RecordForm::Joined && record.indexCount() != 0;
}

template <Slot S, class Signature = context::SignatureOf<S>>
struct DeferredWorkTrap {
  static constexpr bool kUsed = false;
};
template <Slot S, class... A>
struct DeferredWorkTrap<S, void(A...)> {
  static constexpr bool kUsed = S != Slot::CallList && S != Slot::CallLists;
  static void Trap(DriverContext& context, A... arguments) {
    context.lists->batcher.processDeferredWork();
    context::Call<S>(context.dispatch.currentEntries(), arguments...);
  }
};

template <Slot S>
void AddTrap(std::vector<DispatchPair>& pairs) {
  if constexpr (DeferredWorkTrap<S>::kUsed)
    pairs.push_back(
        {S, context::EraseEntry<S>(
                &context::Entry<context::WindowContextFetch, context::NoFrame, &DeferredWorkTrap<S>::Trap>::call)});
}

std::span<const DispatchPair> TrapTemplate() {
  // Never destroyed: a thread still making a context while the process exits reads it.
  static const auto* const pairs = new std::vector<DispatchPair>([] {
    std::vector<DispatchPair> all;
#define CMD(slot, name, ...) AddTrap<Slot::name>(all);
#include "context/table/commands.def"
#undef CMD
    return all;
  }());
  return *pairs;
}

void FreeBatchGpu(HwContext& hw, ListDrawBatch& batch) {
  device::RetireGpuBuffer(hw, std::move(batch.vertexBuffer.memory));
  device::RetireGpuBuffer(hw, std::move(batch.indexBuffer.memory));
  batch.merged.prebuiltDraw.reset();
  device::RetireGpuBuffer(hw, std::move(batch.merged.prebuiltDrawGpu));
}

bool UploadTo(HwContext& hw, device::GpuHeap& heap, ListBufferRecord& buffer, std::span<const std::byte> bytes) {
  buffer.memory = heap.allocate(hw, device::UsageClass::Anywhere, static_cast<uint32_t>(bytes.size()));
  std::byte* mapped = buffer.memory ? buffer.memory->map(hw, device::MapMode::Persistent) : nullptr;
  if (!mapped) return false;
  std::memcpy(mapped, bytes.data(), bytes.size());
  buffer.memory->unmap(hw);
  buffer.size = static_cast<uint32_t>(bytes.size());
  return true;
}

/// A call in turn follows the call of the entry before it with nothing between, so the setters held at that point are
/// at most those of the last entry before it that ends with any: none after setters that ran from their list.
void ChooseTurnSetters(ListDrawBatch& batch) {
  context::AttributeMask before = 0;
  uint32_t lastWithSetters = kNoEntry;
  batch.turns.clear();
  for (uint32_t i = 0; i < batch.entries.size(); ++i) {
    BatchEntry& entry = batch.entries[i];
    if (entry.trailingSetters) lastWithSetters = i;
    entry.lastWithSetters = lastWithSetters;
    TurnSetters setters = TurnSetters::None;
    if (entry.trailingSetters && entry.setterBytes == 0) {
      setters = TurnSetters::FromList;
      before = 0;
    } else if (entry.trailingSetters) {
      // The first entry's call is never one in turn.
      setters = i != 0 && (before & ~entry.trailingAttributes) == 0 ? TurnSetters::Replacing : TurnSetters::Copied;
      before = entry.trailingAttributes;
    }
    batch.turns.push_back({entry.name, setters});
  }
  batch.turns.push_back(kNoTurn);
}

}  // namespace

ListDrawBatcher::ListDrawBatcher() = default;
ListDrawBatcher::~ListDrawBatcher() = default;

void ListDrawBatcher::create(DriverContext& context) {
  context_ = &context;
  disabled_ = device::QueryDeviceProperty(*context.hw, device::DeviceProperty::SharedWindowBuffers) != 1 ||
              !config::CurrentSettings.ListBatching;
  if (!disabled_) trapTable_ = context.dispatch.createTable(TrapTemplate());
}

void ListDrawBatcher::destroy() {
  heldBatch_ = nullptr;
  heldBytes_ = 0;
  untrap();
  while (!batches_.empty()) dissolve(*batches_.front(), false);
}

ListDrawBatch* ListDrawBatcher::newBatch() {
  batches_.push_back(std::make_unique<ListDrawBatch>(*this));
  return batches_.back().get();
}

[[gnu::always_inline]] inline void ListDrawBatcher::holdCopiedSetters(const BatchEntry& entry) {
  // Held setters of an attribute that the new ones leave alone run first, in their turn.
  if ((heldAttributes_ & ~entry.trailingAttributes) != 0) [[unlikely]]
    runHeldSetters();
  heldBytes_ = 0;
  heldBatch_ = current_;
  heldOffset_ = entry.setterOffset;
  heldSize_ = entry.setterBytes;
  heldAttributes_ = entry.trailingAttributes;
}

void ListDrawBatcher::holdSettersOf(const BatchEntry& entry, const DisplayList& list) {
  if (!entry.trailingSetters) return;
  if (entry.setterBytes != 0) return holdCopiedSetters(entry);
  runHeldSetters();
  list.executeTrailingSetters(*context_);
}

bool ListDrawBatcher::takeCall(GLuint name, DisplayList& list) {
  settleCallsInTurn();
  stopTakingInTurn();
  // Whatever else happens may draw or read what the held setters set.
  runHeldSetters();
  if (!takeCallChecked(name, list)) return false;
  holdSettersOf(current_->entries[current_->position - 1], list);
  expectNextInTurn();
  return true;
}

bool ListDrawBatcher::takeCallInTurnSlowly(GLuint name) {
  const TurnEntry& entry = *inTurn_;
  if (entry.name != name || deadBatches_.load(std::memory_order_relaxed)) return false;
  // The colours that a list sets at its end would reach the materials before its draw; setters that the batch could
  // not copy run from their list.
  if (colorsTracked_ || entry.setters == TurnSetters::FromList) return false;
  // The setters of the calls before it are held before its own, which may have to run them.
  settleCallsInTurn();
  inTurn_ = &entry + 1;
  settleCallsInTurn();
  return true;
}

void ListDrawBatcher::settleCallsInTurn() {
  const TurnEntry* const from = std::exchange(unsettled_, inTurn_);
  const auto count = static_cast<uint32_t>(inTurn_ - from);
  if (count == 0) return;
  ListDrawBatch& batch = *current_;
  batch.position += count;
  ListFrameCounters& counters = context_->lists->counters;
  counters.executions.add(count);
  counters.geometryCalls.add(count);
  // Each call's setters replace those held before it, so of the calls settled only the last that has any holds its.
  const uint32_t last = batch.entries[batch.position - 1].lastWithSetters;
  if (last != kNoEntry && last >= static_cast<uint32_t>(from - batch.turns.data()))
    holdCopiedSetters(batch.entries[last]);
}

void ListDrawBatcher::stopTakingInTurn() { inTurn_ = unsettled_ = &kNoTurn; }

void ListDrawBatcher::expectNextInTurn() {
  ListDrawBatch* const batch = current_;
  if (!trapped_ || !batch || batch->learning || batch->position >= batch->entries.size()) return;
  // Where a capture records or replays the frame, each call marks the place of its list. Its segments start only in
  // commands of other kinds, which end the calls in turn before they run.
  DriverContext& context = *context_;
  if (context.capture && CaptureCalls().isSegmentActive(*context.capture)) return;
  inTurn_ = unsettled_ = &batch->turns[batch->position];
  colorsTracked_ = context.state->enabled(Enable::ColorMaterial);
  quickInTurnUpTo_ = colorsTracked_ ? TurnSetters::None : TurnSetters::Replacing;
}

void ListDrawBatcher::runHeldSetters() {
  heldAttributes_ = 0;
  if (const ListDrawBatch* batch = std::exchange(heldBatch_, nullptr)) {
    ExecuteNodes(*context_, std::span(batch->setterCopies).subspan(heldOffset_, heldSize_));
  } else if (heldBytes_ != 0) {
    ExecuteNodes(*context_, std::span(heldCopy_).first(std::exchange(heldBytes_, 0)));
  }
}

void ListDrawBatcher::copyHeldSetters() {
  const ListDrawBatch* batch = std::exchange(heldBatch_, nullptr);
  if (!batch) return;
  std::memcpy(heldCopy_.data(), batch->setterCopies.data() + heldOffset_, heldSize_);
  heldBytes_ = heldSize_;
}

bool ListDrawBatcher::takeCallChecked(GLuint name, DisplayList& list) {
  if (disabled_) return false;
  sweep();
  DriverContext& context = *context_;
  const OptimisedListRecord* record = list.optimisedRecord;
  // A list of another context's batch is drawn as it is: its link belongs to that batcher.
  const bool foreign = list.batch && list.batch->owner != this;
  // Called from another list, the commands after it run at once, unseen by the dispatch layer; and a frame being
  // captured sees each draw where it is made.
  const bool nested = context.lists->depth > 1;
  // The colours that a list sets at its end would reach the materials before its draw.
  const bool tracksColor = list.trailingSetters && context.state->enabled(Enable::ColorMaterial);
  if (!record || list.neverBatch || foreign || nested || tracksColor || context.lists->compiling ||
      context.insideBeginEnd || context.emission.capturingRecord()) {
    processDeferredWork();
    return false;
  }
  if (!IsBatchable(*record)) {
    processDeferredWork();
    list.neverBatch = true;
    return false;
  }
  // While calls are held, every other command draws them before it runs, so nothing is pending and the state that
  // the first of them was validated against still stands.
  if (!trapped_) {
    context.batch.flushPrimitive();
    context.emission.flushPendingDraws();
    if (!ValidateForDraw(context)) {
      processDeferredWork();
      return false;
    }
  }

  if (ListDrawBatch* batch = list.batch) {
    if (batch == current_) {
      if (batch->learning && batch->entries.size() == 1) {
        dissolve(*batch, true);
        return false;
      }
      if (!batch->learning && batch->position < batch->entries.size() && batch->entries[batch->position].name == name) {
        ++batch->position;
        trap();
        return true;
      }
      if (drawPending(*batch) == Round::Unusable) {
        dissolve(*batch, true);
        return false;
      }
      current_ = nullptr;
    }
    processDeferredWork();
    if (list.batch != batch) return false;
    current_ = batch;
    const auto entry = std::ranges::find(batch->entries, name, &BatchEntry::name);
    batch->drawn = static_cast<uint32_t>(entry - batch->entries.begin());
    batch->position = batch->drawn + 1;
    trap();
    return true;
  }

  for (;;) {
    if (!current_) current_ = newBatch();
    switch (add(*current_, list, name)) {
      case Outcome::Added:
        list.batch = current_;
        trap();
        return true;
      case Outcome::Dissolve: dissolve(*current_, true); break;
      case Outcome::Never:
        list.neverBatch = true;
        current_ = nullptr;
        return false;
      case Outcome::Restart: current_ = nullptr; break;
    }
  }
}

ListDrawBatcher::Outcome ListDrawBatcher::add(ListDrawBatch& batch, DisplayList& list, GLuint name) {
  if (!batch.learning) {
    drawPending(batch);
    return Outcome::Restart;
  }
  const OptimisedListRecord& record = *list.optimisedRecord;
  const VertexLayout& layout = record.layout;
  const uint32_t vertexBytes = record.vertexBuffer->size;
  if (batch.entries.empty()) {
    batch.merged.layout = layout;
    batch.merged.mode = record.mode;
    batch.merged.edgeFlagsAllTrue = record.edgeFlagsAllTrue;
    batch.vertexByteLimit = uint64_t{layout.stride()} * 65535;
  } else {
    const DrawLimits& limits = context_->emission.limits;
    const uint32_t mostIndices = std::min(limits.maxIndices16, limits.maxVertices);
    const bool fits =
        batch.entries.size() < kMostBatchEntries && batch.vertexBytes + vertexBytes <= batch.vertexByteLimit &&
        batch.indexTotal + record.joinedCount + kMaxJoinIndices <= mostIndices && layout == batch.merged.layout &&
        record.mode == batch.merged.mode && record.edgeFlagsAllTrue == batch.merged.edgeFlagsAllTrue;
    if (!fits) {
      const Round round = drawPending(batch);
      return round == Round::Unusable || batch.entries.size() == 1 ? Outcome::Dissolve : Outcome::Restart;
    }
  }
  if (vertexBytes > batch.vertexByteLimit) return Outcome::Never;

  // A batch keeps a box only while every entry brings one.
  const auto* box = record.volume && record.volume->kind() == BoundingVolume::Kind::Box
                        ? static_cast<const BoundingBox*>(record.volume)
                        : nullptr;
  if (!box) {
    batch.everyEntryHasVolume = false;
    batch.volume.reset();
  } else if (batch.everyEntryHasVolume) {
    if (batch.volume) {
      batch.volume->merge(*box);
    } else {
      batch.volume = *box;
    }
  }
  if (batch.merged.mode == GL_TRIANGLE_STRIP && !batch.entries.empty())
    batch.indexTotal += batch.indexTotal % 2 + kMaxJoinIndices - 1;
  batch.indexTotal += record.joinedCount;
  const std::span<const std::byte> setters = list.trailingNodes;
  const bool copies = list.trailingSetters && !setters.empty() && setters.size() <= kMostHeldSetterBytes;
  const auto setterOffset = static_cast<uint32_t>(batch.setterCopies.size());
  if (copies) batch.setterCopies.insert(batch.setterCopies.end(), setters.begin(), setters.end());
  batch.entries.push_back({name, &list, record.vertexBuffer->data, vertexBytes,
                           reinterpret_cast<const uint16_t*>(record.indexBuffer->data + record.joinedOffset),
                           record.joinedCount, list.trailingSetters, list.trailingAttributes, setterOffset,
                           copies ? static_cast<uint32_t>(setters.size()) : 0});
  batch.vertexBytes += vertexBytes;
  batch.position = static_cast<uint32_t>(batch.entries.size());
  return Outcome::Added;
}

bool ListDrawBatcher::build(ListDrawBatch& batch) {
  batch.learning = false;
  const auto count = static_cast<uint32_t>(batch.entries.size());
  if (count < 2) return false;
  const uint32_t stride = batch.merged.layout.stride();
  const bool strips = batch.merged.mode == GL_TRIANGLE_STRIP;

  std::vector<std::byte> vertices;
  vertices.reserve(batch.vertexBytes);
  std::vector<uint16_t> indices;
  indices.reserve(batch.indexTotal);
  batch.counts.resize(count);
  batch.offsets.resize(count);
  uint32_t base = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const BatchEntry& entry = batch.entries[i];
    vertices.insert(vertices.end(), entry.vertices, entry.vertices + entry.vertexBytes);
    if (strips && i != 0) {
      // Triangles without area lead from the strip so far to this one, which starts at an even place.
      indices.resize(indices.size() + kMaxJoinIndices);
      uint16_t* const end = indices.data() + indices.size() - kMaxJoinIndices;
      const uint16_t* const joined = WriteStripJoin(end, static_cast<uint32_t>(end - indices.data()),
                                                    static_cast<uint16_t>(entry.indices[0] + base));
      indices.resize(static_cast<size_t>(joined - indices.data()));
    }
    batch.offsets[i] = static_cast<uint32_t>(indices.size() * sizeof(uint16_t));
    batch.counts[i] = entry.indexCount;
    for (uint32_t k = 0; k < entry.indexCount; ++k) indices.push_back(static_cast<uint16_t>(entry.indices[k] + base));
    base += entry.vertexBytes / stride;
  }

  HwContext& hw = *context_->hw;
  ListHeap& heap = *context_->lists->heap;
  if (!UploadTo(hw, heap.vertexHeap(), batch.vertexBuffer, vertices) ||
      !UploadTo(hw, heap.indexHeap(), batch.indexBuffer, std::as_bytes(std::span(indices)))) {
    FreeBatchGpu(hw, batch);
    return false;
  }
  OptimisedListRecord& merged = batch.merged;
  merged.form = RecordForm::Entries;
  merged.primitiveCount = static_cast<uint16_t>(count);
  merged.vertexBuffer = &batch.vertexBuffer;
  merged.indexBuffer = &batch.indexBuffer;
  merged.counts = batch.counts.data();
  merged.offsets = batch.offsets.data();
  merged.joinedOffset = batch.offsets.front();
  merged.joinedCount = static_cast<uint32_t>(indices.size()) - merged.joinedOffset / sizeof(uint16_t);
  merged.resident = true;
  merged.volume = batch.volume ? &*batch.volume : nullptr;
  // The entries' own data stays with their lists, which may change; the batch has its copies.
  for (BatchEntry& entry : batch.entries) entry.vertices = nullptr, entry.indices = nullptr;
  ChooseTurnSetters(batch);
  return true;
}

ListDrawBatcher::Round ListDrawBatcher::drawPending(ListDrawBatch& batch) {
  if (batch.learning && !build(batch)) return Round::Unusable;
  if (batch.position <= batch.drawn) return Round::Partial;
  const uint32_t first = batch.drawn, count = batch.position - batch.drawn;
  const bool complete = batch.position == batch.entries.size();
  batch.drawn = complete ? 0 : batch.position;
  if (complete) batch.position = 0;
  if (!ValidateForDraw(*context_)) return complete ? Round::Complete : Round::Partial;
  DrawOptimisedRecordRange(*context_, batch.merged, first, count);
  return complete ? Round::Complete : Round::Partial;
}

void ListDrawBatcher::runDeferredWork() {
  settleCallsInTurn();
  sweep();
  // The calls held and their setters belong to lists that another context could change meanwhile.
  std::optional<context::NamespaceSection> section;
  if (trapped_) section.emplace(*context_->names);
  if (current_) {
    ListDrawBatch& batch = *current_;
    switch (drawPending(batch)) {
      case Round::Complete: {
        auto next = std::ranges::find_if(batches_, [&](const auto& b) { return b.get() == &batch; });
        current_ = ++next != batches_.end() ? next->get() : nullptr;
        break;
      }
      case Round::Unusable: dissolve(batch, true); break;
      case Round::Partial: break;
    }
  }
  runHeldSetters();
  untrap();
}

void ListDrawBatcher::dissolve(ListDrawBatch& batch, bool replay) {
  DriverContext& context = *context_;
  settleCallsInTurn();
  stopTakingInTurn();
  // The held setters may be the batch's copies, which go with it.
  copyHeldSetters();
  // The lists become candidates again once, and after a second batch never.
  for (const BatchEntry& entry : batch.entries) {
    DisplayList* list = context.names->lookup<DisplayList>(entry.name);
    if (!list || list->batch != &batch) continue;
    list->batch = nullptr;
    (list->batchedBefore ? list->neverBatch : list->batchedBefore) = true;
  }
  if (current_ == &batch) current_ = nullptr;
  if (replay) {
    runHeldSetters();
    const ScopedValue disabled(disabled_, true);
    for (uint32_t i = batch.drawn; i < batch.position; ++i) Execute<Slot::CallList>(context, batch.entries[i].name);
  }
  FreeBatchGpu(*context.hw, batch);
  std::erase_if(batches_, [&](const auto& b) { return b.get() == &batch; });
}

void ListDrawBatcher::sweep() {
  if (!deadBatches_.load(std::memory_order_relaxed) || !deadBatches_.exchange(false)) return;
  settleCallsInTurn();
  const context::NamespaceSection section(*context_->names);
  for (auto it = batches_.begin(); it != batches_.end();) {
    ListDrawBatch& batch = **it++;
    if (!batch.dead) continue;
    // What it took was called before its list changed.
    if (current_ == &batch) drawPending(batch);
    batch.drawn = batch.position = 0;
    dissolve(batch, false);
  }
}

void ListDrawBatcher::DissolveBatchOf(DriverContext& caller, DisplayList& list) {
  ListDrawBatch* batch = list.batch;
  if (!batch) return;
  ListDrawBatcher& owner = *batch->owner;
  batch->dead = true;
  owner.deadBatches_ = true;
  if (owner.context_ == &caller) return owner.sweep();
  // The owner's held setters are copies that its batches keep, which only the owner lets go of.
  for (const BatchEntry& entry : batch->entries)
    if (DisplayList* member = caller.names->lookup<DisplayList>(entry.name); member && member->batch == batch)
      member->batch = nullptr;
}

void ListDrawBatcher::trap() {
  if (trapped_ || !trapTable_) return;
  context_->dispatch.push(*trapTable_, context::DispatchZone::Upper);
  trapped_ = true;
}

void ListDrawBatcher::untrap() {
  stopTakingInTurn();
  if (!trapped_) return;
  context_->dispatch.remove(*trapTable_);
  trapped_ = false;
}

}  // namespace vek::gl
