#pragma once

#include <cstdint>

#include "base/ref.h"

namespace vek::wp {

class WpContext;
class WpDisplay;
class WpSurfaceObject;

/// The outcome of a thread's last call into the window platform. It is kept for the debugger; the driver never reads
/// it.
enum class WpError : uint32_t {
  Success = 0x3000,
  BadAccess = 0x3002,
  BadAlloc = 0x3003,
  BadConfig = 0x3005,
  BadContext = 0x3006,
  BadDisplay = 0x3008,
  BadMatch = 0x3009,
  BadParameter = 0x300C,
  BadSurface = 0x300D,
};

/// What a thread has current. Its references keep deleted contexts and surfaces alive until it lets go of them.
struct WpThreadState {
  WpThreadState();
  ~WpThreadState();

  /// Replaces the current objects without binding them. What thereby loses its last reference is destroyed, which
  /// leaves the thread's GL binding undefined until `bind`.
  void setCurrent(WpDisplay* newDisplay, WpContext* newContext, WpSurfaceObject* newDraw, WpSurfaceObject* newRead);
  /// The display's internal context, without surfaces: what a thread has while it has no context of its own.
  void setIdle(WpDisplay& on);
  /// Makes the current objects the calling thread's GL context and drawables.
  bool bind() const;

  Ref<WpDisplay> display;
  Ref<WpSurfaceObject> read;
  Ref<WpSurfaceObject> draw;
  Ref<WpContext> context;
  WpError lastError = WpError::Success;
};

/// The calling thread's state, made on first use. Needs no lock.
WpThreadState& GetWpThreadState();

/// Records the error and gives the value with which calls fail.
int WpFail(WpError error);

/// Whether `ReleaseWpThreadState` has anything to let go of, and so needs the exported functions' lock.
bool ThreadHasWpContext();
void ReleaseWpThreadState();

/// Whether a thread other than the calling one has one of the application's contexts current, and so may be drawing
/// with it.
bool AnotherThreadHasWpContext();

/// At unload, when no other thread is in the driver.
void ReleaseAllWpThreadStates();

}  // namespace vek::wp
