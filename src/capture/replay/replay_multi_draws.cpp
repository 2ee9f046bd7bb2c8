/*
 * Breaks a multi-draw call into single draws and hands each to the single-draw replay, which
 * compares it with the recording. Both entries first send calls that cannot be split to the
 * ordinary entry, then share one loop. The loop learns how a draw went from the record's
 * `segmentActive`, which it reads after each one, as the single draws return nothing to it.
 */
#include "capture/replay/replay_multi_draws.h"

#include <algorithm>
#include <span>

#include "capture/capture_record.h"
#include "capture/replay/replay_draw_arrays.h"
#include "capture/replay/replay_draw_elements.h"
#include "gl/driver_context.h"
#include "gl/execute.h"
#include "gl/vertex/primitive_modes.h"
#include "gl/vertex/stream/index_span.h"

namespace vek::capture {

using context::Slot;
using gl::DriverContext;

namespace {

/// A negative number of draws is never walked.
bool RefusedWhole(const DriverContext& context, GLenum mode, GLsizei drawCount) {
  return context.insideBeginEnd || drawCount <= 0 || !gl::IsPrimitiveMode(mode);
}

/// Replays draw k by `replayOne(k)` until the replay ends, then hands the draws not yet taken to `drawRest(k)`.
template <class ReplayOne, class DrawRest>
void ReplayInTurn(const CaptureReplayRecord& record, GLsizei drawCount, ReplayOne replayOne, DrawRest drawRest) {
  for (GLsizei k = 0; k < drawCount; ++k) {
    replayOne(k);
    // Draw k has been dealt with even when it ended the replay, so the rest begins at k + 1. With
    // five draws and the replay ending at k = 1, `drawRest(2)` passes on the last three; ending at
    // k = 4 leaves nothing to pass on.
    if (!record.segmentActive) {
      if (k + 1 < drawCount) drawRest(k + 1);
      return;
    }
  }
}

}  // namespace

template <PageCheck P>
void ReplayMultiDrawArrays(DriverContext& context, GLenum mode, const GLint* firsts, const GLsizei* counts,
                           GLsizei drawCount) {
  // The order of the tests matters: `std::ranges::min` needs a non-empty range, and `RefusedWhole`
  // has already caught a `drawCount` of zero or less. One negative first sends the whole call on,
  // even where that draw's count is 0.
  if (RefusedWhole(context, mode, drawCount) || std::ranges::min(std::span(firsts, drawCount)) < 0)
    return gl::Execute<Slot::MultiDrawArrays>(context, mode, firsts, counts, drawCount);
  ReplayInTurn(
      *context.capture, drawCount,
      [&](GLsizei k) {
        // A draw of a negative count draws nothing, as in the ordinary entry.
        if (counts[k] > 0) ReplayDrawArrays<P>(context, mode, firsts[k], counts[k]);
      },
      [&](GLsizei k) { gl::Execute<Slot::MultiDrawArrays>(context, mode, firsts + k, counts + k, drawCount - k); });
}

template <PageCheck P>
void ReplayMultiDrawElements(DriverContext& context, GLenum mode, const GLsizei* counts, GLenum type,
                             const void* const* indices, GLsizei drawCount) {
  // The type is shared by all the draws, so one test before the loop covers them.
  if (RefusedWhole(context, mode, drawCount) || gl::IndexTypeSize(type) == 0)
    return gl::Execute<Slot::MultiDrawElements>(context, mode, counts, type, indices, drawCount);
  ReplayInTurn(
      *context.capture, drawCount,
      [&](GLsizei k) {
        // A skipped draw leaves `segmentActive` as it was, so the loop goes on to the next.
        if (counts[k] > 0) ReplayDrawElements<P>(context, mode, counts[k], type, indices[k]);
      },
      [&](GLsizei k) {
        // `indices + k` steps over k pointers, not over index data, and so stays paired with
        // `counts + k`.
        gl::Execute<Slot::MultiDrawElements>(context, mode, counts + k, type, indices + k, drawCount - k);
      });
}

// The template bodies stand in this source file, so callers elsewhere link to these
// instantiations; a new `PageCheck` value needs its own for both functions.
template void ReplayMultiDrawArrays<PageCheck::Changed>(gl::DriverContext&, GLenum, const GLint*, const GLsizei*,
                                                        GLsizei);
template void ReplayMultiDrawArrays<PageCheck::AllPages>(gl::DriverContext&, GLenum, const GLint*, const GLsizei*,
                                                         GLsizei);
template void ReplayMultiDrawElements<PageCheck::Changed>(gl::DriverContext&, GLenum, const GLsizei*, GLenum,
                                                          const void* const*, GLsizei);
template void ReplayMultiDrawElements<PageCheck::AllPages>(gl::DriverContext&, GLenum, const GLsizei*, GLenum,
                                                           const void* const*, GLsizei);

}  // namespace vek::capture
