#pragma once

#include <exception>
#include <type_traits>

#include "base/entry_lock.h"
#include "config/settings.h"
#include "icd/context_handles.h"
#include "icd/display_cache.h"
#include "icd/drawables.h"
#include "icd/pixel_format_list.h"
#include "mt/drain.h"

namespace vek::icd {

/// Everything that the exported functions remember between calls.
struct IcdGlobalRecord {
  /// The settings as they were loaded, whatever has been applied since.
  config::SettingsRecord loadedSettings;
  DisplayCache displays;
  std::map<const wp::WpDisplay*, PixelFormatList> formatLists;
  ContextHandles contexts;
  Drawables drawables;
  /// A record given up at an earlier detach without teardown, kept reachable from the one given up after it.
  IcdGlobalRecord* abandonedBefore = nullptr;

  /// Null when the DC's adapter cannot be opened.
  wp::WpDisplay* displayOf(HDC dc) { return displays.find(dc, loadedSettings); }
  PixelFormatList* formatsOf(HDC dc);
  /// With the system's own formats in their places, as the WGL functions number them.
  PixelFormatList* allFormatsOf(HDC dc);
  /// Gives back the surfaces of windows that are gone. A surface that a thread still has current lives until that
  /// thread lets go of it; any other has no draw queued or running, since each context's queue drains before it
  /// leaves a surface.
  void sweepGoneWindows();
};

/// With the entry lock held and the thread's queue drained: what the tool servers changed in the presents of the
/// thread's context takes effect.
void TakeSettingsFromThePresents();

/// Null before the driver is attached and after it is detached.
extern IcdGlobalRecord* gIcd;
EntryLock& IcdLock();

/// What an exported function does with the command queue of the calling thread's context.
enum class IcdQueue {
  /// Lets the worker run everything queued first, so that the function finds the context as the calls left it.
  Drain,
  /// A swap, whose present is queued behind the frame, once the lock is let go.
  Keep,
};

/// Runs `body`, and gives zero, false or null in its place where memory runs out: no exception leaves an export.
template <class Body>
auto WithoutThrowing(Body body) noexcept {
  using Result = std::invoke_result_t<Body>;
  try {
    return body();
  } catch (const std::exception&) {
  }
  return Result();
}

/// The frame of every exported function: runs `body` under the entry lock. The result is zero, false or null when the
/// driver is not attached or memory runs out.
template <class Body>
auto WithIcd(Body body, IcdQueue queue = IcdQueue::Drain) noexcept {
  using Result = std::invoke_result_t<Body, IcdGlobalRecord&>;
  return WithoutThrowing([&]() -> Result {
    const EntryGuard guard(IcdLock());
    // Nothing that the worker runs takes the entry lock, so it can be held while the queue drains.
    if (queue == IcdQueue::Drain) {
      mt::DrainCurrentQueue();
      // With the queue drained, no command of this thread's reads the settings while they change.
      if (gIcd) TakeSettingsFromThePresents();
    }
    return gIcd ? body(*gIcd) : Result();
  });
}

/// Sets the code that the application reads with GetLastError, and gives the value with which calls fail.
int FailWith(uint32_t systemError);

}  // namespace vek::icd
