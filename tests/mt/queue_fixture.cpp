#include "mt/queue_fixture.h"

#include <iomanip>
#include <memory>

#include "gl/table/command.h"

namespace vek::test {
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
    Recorder::Of(*tBinding.context).template record<S>(a...);
    return R();
  }
};

}  // namespace

std::ostream& operator<<(std::ostream& out, const RecordedCall& call) {
  out << SlotName(call.slot) << std::hex;
  for (const std::byte byte : call.bytes) out << ' ' << std::setw(2) << std::setfill('0') << int(byte);
  return out << std::dec;
}

Recorder& Recorder::PushOn(DriverContext& context) {
  static const Entries entries = MakeEntries<RecordingEntry>();
  Recorders& recorders = AllRecorders();
  Recorder* recorder;
  {
    const std::lock_guard lock(recorders.mutex);
    auto& owned = recorders.all[&context];
    owned = std::make_unique<Recorder>();
    recorder = owned.get();
  }
  context.dispatch.push(*context.dispatch.createTable(DispatchTemplate(entries)), DispatchZone::Upper);
  return *recorder;
}

Recorder& Recorder::Of(const DriverContext& context) {
  Recorders& recorders = AllRecorders();
  const std::lock_guard lock(recorders.mutex);
  return *recorders.all.at(&context);
}

}  // namespace vek::test
