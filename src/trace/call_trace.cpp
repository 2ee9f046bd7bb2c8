#include "trace/call_trace.h"

#include <initializer_list>
#include <new>

#include "config/settings.h"
#include "context/context_root.h"
#include "context/table/command.h"
#include "context/thread_binding.h"
#include "gl/driver_context.h"
#include "gl/state/state_record.h"
#include "mt/drain.h"
#include "mt/worker.h"
#include "platform/clock.h"
#include "trace/call_trace_state.h"
#include "trace/enum_names.h"
#include "trace/trace_log.h"
#include "trace/trace_values.h"

namespace vek::trace {

using context::Slot;
using gl::DriverContext;

namespace {

/// What is the same for all wrappers, kept out of line so that the 689 of them stay small.
class TracedCall {
 public:
  explicit TracedCall(Slot slot) : slot_(slot) { needsFinish_ = start(); }

  /// Returns whether the call is to be logged. The error stays pending. A call that is only counted ends here.
  bool finish() { return needsFinish_ && finishTimedOrChecked(); }

  [[gnu::noinline]] void log(TraceValue result, std::initializer_list<TraceValue> arguments) const {
    try {
      const TraceEnumRegistry& names = GetTraceEnumRegistry();
      std::string text = FormatCall(names, slot_, result, {arguments.begin(), arguments.size()});
      if (error_ != GL_NO_ERROR) text += "GL_ERROR : " + names.nameOf(TraceEnumGroup::ErrorCode, error_) + "\n\n";
      TraceWrite(text);
    } catch (const std::bad_alloc&) {
      // The line is lost; the call itself has been made.
    }
  }

 private:
  /// Counts the call, and says whether its end has anything to do.
  [[gnu::noinline]] bool start() {
    // An application may call an extension's address after it has let go of its context.
    if (const context::ContextRoot* root = context::CurrentContextRoot()) context_ = root->driver;
    if (!context_) return false;
    if (trace().countCalls) ++stat().callCount;
    if (trace().timeCalls) start_ = platform::ReadPerformanceCounter();
    return trace().timeCalls || trace().checkErrors || trace().logThisFrame;
  }

  [[gnu::noinline]] bool finishTimedOrChecked() {
    static_assert(platform::GetPerformanceFrequency() == 1'000'000'000, "ticks are taken for nanoseconds");
    if (trace().timeCalls) stat().accTime += static_cast<uint32_t>(platform::ReadPerformanceCounter() - start_);
    if (trace().checkErrors) error_ = PendingErrorAfterCall(*context_);
    return trace().logThisFrame || error_ != GL_NO_ERROR;
  }

  /// A queued call records its error on the worker, so the error is read once the worker has run every call so far:
  /// checking errors costs the queue its lead, but each error is logged after the call that made it.
  static GLenum PendingErrorAfterCall(DriverContext& context) {
    if (mt::QueueRuns(context)) mt::QueueKickWorker(*context.queue);
    return context.state->pendingError;
  }

  CallTraceState& trace() const { return *context_->trace; }
  TraceSlotStat& stat() const { return trace().slotStats[context::SlotIndex(slot_)]; }

  Slot slot_;
  GLenum error_ = GL_NO_ERROR;
  DriverContext* context_ = nullptr;
  int64_t start_ = 0;
  bool needsFinish_ = false;
};

template <Slot S, class Result, class Parameters>
struct TaggedWrapper;

template <Slot S, class Result, class... Parameters>
struct TaggedWrapper<S, Result, context::tag::List<Parameters...>> {
  /// A call that is only counted stays here and goes on to its entry as a tail call, with no frame of its own.
  static typename Result::Type call(typename Parameters::Type... arguments) {
    if (const DriverContext* context = context::tBinding.context) {
      if (CallTraceState& trace = *context->trace; trace.onlyCounting) {
        ++trace.slotStats[context::SlotIndex(S)].callCount;
        return context::Call<S>(*context::tBinding.entries, arguments...);
      }
    }
    return traced(arguments...);
  }

  [[gnu::noinline]] static typename Result::Type traced(typename Parameters::Type... arguments) {
    TracedCall traced(S);
    if constexpr (std::is_same_v<Result, context::tag::Void>) {
      context::Call<S>(*context::tBinding.entries, arguments...);
      if (traced.finish()) traced.log({}, {MakeTraceValue<Parameters>(arguments)...});
    } else {
      const auto result = context::Call<S>(*context::tBinding.entries, arguments...);
      if (traced.finish()) traced.log(MakeTraceValue<Result>(result), {MakeTraceValue<Parameters>(arguments)...});
      return result;
    }
  }
};

template <Slot S, class>
struct TraceWrapper
    : TaggedWrapper<S, typename context::Command<S>::ResultTag, typename context::Command<S>::ParameterTags> {};

}  // namespace

void ConfigureCallTrace(DriverContext& context) {
  static const context::Entries wrappers = context::MakeEntries<TraceWrapper>();
  OpenTraceFile();
  context.trace->configure(config::CurrentSettings);
  context.dispatch.setTraceWrappers(context.trace->active ? &wrappers : nullptr);
}

void ApplyRuntimeTraceSettings() {
  if (const context::ContextRoot* root = context::CurrentContextRoot(); root && root->driver)
    ConfigureCallTrace(*root->driver);
}

void ReleaseCallTrace(DriverContext& context) {
  if (context.trace->active) context.trace->writeTotals();
  FlushTraceFile();
}

}  // namespace vek::trace
