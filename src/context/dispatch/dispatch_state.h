#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "context/fwd.h"
#include "context/table/slot.h"

namespace vek::context {

struct DispatchPair;

enum class DispatchZone {
  /// Other ways to execute commands: the base table and the fast paths.
  Lower,
  /// Layers that intercept commands: list compilation, render modes, capture, application hooks, the null table.
  Upper,
};

/// A context's dispatch tables and the stack of layers made from them. Every layer holds all its entries resolved, so a
/// call costs one jump however deep the stack is. Each change reaches the runtime before the method returns, and may be
/// made from inside an entry of the layer that it removes.
///
/// There is no lock: only the thread that drives the context uses it.
class DispatchState {
 public:
  DispatchState();
  DispatchState(const DispatchState&) = delete;
  DispatchState& operator=(const DispatchState&) = delete;
  ~DispatchState();

  /// The top layer's entries. The array moves with the stack, so ask again after any call.
  const Entries& currentEntries() const { return *current_; }
  /// The entries that run a command as if the upper zone were empty.
  const Entries& executeEntries() const { return *execute_; }
  /// Where the application's calls arrive: the front table if there is one, else the current entries.
  const Entries& frontEntries() const { return frontTable_ ? *frontTable_ : *current_; }

  /// The table lives until it is destroyed or the context goes.
  DispatchTable* createTable(std::span<const DispatchPair> pairs);
  void patchTable(DispatchTable& table, std::span<const DispatchPair> pairs);
  /// Also removes the layers made from it. Null is ignored.
  void destroyTable(DispatchTable* table);

  /// Puts a layer on top of the zone.
  void push(const DispatchTable& table, DispatchZone zone);
  /// Makes the topmost layer of `from` a layer of `to`.
  bool replace(const DispatchTable& from, const DispatchTable& to);
  /// Removes the topmost layer made from the table, wherever it lies.
  bool remove(const DispatchTable& table);

  bool hasBaseLayer() const { return lowerCount_ > 0; }
  bool isOnTop(const DispatchTable& table) const;
  bool isPushed(const DispatchTable& table) const { return findLayer(table) != kNoLayer; }

  /// Makes the calling thread's thunks and, if there is a handle, its runtime table follow this state.
  void attachToThread(IcdContextHandle* handle);
  /// Sends the calling thread's thunks to the default handlers, once the handle has settled.
  static void detachThread();
  /// Changes of the stack go straight into the calling thread's runtime table where they can; the handle of the state
  /// that drives the thread takes them over before the runtime is handed its table.
  static void settleCallingThread();

  /// Puts a full table in front of the stack. The application's calls then reach only that table, and changes of the
  /// stack, which another thread may now make, are no longer published.
  void installFrontTable(const DispatchTable& table);
  void removeFrontTable();
  /// Whether the application's calls go to a front table, such as a command queue's, whose worker drives the context.
  bool hasFrontTable() const { return frontTable_ != nullptr; }

  /// Publishes these wrappers in place of the front entries, which they are to call; null ends that.
  void setTraceWrappers(const Entries* wrappers);
  /// Chooses the thunks that the extension lookup hands out.
  void useThreadSlotThunks(bool use) { threadSlotThunks_ = use; }

 private:
  struct Layer;
  static constexpr size_t kNoLayer = SIZE_MAX;
  static constexpr size_t kSpareLayers = 3;

  size_t findLayer(const DispatchTable& table) const;
  uint64_t versionBelow(size_t index) const;
  void resolve(size_t index);
  void resolveFrom(size_t index);
  void insertLayer(size_t index, const DispatchTable& table);
  void eraseLayer(size_t index);
  void forgetSpareLayers(const DispatchTable& table);
  void stackChanged(const DispatchTable& table);
  void updateEntryPointers();
  void publishAll();

  const Entries* current_;
  const Entries* execute_;
  std::unique_ptr<Entries> frontTable_;

  std::vector<std::unique_ptr<DispatchTable>> tables_;
  /// Bottom first; the first `lowerCount_` are the lower zone.
  std::vector<std::unique_ptr<Layer>> layers_;
  size_t lowerCount_ = 0;
  /// Recently removed layers, oldest first, which need no resolving if they return to the same place.
  std::vector<std::unique_ptr<Layer>> spareLayers_;
  uint64_t lastVersion_ = 0;

  IcdContextHandle* handle_ = nullptr;
  const Entries* traceWrappers_ = nullptr;
  bool threadSlotThunks_ = false;
};

}  // namespace vek::context
