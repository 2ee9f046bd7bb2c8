#include "context/names/object_lock.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "base/assert.h"
#include "config/settings.h"

namespace vek {
namespace {

/// Bits of the setting `ObjectLockFlags`.
constexpr uint32_t kAlwaysLock = 0x2;
constexpr uint32_t kIgnoreOtherThreads = 0x4;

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

void InitObjectSharing() {
  if (CurrentSettings.ObjectLockFlags & kAlwaysLock) EnterMultiContextMode();
}

void NoteBindingThread() {
  std::thread::id none;
  gFirstBindingThread.compare_exchange_strong(none, std::this_thread::get_id());
  NoteThreadUsingSharedObjects();
}

void NoteThreadUsingSharedObjects() {
  const std::thread::id first = gFirstBindingThread;
  if (first == std::thread::id() || first == std::this_thread::get_id()) return;
  if (!(CurrentSettings.ObjectLockFlags & kIgnoreOtherThreads)) EnterMultiContextMode();
}

}  // namespace vek
