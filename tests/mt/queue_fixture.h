#pragma once

#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "config/settings.h"
#include "context/dispatch/dispatch_table.h"
#include "context/headless.h"
#include "gl/driver_context.h"
#include "mt/drain.h"
#include "mt/mt_queue.h"
#include "platform/processor.h"
#include "platform/thread.h"

namespace vek::test {

/// One call as a layer saw it: the slot, then each argument's bytes in order. A pointer to memory that the queue copies
/// is logged as that memory, any other pointer as its value.
struct RecordedCall {
  context::Slot slot;
  std::vector<std::byte> bytes;
  bool operator==(const RecordedCall&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RecordedCall& call);

template <class T>
void AppendBytes(std::vector<std::byte>& bytes, const T& value) {
  const auto* first = reinterpret_cast<const std::byte*>(&value);
  bytes.insert(bytes.end(), first, first + sizeof value);
}

/// How many bytes a command's pointer leads to, for the commands whose memory travels with them; -1 for the others.
template <context::Slot S, class... A>
int64_t CopiedBytes(A... a) {
  using enum context::Slot;
  const auto arguments = std::tuple(a...);
  if constexpr (S == BufferData) {
    return std::get<2>(arguments) ? std::get<1>(arguments) : 0;
  } else if constexpr (S == BufferSubData) {
    return std::get<2>(arguments);
  } else if constexpr (S == CallLists) {
    const GLenum type = std::get<1>(arguments);
    const int64_t size = type == GL_UNSIGNED_BYTE || type == GL_BYTE ? 1
                         : type == GL_3_BYTES                        ? 3
                         : type == GL_INT                            ? 4
                                                                     : 2;
    return std::max<GLsizei>(std::get<0>(arguments), 0) * size;
  } else if constexpr (S == LoadMatrixf || S == MultMatrixf) {
    return 64;
  } else if constexpr (S == LoadMatrixd || S == MultMatrixd) {
    return 128;
  } else if constexpr (S == Lightfv) {
    const GLenum pname = std::get<1>(arguments);
    return pname == GL_SPOT_DIRECTION ? 12 : pname == GL_SPOT_CUTOFF ? 4 : 16;
  } else if constexpr (S == Materialfv || S == Materialiv) {
    return std::get<1>(arguments) == GL_SHININESS ? 4 : 16;
  } else if constexpr (S == DrawElements) {
    // An index pointer below 64 KB is an offset into an element buffer.
    if (reinterpret_cast<uintptr_t>(std::get<3>(arguments)) < 0x10000) return -1;
    const GLenum type = std::get<2>(arguments);
    return std::get<1>(arguments) * (type == GL_UNSIGNED_BYTE ? 1 : type == GL_UNSIGNED_SHORT ? 2 : 4);
  } else if constexpr (S == Fogfv || S == Fogiv) {
    return std::get<0>(arguments) == GL_FOG_COLOR ? 16 : 4;
  } else {
    return -1;
  }
}

/// A full layer that logs every call and runs nothing; each context has its own log.
class Recorder {
 public:
  /// Pushes a recorder on the context's stack, of every command or of only those named, once the queue has drained.
  static Recorder& PushOn(gl::DriverContext& context, std::initializer_list<context::Slot> only = {});
  static Recorder& Of(const gl::DriverContext& context);

  template <context::Slot S, class... A>
  void record(A... a) {
    RecordedCall& call = calls.emplace_back(RecordedCall{S, {}});
    (appendArgument<S>(call.bytes, a, a...), ...);
    threads.push_back(platform::CurrentThreadId());
  }

  std::vector<RecordedCall> calls;
  /// Which thread made each call.
  std::vector<uint32_t> threads;

 private:
  template <context::Slot S, class T, class... A>
  static void appendArgument(std::vector<std::byte>& bytes, T value, A... all) {
    if constexpr (std::is_pointer_v<T>) {
      // Memory of no bytes is the same whether its pointer is null or not.
      if (const int64_t size = CopiedBytes<S>(all...); size >= 0) {
        const auto* data = reinterpret_cast<const std::byte*>(value);
        if (data) bytes.insert(bytes.end(), data, data + size);
        return;
      }
    }
    AppendBytes(bytes, value);
  }
};

/// Contexts whose commands are queued, unless a test turns the queue off before it makes one.
class QueueTest : public Headless {
 protected:
  /// The device's settings become the current ones; a test may change those before it makes a context.
  void SetUp() override {
    displaySettings.MtForceEnable = true;
    Headless::SetUp();
    // The queue stays off below two cores, even when forced, so a test that needs it would wait for a worker that
    // never starts.
    const platform::ProcessorInfo& processor = platform::Processor();
    if (needsTheQueue() && (processor.coreCount < 2 || processor.logicalCount < 2))
      GTEST_SKIP() << "the command queue needs two cores, and this process may run on " << processor.coreCount;
  }

  /// Whether the test needs a queue that runs; the tests of when it runs do not.
  virtual bool needsTheQueue() const { return true; }

  /// A new context, current on this thread with its worker bound.
  gl::DriverContext& queued() { return *Use(create()).driver; }

  static mt::MtQueue& QueueOf(const gl::DriverContext& context) { return *context.queue; }

  /// As the application calls: through the entries that this thread's runtime table holds.
  template <context::Slot S, class... Args>
  static auto Front(Args... args) {
    return context::Call<S>(context::tBinding.dispatch->frontEntries(), args...);
  }
  /// Without a call that a recorder would see.
  static void Drain(gl::DriverContext& context) { mt::QueueKickWorker(*context.queue); }
};

}  // namespace vek::test
