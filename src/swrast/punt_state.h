#pragma once

#include "context/fwd.h"
#include "swrast/punt_key.h"

namespace vek {

/// Which state the hardware cannot draw, and the rendering mode chosen for it.
struct PuntState {
  // PENDING(swrast): the mode, its cache and its draw routines
  explicit PuntState(const ContextLinks&) {}
  void create() {}
  void destroy() {}

  /// Nothing is decided when a condition changes: the key becomes a mode just before the next draw.
  void setCondition(PuntBit bit, bool on) {
    if (key.any(bit) == on) return;
    key.set(bit, on);
    keyDirty = true;
  }

  PuntKey key;
  bool keyDirty = true;
  Flags<PuntUpdate> pendingUpdates = PuntUpdate::DrawSurface;
};

}  // namespace vek
