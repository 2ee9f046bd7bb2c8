#pragma once

#include <span>

#include "context/table/runtime_interface.h"

namespace vek::context {

/// The runtime's view of an application's context: the OpenGL 1.1 entries, and the way to tell it of a change.
struct IcdContextHandle {
  explicit IcdContextHandle(int layerPlane = 0);

  /// Takes over the OpenGL 1.1 entries and hands the table to the runtime.
  void publishAll(const Entries& entries);
  /// The same for a context that drives the calling thread, written straight into that thread's runtime table where
  /// that can be done: a layer pushed and removed around every run of batched list calls would otherwise copy the
  /// whole table twice each way. `procTable` then lags until `settle`; false where the runtime's table cannot be
  /// written.
  bool publishToThread(const Entries& entries);
  /// Brings `procTable` level with `entries`, the last ones published, before the runtime reads it.
  void settle(const Entries& entries);
  /// Takes over some immediate slots, writing them straight into the calling thread's runtime table where that can be
  /// done.
  void publishSlots(const Entries& entries, std::span<const Slot> slots);

  /// 0 for the main plane, 1 for the overlay, -1 for the underlay.
  int layerPlane;
  ProcTable procTable;
  SetProcTableCallback setProcTable = nullptr;
  /// When false, the runtime's own glFinish before a swap is let through.
  bool wrapFinish = true;

 private:
  static void wrappedFinish();
  static void wrappedFlush();
  bool isCalledFor(RuntimeCaller caller) const { return callerQuery_ && callerQuery_() == caller; }
  void handOver();
  void fill(RuntimeEntries& target, const Entries& entries);

  EntryFunction savedFinish_ = nullptr;
  EntryFunction savedFlush_ = nullptr;
  ThreadEntriesQuery* threadEntriesQuery_;
  CallerQuery* callerQuery_;
  /// Entries went straight to the runtime's table since `procTable` was last filled.
  bool behind_ = false;
};

}  // namespace vek::context
