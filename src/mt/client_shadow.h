#pragma once

#include <cstdint>
#include <map>

#include "context/fwd.h"
#include "gl/vertex/attribute.h"
#include "vek/gl.h"

namespace vek {

/// What the writer knows of the client arrays while the worker owns the context's own record of them: enough to tell
/// whether a draw would read the application's memory after the call has returned. Kept on the writer's thread only.
struct MtClientShadow {
  GLuint arrayBuffer = 0;
  GLuint elementBuffer = 0;
  /// One bit for each `Attribute` that is an array.
  uint32_t enabled = 0;
  /// The arrays whose pointer was given while no array buffer was bound: their data is the application's memory.
  uint32_t clientMemory = 0;
  int clientActiveUnit = 0;
  /// glLockArraysEXT or glUnlockArraysEXT has been called in this context; stays set.
  bool lockSeen = false;
  /// A command that the shadow does not follow may have changed the arrays or the bindings: the next draw drains and
  /// looks at the context's own record.
  bool stale = true;
  /// Frames queued when each query last began.
  std::map<GLuint, uint32_t> queryFrames;

  /// Whether every enabled array lies in a buffer object, as far as the shadow can say.
  bool arraysInBuffers() const { return !stale && (enabled & clientMemory) == 0; }
  /// Whether positions come from client memory, as far as the shadow can say.
  bool positionsInClientMemory() const {
    constexpr uint32_t kPositions = 1u << ToUnderlying(Attribute::Position) | 1u << ToUnderlying(Attribute::Generic0);
    return !stale && (enabled & clientMemory & kPositions) != 0;
  }
  void pointerGiven(Attribute array);
  void setEnabled(Attribute array, bool on);
};

/// Takes the shadow from the context's record; only while the queue is drained.
void SnapshotClientArrays(DriverContext& context);

}  // namespace vek
