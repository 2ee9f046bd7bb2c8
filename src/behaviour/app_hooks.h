#pragma once

#include <cstdint>
#include <memory>

#include "context/context_links.h"
#include "gl/state/groups/window_rect.h"
#include "hw/chip/surface_format.h"

namespace vek {

struct DisplaySettings;

/// What an application's behaviour is told of its context's life. Called on the thread that renders.
class AppHookObject {
 public:
  virtual ~AppHookObject() = default;

  virtual void onDrawableBound() {}
  virtual void onFlush() {}
  /// Before a window's buffers are made; the depth format may be changed. One sample means no multisampling.
  virtual void onBuffersCreated(const WindowRect& /*screen*/, SurfaceFormat& /*depthFormat*/, int /*samples*/) {}
  virtual void onResizeBegin() {}
  virtual void onResized(const WindowRect& /*drawable*/) {}
  virtual void onSwap() {}
};

/// A behaviour whose only state is the table of entries that its installer built.
class TableHookObject : public AppHookObject {
 public:
  explicit TableHookObject(DispatchTable* hookTable = nullptr) : table(hookTable) {}

  /// Owned by the context's dispatch state.
  DispatchTable* table;
};

/// A context's share of the behaviour for the application that loaded the driver.
struct AppHookContext {
  explicit AppHookContext(const ContextLinks& contextLinks) : links(contextLinks) {}

  const ContextLinks& links;
  /// Null for most applications.
  std::unique_ptr<AppHookObject> object;
};

/// Sets a context up for the application. Runs once for each new context, with the application's entries not yet in
/// force.
using AppInstaller = void (*)(AppHookContext& hooks);
/// Edits a fresh copy of the settings for the application, each time that a display opens or updates its device.
using AppAdjuster = DisplaySettings& (*)(DisplaySettings& settings);

/// Runs the application's installer, once every record of the context exists.
void InstallAppContextHooks(AppHookContext& hooks);

/// Edits a fresh copy of the settings for the application.
void AdjustSettingsForApplication(DisplaySettings& settings);

}  // namespace vek
