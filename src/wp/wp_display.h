#pragma once

#include <deque>
#include <map>
#include <memory>

#include "context/fwd.h"
#include "vek/window.h"
#include "wp/config.h"
#include "wp/object.h"

namespace vek::config {
struct SettingsRecord;
}  // namespace vek::config

namespace vek::wp {

class WpContext;
class WpSurfaceObject;
struct SurfaceRequest;

/// One display adapter: its device, its configs, and every context and surface made on it.
class WpDisplay final : public WpObject {
 public:
  /// Opens the adapter behind the DC, or the primary one for none. Null when it cannot be opened.
  static Ref<WpDisplay> Open(HDC dc);

  context::DeviceHandle& device() const { return *device_; }
  bool gdiDefault() const;
  bool isYolt() const;

  /// Makes the record the live settings, and hands them to the device.
  void applySettings(const config::SettingsRecord& settings);

  /// Configs live as long as the display.
  const WpConfig& addConfig(WpConfig config);
  ConfigList chooseConfigs(WpConfig criteria) const;

  /// These give 0 on failure.
  WpHandle createContext(const WpConfig& config, std::unique_ptr<context::IcdContextHandle> icdHandle);
  WpHandle createSurface(const WpConfig& config, const SurfaceRequest& request);

  /// These record the thread's error for a handle that is not the display's.
  WpContext* findContext(WpHandle handle) const;
  WpSurfaceObject* findSurface(WpHandle handle) const;
  bool removeContext(WpHandle handle);
  bool removeSurface(WpHandle handle);

  /// What a thread has current while it has no context of its own, and what frees the buffers of dying surfaces.
  WpContext& internalContext() const { return *internalContext_; }

  /// Destroying a context or a surface unbinds the calling thread; this binds its current objects again.
  void restoreThreadBinding();

 private:
  explicit WpDisplay(std::unique_ptr<context::DeviceHandle> device);
  ~WpDisplay() override;

  const WpConfig& configToUse(const WpConfig& asked) const;

  std::unique_ptr<context::DeviceHandle> device_;
  std::deque<WpConfig> configs_;
  Ref<WpContext> internalContext_;
  std::map<WpHandle, Ref<WpContext>> contexts_;
  std::map<WpHandle, Ref<WpSurfaceObject>> surfaces_;
};

}  // namespace vek::wp
