#pragma once

#include "context/fwd.h"
#include "context/state/punt_key.h"
#include "context/state/punt_mode.h"

namespace vek::gl {
struct SoftwareRenderer;
}  // namespace vek::gl

namespace vek::context {

/// Which state the hardware cannot draw, and the rendering mode chosen for it.
struct PuntState {
  explicit PuntState(const ContextLinks& contextLinks);
  void create();
  /// Writes the log of fallbacks, if the settings ask for it.
  void destroy();

  /// Nothing is decided when a condition changes: the key becomes a mode just before the next draw.
  void setCondition(PuntBit bit, bool on) {
    if (key.any(bit) == on) return;
    key.set(bit, on);
    keyDirty = true;
  }

  const context::ContextLinks& links;
  PuntKey key;
  bool keyDirty = true;
  Flags<PuntUpdate> pendingUpdates = PuntUpdate::DrawSurface;
  /// The desktop's change count when the draw surface last followed its window: a window resized since then is looked
  /// at again before the next draw, which must reach the buffers of the new size.
  uint64_t desktopChangesSeen = 0;

  PuntAbilities abilities;
  PuntMode mode = PuntMode::Hardware;
  PuntModes modes;
  /// Where the modes that draw on the processor go; the software renderer puts itself here as it is set up.
  const gl::SoftwareRenderer* software;
};

}  // namespace vek::context
