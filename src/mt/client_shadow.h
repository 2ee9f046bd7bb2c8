#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "context/fwd.h"
#include "context/state/attribute.h"
#include "gl/vertex/format/attribute_format.h"
#include "vek/gl.h"

namespace vek::mt {

/// An array as its last pointer command gave it. The pointer is null for an array that has no memory.
struct MtArrayRecord {
  const void* pointer = nullptr;
  GLint size = 4;
  GLenum type = GL_FLOAT;
  GLsizei stride = 0;

  uint32_t elementBytes() const {
    return gl::AttributeFormat{gl::ComponentTypeOf(type), static_cast<uint8_t>(size)}.size();
  }
};

/// What the writer knows of the client arrays while the worker owns the context's own record of them: enough to tell
/// whether a draw would read the application's memory after the call has returned. Kept on the writer's thread only.
struct MtClientShadow {
  GLuint arrayBuffer = 0;
  GLuint elementBuffer = 0;
  std::array<MtArrayRecord, context::kClientArrayCount> records;
  /// One bit for each `Attribute` that is an array.
  uint32_t enabled = 0;
  /// The arrays whose data is the application's memory: their pointer was given while no array buffer was bound.
  uint32_t clientMemory = 0;
  /// The arrays of client memory whose locked elements the worker holds a copy of.
  uint32_t copied = 0;
  int clientActiveUnit = 0;
  bool locked = false;
  GLint lockFirst = 0;
  GLsizei lockCount = 0;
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
    constexpr uint32_t kPositions =
        1u << ToUnderlying(context::Attribute::Position) | 1u << ToUnderlying(context::Attribute::Generic0);
    return !stale && (enabled & clientMemory & kPositions) != 0;
  }
  /// The enabled arrays of client memory that the worker holds no copy of.
  uint32_t pending() const { return enabled & clientMemory & ~copied; }
  /// Whether element `index` of the arrays lies in the locked range.
  bool inLockedRange(int64_t index) const { return index >= lockFirst && index - lockFirst < lockCount; }
  void pointerGiven(context::Attribute array, const MtArrayRecord& record);
  void setEnabled(context::Attribute array, bool on);
};

/// Takes the shadow from the context's record; only while the queue is drained.
void SnapshotClientArrays(gl::DriverContext& context);

}  // namespace vek::mt
