/*
 * Gives a `DriverContext` its storage, entry form and dispatch tables, and takes them back. A
 * record passes through `AllocContextRecord`, `InitContextDispatch`, `ReleaseDriverContext` and
 * finally its deleter, in that order. Contexts share one static storage block and one claim on two
 * thread slots, so a context's form depends on which others are alive.
 */
#include "wp/lifecycle/driver_context_setup.h"

#include <new>
#include <utility>

#include "capture/frame/capture_setup.h"
#include "config/settings.h"
#include "context/dispatch/entry.h"
#include "context/table/default_entries.h"
#include "gl/api/entry_templates.h"
#include "gl/dlist/list_state.h"
#include "gl/driver_context.h"
#include "gl/vertex/render_mode_state.h"
#include "mt/worker.h"
#include "platform/fixed_slots.h"
#include "trace/call_trace.h"

namespace vek::wp {

using context::EntryForm;
using gl::DriverContext;

namespace {

constexpr std::align_val_t kContextAlignment{alignof(DriverContext)};

/// The process's claim on the two fixed thread slots, counted by the contexts that use them.
class ThreadSlotClaim {
 public:
  // Asks the platform only for the first user. With two contexts the count goes 1, 2 and the slots
  // are claimed once; they are freed when it is back at 0, and a later context may claim them
  // again.
  bool acquire() {
    if (users_ == 0 && !refused_) refused_ = !claimBoth();
    if (!refused_) ++users_;
    return !refused_;
  }

  // Only for a context whose `acquire` returned true, or the count would drop below the real
  // number of users.
  void release() {
    if (--users_ > 0) return;
    platform::FreeFixedTlsSlot(kContextSlot);
    platform::FreeFixedTlsSlot(kEntriesSlot);
  }

 private:
  static constexpr unsigned kContextSlot = 0;
  static constexpr unsigned kEntriesSlot = 1;

  // Both or neither: the first slot is given back if the second is taken.
  static bool claimBoth() {
    if (!platform::ClaimFixedTlsSlot(kContextSlot)) return false;
    if (platform::ClaimFixedTlsSlot(kEntriesSlot)) return true;
    platform::FreeFixedTlsSlot(kContextSlot);
    return false;
  }

  int users_ = 0;
  /// Slots that someone else has are not asked for again.
  bool refused_ = false;
};

// Guarded by the entry lock.
constinit ThreadSlotClaim gThreadSlots;
constinit bool gStaticContextInUse = false;
constinit bool gFirstContext = true;

bool IsStaticContext(const void* storage) { return storage == context::gStaticContextStorage; }

void* TakeStorage() {
  // The exchange stands first so that the first call clears the flag and goes to the heap even
  // though the static block is free. The second context gets the block, and a third goes to the
  // heap while the second lives.
  if (std::exchange(gFirstContext, false) || gStaticContextInUse) {
    return operator new(sizeof(DriverContext), kContextAlignment);
  }
  gStaticContextInUse = true;
  return context::gStaticContextStorage;
}

void ReturnStorage(void* storage) {
  if (IsStaticContext(storage)) {
    gStaticContextInUse = false;
  } else {
    operator delete(storage, kContextAlignment);
  }
}

// Reads `usesThreadSlots`, so the slots must have been asked for already. The fixed form suits
// only the context in the static block, whose address is known in advance.
EntryForm ChooseEntryForm(const DriverContext& context) {
  if (IsStaticContext(&context) && !config::CurrentSettings.NoFixedContext) return EntryForm::FixedContext;
  return context.usesThreadSlots ? EntryForm::ThreadSlot : EntryForm::WindowContext;
}

}  // namespace

DriverContextPtr AllocContextRecord(context::ContextLinks& links) {
  std::unique_ptr<void, void (*)(void*)> storage(TakeStorage(), ReturnStorage);
  // Set before construction, because the record copies the links and its copy must point to
  // itself. Should the constructor throw, `storage` returns the memory without running a
  // destructor.
  links.driver = static_cast<DriverContext*>(storage.get());
  new (storage.get()) DriverContext(links);
  return DriverContextPtr(static_cast<DriverContext*>(storage.release()));
}

void FreeDriverContext::operator()(DriverContext* context) const {
  // The destructor is called by hand because the memory may be the static block, which must not be
  // deleted.
  context->~DriverContext();
  ReturnStorage(context);
}

void InitContextDispatch(DriverContext& context) {
  // The slots decide the form, and the form decides which templates fill the immediate table, so
  // these steps cannot be reordered.
  context.usesThreadSlots = gThreadSlots.acquire();
  context.form = ChooseEntryForm(context);
  context.dispatch.useThreadSlotThunks(context.usesThreadSlots);
  context.nullTable = context.dispatch.createTable(context::DispatchTemplate(context::kDefaultEntries));
  context.immediateTable =
      context.dispatch.createTable(context::DispatchTemplate(gl::ImmediateTemplates().of(context.form)));

  mt::ConfigureMtQueue(context, context.usesThreadSlots);
  context.emission.create();
  context.lists->create();
  context.renderMode->create();
  trace::ConfigureCallTrace(context);
  capture::InitCaptureDispatch(context);
}

void ReleaseDriverContext(DriverContext& context) {
  // Comes first, so that the worker is not running commands on this context while its tables are
  // taken down.
  mt::StopWorkerThread(context);
  context.lists->abandonOpenList();
  capture::ReleaseCaptureDispatch(context);
  context.renderMode->destroy();
  context.emission.destroy();
  context.lists->destroy();
  trace::ReleaseCallTrace(context);
  // Clearing the flag as it is read keeps one context from giving up its claim twice.
  if (std::exchange(context.usesThreadSlots, false)) gThreadSlots.release();
}

}  // namespace vek::wp
