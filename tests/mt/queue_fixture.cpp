/*
 * Gives a context a layer of entries that write calls into that context's log and run nothing
 * beneath. PushOn stores a fresh log under the context's address, waits for the worker, then
 * pushes the layer; an entry later finds the log through the context bound to its own thread. The
 * mutex guards the map of logs alone, so a log may be read only once the queue has drained.
 */
#include "mt/queue_fixture.h"

#include <iomanip>
#include <memory>

#include "context/table/command.h"
#include "mt/drain.h"

namespace vek::test {

using context::Slot;
using gl::DriverContext;

namespace {

struct Recorders {
  std::mutex mutex;
  std::map<const DriverContext*, std::unique_ptr<Recorder>> all;
};

Recorders& AllRecorders() {
  static Recorders recorders;
  return recorders;
}

template <Slot S, class Signature>
struct RecordingEntry;

template <Slot S, class R, class... A>
struct RecordingEntry<S, R(A...)> {
  static R call(A... a) {
    Recorder::Of(*context::tBinding.context).template record<S>(a...);
    // The caller gets a zero or null result, or nothing for void.
    return R();
  }
};

}  // namespace

std::ostream& operator<<(std::ostream& out, const RecordedCall& call) {
  out << context::SlotName(call.slot) << std::hex;
  for (const std::byte byte : call.bytes) out << ' ' << std::setw(2) << std::setfill('0') << int(byte);
  return out << std::dec;
}

Recorder& Recorder::PushOn(DriverContext& context, std::initializer_list<Slot> only) {
  static const context::Entries entries = context::MakeEntries<RecordingEntry>();
  Recorders& recorders = AllRecorders();
  Recorder* recorder;
  {
    const std::lock_guard lock(recorders.mutex);
    auto& owned = recorders.all[&context];
    // A second push for the same context frees its earlier log, and references to that one end
    // here.
    owned = std::make_unique<Recorder>();
    recorder = owned.get();
  }
  // The worker must not be using the stack that this changes.
  mt::QueueKickWorker(*context.queue);
  context::DispatchTemplate pairs;
  if (only.size() == 0) pairs = context::DispatchTemplate(entries);
  for (const Slot slot : only) pairs.add({slot, entries[context::SlotIndex(slot)]});
  context.dispatch.push(*context.dispatch.createTable(pairs), context::DispatchZone::Upper);
  return *recorder;
}

Recorder& Recorder::Of(const DriverContext& context) {
  Recorders& recorders = AllRecorders();
  const std::lock_guard lock(recorders.mutex);
  return *recorders.all.at(&context);
}

}  // namespace vek::test
