#include "context/names/object_lock.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "base/assert.h"

namespace vek {
namespace {

alignas(64) constinit std::mutex gObjectLock;
alignas(64) constinit std::atomic<bool> gMultiContext = false;
constinit std::atomic<int> gUnlockedSections = 0;
std::atomic<std::thread::id> gFirstBindingThread;

}  // namespace

bool NamespaceSection::enter() {
  if (!gMultiContext) {
    // Announce first and look again: either this thread sees the switch, or the switching thread sees this section.
    ++gUnlockedSections;
    if (!gMultiContext) return false;
    --gUnlockedSections;
  }
  gObjectLock.lock();
  return true;
}

void NamespaceSection::leave(bool locked) {
  if (locked) {
    gObjectLock.unlock();
  } else {
    --gUnlockedSections;
  }
}

void EnterMultiContextMode() {
  if (gMultiContext) return;
  VEK_ASSERT(!tBinding.section);
  const std::lock_guard holdLockedSectionsBack(gObjectLock);
  gMultiContext = true;
  while (gUnlockedSections != 0) std::this_thread::yield();
}

bool IsMultiContextMode() { return gMultiContext; }

void NoteBindingThread() {
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id first;
  if (!gFirstBindingThread.compare_exchange_strong(first, self) && first != self) EnterMultiContextMode();
}

}  // namespace vek
