/*
 * Holds the driver's one live record and its lock, and finds the format list that belongs to a
 * DC's display.
 */
#include "icd/icd.h"

#include "context/context_root.h"
#include "context/thread_binding.h"
#include "platform/process.h"
#include "trace/servers/settings_handoff.h"

namespace vek::icd {

constinit IcdGlobalRecord* gIcd = nullptr;

// Left undeleted, so that a detach running after static destructors can still take the lock.
EntryLock& IcdLock() {
  static EntryLock& lock = *new EntryLock;
  return lock;
}

void TakeSettingsFromThePresents() {
  if (!trace::SettingsChangeWaiting()) return;
  if (const context::ContextRoot* root = context::CurrentContextRoot(); root && root->driver)
    trace::ApplyHandedOffSettings(*root->driver);
}

int FailWith(uint32_t systemError) {
  platform::SetThreadError(systemError);
  return 0;
}

void IcdGlobalRecord::sweepGoneWindows() {
  if (drawables.sweep()) displays.forgetStaleHandles();
}

PixelFormatList* IcdGlobalRecord::formatsOf(HDC dc) {
  wp::WpDisplay* display = displayOf(dc);
  if (!display) return nullptr;
  const bool overlayCopies = !(loadedSettings.Capabilities & config::kCapsNoOverlayFormats);
  // The list is built on the first request for a display. Map nodes do not move, so the pointer
  // survives later insertions.
  return &formatLists.try_emplace(display, *display, overlayCopies).first->second;
}

// Extends the shared list in place, so formatsOf returns the generic formats too from then on.
PixelFormatList* IcdGlobalRecord::allFormatsOf(HDC dc) {
  PixelFormatList* formats = formatsOf(dc);
  if (formats) formats->addGenericFormats(dc);
  return formats;
}

}  // namespace vek::icd
