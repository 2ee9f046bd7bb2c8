#pragma once

#include <cstdint>

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::capture {

struct CaptureReplayRecord;

/// A glDrawArrays that the replay compares with its recording.
struct ReplayedArrayDraw {
  GLenum mode = GL_POINTS;
  int32_t first = 0;
  /// As the ordinary draw would draw it: whole primitives only.
  int32_t count = 0;
  /// The draw's key, and the hash of its vertices' data.
  uint64_t key = 0;
  uint64_t dataHash = 0;
  /// A GL_LINE_STRIP of float positions whose every z is +0.0.
  bool flatLineStrip = false;
};

/// A glDrawElements or glDrawRangeElements, or one draw of a glMultiDrawElements, that the replay compares with its
/// recording.
struct ReplayedIndexedDraw {
  GLenum mode = GL_POINTS;
  /// As the call gave it, and as the ordinary draw would draw it: whole primitives only.
  GLsizei givenCount = 0;
  uint32_t count = 0;
  GLenum type = GL_UNSIGNED_SHORT;
  const void* indices = nullptr;
  /// The range of a glDrawRangeElements, which draws live as one.
  bool ranged = false;
  GLuint start = 0;
  GLuint end = 0;
  uint64_t key = 0;
};

/// Draws the call through the ordinary entries, as it was made.
void DrawIndexedLive(gl::DriverContext& context, const ReplayedIndexedDraw& draw);

/// A draw that the recording does not stand for as it is: counts the miss, and then finds the same draw elsewhere in
/// the recording and goes on from there, patches the recorded vertices where only their data changed, or draws the call
/// live. Misses that cost too much, and a recording that ends here, end the replay. False, with nothing done, while a
/// missed primitive is being recorded anew; the caller then draws the call.
bool HandleReplayMiss(CaptureReplayRecord& record, const ReplayedArrayDraw& draw);

/// The same for an indexed draw, which is neither patched nor looked for again: it is drawn live, and the replay goes
/// on at the token where it stands, unless the recording ends there or the misses cost too much.
void HandleReplayMissElements(CaptureReplayRecord& record, const ReplayedIndexedDraw& draw);

/// Moves the replay to the recorded draw with hash `key` nearest to where it stands, so that the draw is compared
/// with that one. False when none is found, or while a missed primitive is being recorded anew.
bool ResyncReplayByHash(CaptureReplayRecord& record, uint64_t key);

}  // namespace vek::capture
