#include "mt/encoders.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "context/context_root.h"
#include "context/dispatch/dispatch_state.h"
#include "context/table/command.h"
#include "context/thread_binding.h"
#include "gl/api/shared_deletes.h"
#include "gl/driver_context.h"
#include "gl/surface_calls.h"
#include "mt/call_forms.h"
#include "mt/drain.h"
#include "mt/layers.h"
#include "mt/marshallers.h"

namespace vek::mt {

using context::Entries;

namespace {

using enum context::Slot;

// The kinds agree with what each range of slots is known to hold.
static_assert(CountKinds(MtSlotKind::ByValue, 0, 93) == 48 && CountKinds(MtSlotKind::VForm, 0, 93) == 42 &&
              CountKinds(MtSlotKind::Synchronous, 0, 93) == 3 && CountKinds(MtSlotKind::Marshaller, 0, 93) == 1);
static_assert(CountKinds(MtSlotKind::ByValue, 94, 335) == 133 && CountKinds(MtSlotKind::VForm, 94, 335) == 33 &&
              CountKinds(MtSlotKind::Synchronous, 94, 335) == 62 && CountKinds(MtSlotKind::Marshaller, 94, 335) == 14);
static_assert(CountKinds(MtSlotKind::ByValue, 336, 496) == 60 && CountKinds(MtSlotKind::VForm, 336, 496) == 34 &&
              CountKinds(MtSlotKind::Synchronous, 336, 496) == 64 && CountKinds(MtSlotKind::Marshaller, 336, 496) == 3);
static_assert(CountKinds(MtSlotKind::ByValue, 497, 688) == 66 && CountKinds(MtSlotKind::VForm, 497, 688) == 17 &&
              CountKinds(MtSlotKind::Synchronous, 497, 688) == 107 &&
              CountKinds(MtSlotKind::Marshaller, 497, 688) == 2);

// A delete of objects that the group shares runs on the calling thread, after the drain, where its entry first waits
// for the group's other contexts to run what they queued before: a worker waits for no other.
static_assert(std::ranges::all_of(gl::kSharedDeletes,
                                  [](context::Slot slot) { return MtKindOf(slot) == MtSlotKind::Synchronous; }));

void BindBufferEncoder(GLenum target, GLuint buffer) {
  NoteBufferBinding(*context::tBinding.context->queue, target, buffer);
  AsyncEncoder<BindBuffer>::call(target, buffer);
}

/// Runs at once, since the worker would read the client arrays after the call has returned; and the element is made a
/// vertex at once, where glEnd would otherwise read the arrays to draw the collected elements. Only the profiles'
/// layers keep the shadow that could tell when every array that it reads lies in a buffer or is copied, and queue it
/// then.
void ArrayElementEncoder(GLint index) {
  gl::DriverContext& context = *context::tBinding.context;
  SyncEncoder<ArrayElement>::call(index);
  context.batch.replayElements();
}

/// What a window's front buffer holds shows at glFlush, so the flush returns once the worker has run it, as a swap
/// does. A pbuffer shows nothing, and its flush is only queued.
void FlushEncoder() {
  gl::DriverContext& context = *context::tBinding.context;
  AsyncEncoder<Flush>::call();
  if (const wp::wpSurface* surface = context.root->drawSurface; surface && gl::SurfaceWindow(*surface)) {
    QueueKickWorker(*context.queue);
  } else {
    // The commands before a flush run in finite time, even where nobody waits for them.
    CallWorker(*context.queue);
  }
}

template <context::Slot S>
context::EntryFunction QueueEntry() {
  constexpr MtSlotKind kKind = MtKindOf(S);
  if constexpr (S == BindBuffer) {
    return context::EraseEntry<S>(&BindBufferEncoder);
  } else if constexpr (S == ArrayElement) {
    return context::EraseEntry<S>(&ArrayElementEncoder);
  } else if constexpr (S == Flush) {
    return context::EraseEntry<S>(&FlushEncoder);
  } else if constexpr (kKind == MtSlotKind::ByValue || kKind == MtSlotKind::VForm) {
    return context::EraseEntry<S>(&AsyncEncoder<S>::call);
  } else if constexpr (kKind == MtSlotKind::Marshaller) {
    return context::EraseEntry<S>(&Marshaller<S>::call);
  } else {
    return context::EraseEntry<S>(&SyncEncoder<S>::call);
  }
}

}  // namespace

const Entries& QueueEntries() {
  static const Entries entries = []<size_t... I>(std::index_sequence<I...>) {
    return Entries{QueueEntry<context::Slot{I}>()...};
  }
  (std::make_index_sequence<context::kSlotCount>());
  return entries;
}

/// Never destroyed: the teardown at unload makes the display's own context current, and a context that never drew
/// builds its queue's table then, after a static made at the first draw would already be gone.
std::span<const context::DispatchPair> QueueTemplate() {
  static const auto* const pairs = new context::DispatchTemplate(QueueEntries());
  return *pairs;
}

}  // namespace vek::mt
