/*
 * Keeps the objects of one opened adapter and turns the live settings into what its device is
 * told. The settings are copied, completed with the device's own answers and passed on; the copy
 * made at construction also shapes the config list, which later changes do not rebuild. Contexts
 * and surfaces sit in maps that hold a reference to each, so a handle works until it is removed,
 * while a thread that has the object current can keep it alive for longer.
 */
#include "wp/wp_display.h"

#include <algorithm>

#include "config/application.h"
#include "config/settings.h"
#include "context/dispatch/icd_handle.h"
#include "device/device.h"
#include "device/device_properties.h"
#include "trace/servers/logger_overrides.h"
#include "wp/context.h"
#include "wp/display_device.h"
#include "wp/surface_object.h"
#include "wp/wp_thread_state.h"

namespace vek::wp {

using config::DisplaySettings;
using device::DeviceSetting;

namespace {

bool IsSharedBufferOn(uint32_t mode, bool byDevice) {
  // A mode that is neither by-device nor on counts as off.
  return mode == config::kSharedBufferByDevice ? byDevice : mode == config::kSharedBufferOn;
}

/// Without a device, everything that would follow from it is off.
DisplaySettings BuildSettingsSnapshot(const device::HwDevice* device) {
  const auto setting = [device](DeviceSetting which) {
    return device && device::QueryDeviceSetting(*device, which) != 0;
  };
  DisplaySettings snapshot{config::LiveSettings};
  const bool gdiDefault = setting(DeviceSetting::SharedWindowBuffers);
  snapshot.GdiSingleBuffered = IsSharedBufferOn(snapshot.SharedBufferMode0, gdiDefault);
  // The capability bit only weakens the device's default: with the default on and the bit set, the
  // by-device mode gives false, yet an explicit on still gives true.
  snapshot.GdiDoubleBuffered = IsSharedBufferOn(
      snapshot.SharedBufferMode1, gdiDefault && !(snapshot.Capabilities & config::kCapsNoGdiDoubleBuffering));
  snapshot.WindowOptionWord = setting(DeviceSetting::SoftwareVertices);
  snapshot.ContextDeviceFlag = setting(DeviceSetting::IsFamily13);
  return snapshot;
}

template <class T>
T* Find(const std::map<WpHandle, Ref<T>>& objects, WpHandle handle, WpError missing) {
  const auto found = objects.find(handle);
  if (found != objects.end()) return found->second.get();
  WpFail(missing);
  return nullptr;
}

/// The object leaves the map before it can die: its destructor looks at the display.
template <class T>
bool Remove(std::map<WpHandle, Ref<T>>& objects, WpHandle handle, WpError missing) {
  // The extracted node holds the map's reference until this expression ends, when the handle is no
  // longer listed. An unknown handle gives an empty node, and the 0 from `WpFail` becomes false.
  return objects.extract(handle) || WpFail(missing);
}

template <class T>
WpHandle Enter(std::map<WpHandle, Ref<T>>& objects, const Ref<T>& object) {
  return object ? objects.emplace(object->handle(), object).first->first : 0;
}

/// Makes the record the live settings, and the device's display's settings what follows from them.
void ApplyToDisplayDevice(context::DeviceHandle& device, const config::SettingsRecord& settings) {
  // Must come first, as the snapshot starts from a copy of the live settings.
  config::UpdateSettings(config::LiveSettings, settings);
  UpdateDisplayDevice(BuildSettingsSnapshot(device.device.get()), device);
}

}  // namespace

Ref<WpDisplay> WpDisplay::Open(HDC dc) {
  auto device = OpenDisplayDevice(BuildSettingsSnapshot(nullptr), dc);
  if (!device) return nullptr;
  // If the internal context could not be made, dropping this reference destroys the display again.
  Ref<WpDisplay> display = new WpDisplay(std::move(device));
  return display->internalContext_ ? display : nullptr;
}

WpDisplay::WpDisplay(std::unique_ptr<context::DeviceHandle> device) : device_(std::move(device)) {
  trace::InstallSettingsApplier(ApplyToDisplayDevice);
  const DisplaySettings snapshot = BuildSettingsSnapshot(device_->device.get());
  UpdateDisplayDevice(snapshot, *device_);
  for (const WpConfig& config : BuildConfigList(*device_->device, snapshot)) addConfig(config);
  // Is not entered in `contexts_`, so no handle finds or removes it.
  internalContext_ = WpContext::Create(*device_, nullptr, nullptr);
}

WpDisplay::~WpDisplay() {
  while (!surfaces_.empty()) surfaces_.extract(surfaces_.begin());
}

bool WpDisplay::gdiDefault() const {
  return device::QueryDeviceSetting(*device_->device, DeviceSetting::SharedWindowBuffers) != 0;
}

bool WpDisplay::isYolt() const { return device::QueryDeviceSetting(*device_->device, DeviceSetting::YoltChip) != 0; }

void WpDisplay::applySettings(const config::SettingsRecord& settings) { ApplyToDisplayDevice(*device_, settings); }

const WpConfig& WpDisplay::addConfig(WpConfig config) {
  // Numbers start at 1 and follow the position: after three configs the next gets 4. A deque does
  // not move its elements when it grows at the end, so references handed out earlier stay valid.
  config.number = static_cast<int>(configs_.size()) + 1;
  return configs_.emplace_back(config);
}

ConfigList WpDisplay::chooseConfigs(WpConfig criteria) const {
  ConfigList all;
  // Serves the clamp below: with 8 samples asked for and 4 the most on offer, the ranking looks
  // for 4.
  int mostSamples = 0;
  for (const WpConfig& config : configs_) {
    all.push_back(&config);
    mostSamples = std::max(mostSamples, config.samples);
  }
  // This application gives up when it cannot have the count that it asks for.
  if (config::ApplicationId == config::Application::Quake4) criteria.samples = std::min(criteria.samples, mostSamples);
  return RankConfigs(all, criteria);
}

// Contexts and surfaces both pass through here, so a forced config applies to either. Without a
// match, the one asked for stands.
const WpConfig& WpDisplay::configToUse(const WpConfig& asked) const {
  if (!config::LiveSettings.ForceTenBitConfig) return asked;
  WpConfig criteria = WpConfig::Criteria();
  criteria.surfaceType = WpConfig::kWindow;
  criteria.doubleBuffered = criteria.stereo = 0;
  criteria.accelerated = 1;
  criteria.redSize = criteria.greenSize = criteria.blueSize = 10;
  const ConfigList tenBit = chooseConfigs(criteria);
  return tenBit.empty() ? asked : *tenBit.front();
}

WpHandle WpDisplay::createContext(const WpConfig& config, std::unique_ptr<context::IcdContextHandle> icdHandle) {
  const WpHandle handle = Enter(contexts_, WpContext::Create(*device_, &configToUse(config), std::move(icdHandle)));
  return handle ? handle : WpFail(WpError::BadAlloc);
}

WpHandle WpDisplay::createSurface(const WpConfig& config, const SurfaceRequest& request) {
  // The surface stores the config by reference, so the config must live at least as long.
  return Enter(surfaces_, Ref(new WpSurfaceObject(*this, configToUse(config), request)));
}

WpContext* WpDisplay::findContext(WpHandle handle) const { return Find(contexts_, handle, WpError::BadContext); }

WpSurfaceObject* WpDisplay::findSurface(WpHandle handle) const { return Find(surfaces_, handle, WpError::BadSurface); }

bool WpDisplay::removeContext(WpHandle handle) { return Remove(contexts_, handle, WpError::BadContext); }

bool WpDisplay::removeSurface(WpHandle handle) { return Remove(surfaces_, handle, WpError::BadSurface); }

void WpDisplay::restoreThreadBinding() {
  WpThreadState& thread = GetWpThreadState();
  // Going idle also resets the thread's last error.
  if (!thread.display) thread.setIdle(*this);
  thread.bind();
}

}  // namespace vek::wp
