/*
 * Keeps a stack of dispatch layers whose entries are resolved in advance, and sends the outcome to
 * the thread's binding and the runtime's table. A change edits the layers, resolves again those
 * above it, refreshes the entry pointers and then publishes. Version numbers tell whether a
 * removed layer can return without being resolved. Publishing happens only when the calling thread
 * is bound to this state, so a change made before `attachToThread` reaches the thread through the
 * full publish there.
 */
#include "context/dispatch/dispatch_state.h"

#include <algorithm>

#include "base/assert.h"
#include "context/dispatch/dispatch_table.h"
#include "context/dispatch/extension_entries.h"
#include "context/dispatch/icd_handle.h"
#include "context/dispatch/thunks.h"
#include "context/table/command.h"
#include "context/table/default_entries.h"
#include "context/thread_binding.h"

namespace vek::context {

// Held by pointer, so that `entries` keeps its address while layers move within the stack;
// `current_`, `execute_` and the thread binding point into it.
struct DispatchState::Layer {
  const DispatchTable* table = nullptr;
  /// Changes whenever `entries` does.
  uint64_t version = 0;
  /// The version of the layer over which `entries` was resolved.
  uint64_t resolvedOver = 0;
  Entries entries;
};

DispatchState::DispatchState() : current_(&kDefaultEntries), execute_(&kDefaultEntries) {}

DispatchState::~DispatchState() {
  // Otherwise the thread would keep pointers into entries that go with this object.
  if (tBinding.dispatch == this) detachThread();
}

DispatchTable* DispatchState::createTable(std::span<const DispatchPair> pairs) {
  auto table = std::make_unique<DispatchTable>();
  table->merge(pairs);
  return tables_.emplace_back(std::move(table)).get();
}

void DispatchState::patchTable(DispatchTable& table, std::span<const DispatchPair> pairs) {
  // A spare is checked against the layer below it and not against its own table, so one made from
  // the old slots would pass as current.
  forgetSpareLayers(table);
  table.merge(pairs);
  const auto lowest = std::ranges::find(layers_, &table, [](const auto& layer) { return layer->table; });
  if (lowest == layers_.end()) return;
  // On top, the new slots can be laid over the old entries; lower down, the layers above have
  // copies and must be resolved too.
  if (lowest == layers_.end() - 1) {
    table.applyTo((*lowest)->entries);
    (*lowest)->version = ++lastVersion_;
  } else {
    resolveFrom(lowest - layers_.begin());
  }
  stackChanged(table);
}

void DispatchState::destroyTable(DispatchTable* table) {
  if (!table) return;
  while (remove(*table)) continue;
  // `remove` has just put the layers among the spares, which must not keep a pointer to a table
  // that is about to go.
  forgetSpareLayers(*table);
  std::erase_if(tables_, [table](const auto& owned) { return owned.get() == table; });
}

void DispatchState::push(const DispatchTable& table, DispatchZone zone) {
  insertLayer(zone == DispatchZone::Lower ? lowerCount_ : layers_.size(), table);
  if (zone == DispatchZone::Lower) ++lowerCount_;
  stackChanged(table);
}

bool DispatchState::replace(const DispatchTable& from, const DispatchTable& to) {
  const size_t index = findLayer(from);
  if (index == kNoLayer) return false;
  // `eraseLayer` lowers the count for a layer of the lower zone and `insertLayer` does not raise
  // it: with 2 lower layers and index 1 it would stay at 1.
  const size_t lowerCount = lowerCount_;
  eraseLayer(index);
  insertLayer(index, to);
  lowerCount_ = lowerCount;
  stackChanged(from);
  // Anything but a change of immediate slots has published every entry already.
  if (from.immediateOnly()) stackChanged(to);
  return true;
}

bool DispatchState::remove(const DispatchTable& table) {
  const size_t index = findLayer(table);
  if (index == kNoLayer) return false;
  eraseLayer(index);
  stackChanged(table);
  return true;
}

bool DispatchState::isOnTop(const DispatchTable& table) const {
  return !layers_.empty() && layers_.back()->table == &table;
}

void DispatchState::attachToThread(IcdContextHandle* handle) {
  tBinding.dispatch = this;
  handle_ = handle;
  publishAll();
}

void DispatchState::detachThread() {
  // Must come first: it finds the state through the binding that is cleared next.
  settleCallingThread();
  tBinding.dispatch = nullptr;
  tBinding.entries = &kDefaultEntries;
}

void DispatchState::installFrontTable(const DispatchTable& table) {
  // Nothing is copied in beneath the table, so a slot that it lacked would have no handler.
  VEK_ASSERT(table.full());
  frontTable_ = std::make_unique<Entries>();
  table.applyTo(*frontTable_);
  publishAll();
}

void DispatchState::removeFrontTable() {
  frontTable_.reset();
  publishAll();
}

void DispatchState::setTraceWrappers(const Entries* wrappers) {
  traceWrappers_ = wrappers;
  publishAll();
}

size_t DispatchState::findLayer(const DispatchTable& table) const {
  for (size_t index = layers_.size(); index-- > 0;) {
    if (layers_[index]->table == &table) return index;
  }
  return kNoLayer;
}

// 0 stands for the default entries; the versions of layers start at 1, so the two cannot be
// confused.
uint64_t DispatchState::versionBelow(size_t index) const { return index > 0 ? layers_[index - 1]->version : 0; }

void DispatchState::resolve(size_t index) {
  Layer& layer = *layers_[index];
  if (!layer.table->full()) layer.entries = index > 0 ? layers_[index - 1]->entries : kDefaultEntries;
  layer.table->applyTo(layer.entries);
  layer.resolvedOver = versionBelow(index);
  layer.version = ++lastVersion_;
}

void DispatchState::resolveFrom(size_t index) {
  for (; index < layers_.size(); ++index) resolve(index);
}

void DispatchState::insertLayer(size_t index, const DispatchTable& table) {
  const auto spare = std::ranges::find(spareLayers_, &table, [](const auto& layer) { return layer->table; });
  if (spare == spareLayers_.end()) {
    layers_.insert(layers_.begin() + index, std::make_unique<Layer>())->get()->table = &table;
    resolve(index);
  } else {
    const Layer& layer = **layers_.insert(layers_.begin() + index, std::move(*spare));
    spareLayers_.erase(spare);
    // A spare resolved over version 5 returns as it is if version 5 lies below it again, and is
    // resolved anew if that is now 6.
    if (!table.full() && layer.resolvedOver != versionBelow(index)) resolve(index);
  }
  resolveFrom(index + 1);
}

void DispatchState::eraseLayer(size_t index) {
  if (spareLayers_.size() == kSpareLayers) spareLayers_.erase(spareLayers_.begin());
  spareLayers_.push_back(std::move(layers_[index]));
  layers_.erase(layers_.begin() + index);
  if (index < lowerCount_) --lowerCount_;
  resolveFrom(index);
}

void DispatchState::forgetSpareLayers(const DispatchTable& table) {
  std::erase_if(spareLayers_, [&](const auto& layer) { return layer->table == &table; });
}

/// Only the table's own slots can have changed, wherever in the stack its layer is or was.
void DispatchState::stackChanged(const DispatchTable& table) {
  updateEntryPointers();
  if (tBinding.dispatch != this) return;
  if (tBinding.queueWorker) {
    tBinding.entries = current_;
    return;
  }
  if (frontTable_) return;
  tBinding.entries = current_;
  if (!handle_ || traceWrappers_) return;
  if (table.immediateOnly()) {
    handle_->publishSlots(*current_, table.slots());
  } else if (!handle_->publishToThread(*current_)) {
    handle_->publishAll(*current_);
  }
}

void DispatchState::settleCallingThread() {
  const DispatchState* state = tBinding.dispatch;
  if (!state || tBinding.queueWorker || !state->handle_) return;
  state->handle_->settle(state->traceWrappers_ ? *state->traceWrappers_ : state->frontEntries());
}

void DispatchState::updateEntryPointers() {
  // With one lower layer and two upper ones, `execute_` is taken from layer 0 and `current_` from
  // layer 2.
  current_ = layers_.empty() ? &kDefaultEntries : &layers_.back()->entries;
  execute_ = lowerCount_ == 0 ? &kDefaultEntries : &layers_[lowerCount_ - 1]->entries;
}

void DispatchState::publishAll() {
  if (tBinding.dispatch != this) return;
  if (tBinding.queueWorker) {
    tBinding.entries = current_;
    return;
  }
  tBinding.entries = &frontEntries();
  if (!handle_) return;
  const Entries& thunks = threadSlotThunks_ ? ThreadSlotThunks() : WindowContextThunks();
  // Trace wrappers replace both the thunks and the runtime's table, but the binding keeps the
  // front entries, which the wrappers are to call.
  PublishExtensionEntries(traceWrappers_ ? *traceWrappers_ : thunks);
  handle_->publishAll(traceWrappers_ ? *traceWrappers_ : frontEntries());
}

}  // namespace vek::context
