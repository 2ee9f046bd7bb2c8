#include "runtime/thread_state.h"

#include <pthread.h>

#include <atomic>

#include "context/table/default_entries.h"
#include "vek/inspect.h"

namespace vek::runtime {
namespace {

constinit thread_local ThreadState* tState = nullptr;
constinit std::atomic<bool> gRefuseDirectEntries = false;

void EndThread(void*) {
  if (tState->driver) {
    wglMakeCurrent(nullptr, nullptr);
    tState->driver->DllMain(nullptr, context::LoaderReason::ThreadDetach, nullptr);
  }
  delete tState;
  tState = nullptr;
}

/// Unlike a thread_local destructor, a key's does not run when the process exits: that is the driver's process detach.
pthread_key_t ThreadEndKey() {
  static const pthread_key_t key = [] {
    pthread_key_t created{};
    pthread_key_create(&created, EndThread);
    return created;
  }();
  return key;
}

}  // namespace

constinit thread_local const context::EntryFunction* tEntries = context::kDefaultEntries.data();

ThreadState& ThisThread() {
  if (!tState) pthread_setspecific(ThreadEndKey(), tState = new ThreadState);
  return *tState;
}

void SetProcTable(const context::ProcTable* table) {
  if (table) ThisThread().entries = table->entries;
  tEntries = table ? ThisThread().entries.data() : context::kDefaultEntries.data();
}

extern "C" context::RuntimeEntries* vekRuntimeThreadEntries() {
  return gRefuseDirectEntries ? nullptr : &ThisThread().entries;
}

extern "C" context::RuntimeCaller vekRuntimeCaller() { return ThisThread().caller; }

extern "C" void vekRefuseDirectEntries(int refuse) { gRefuseDirectEntries = refuse != 0; }

}  // namespace vek::runtime
