#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "context/context_links.h"
#include "context/state/window_rect.h"
#include "hw/chip/surface_format.h"

// What the core tells the behaviour of the application that loaded the driver, and asks of it. The behaviours
// (`behaviour/`) fill a context's share as the context is made; the core does not include them.

namespace vek::gl {

/// What an application's behaviour is told of its context's life. Called on the thread that renders.
class AppHookObject {
 public:
  virtual ~AppHookObject() = default;

  virtual void onDrawableBound() {}
  virtual void onFlush() {}
  /// Before a window's buffers are made; the depth format may be changed. One sample means no multisampling.
  virtual void onBuffersCreated(const context::WindowRect& /*screen*/, SurfaceFormat& /*depthFormat*/,
                                int /*samples*/) {}
  virtual void onResizeBegin() {}
  virtual void onResized(const context::WindowRect& /*drawable*/) {}
  virtual void onSwap() {}
};

/// A context's share of the behaviour for the application that loaded the driver.
struct AppHookContext {
  explicit AppHookContext(const context::ContextLinks& contextLinks) : links(contextLinks) {}

  const context::ContextLinks& links;
  /// Null for most applications.
  std::unique_ptr<AppHookObject> object;
  /// Edits the context's extension string as it is built; each name in the string is followed by a blank. Null
  /// leaves the string whole.
  void (*editExtensions)(std::string& extensions) = nullptr;
};

}  // namespace vek::gl
