#include "wp/platform.h"

#include <map>
#include <optional>

#include "device/device.h"
#include "device/kernel/kernel_interface.h"
#include "platform/lasting.h"
#include "trace/servers/perf_tool.h"
#include "wp/display_device.h"
#include "wp/wp_display.h"
#include "wp/wp_thread_state.h"

namespace vek::wp {
namespace {

struct WpPlatform {
  /// By the key with which the kernel driver tells its adapters apart.
  std::map<uint32_t, Ref<WpDisplay>> displays;
  /// The key of the display that no DC names, once it is open.
  std::optional<uint32_t> primaryKey;
};

/// Files a display under its adapter's own key, so that a window on the primary display finds the one opened at load.
WpDisplay* OpenWpDisplay(WpPlatform& known, HDC dc) {
  Ref<WpDisplay> opened = WpDisplay::Open(dc);
  if (!opened) return nullptr;
  const uint32_t key = opened->device().device->displayKey();
  if (!dc) known.primaryKey = key;
  Ref<WpDisplay>& display = known.displays[key];
  if (!display) display = std::move(opened);
  return display.get();
}

}  // namespace

WpDisplay* GetWpDisplay(HDC dc) {
  WpPlatform& known = platform::Lasting<WpPlatform>();
  device::KernelInterfaceTable* kernel = device::InstalledKernelInterface();
  const std::optional<uint32_t> key = kernel && dc ? kernel->getDisplayKey(dc) : known.primaryKey;
  const auto found = key ? known.displays.find(*key) : known.displays.end();
  WpDisplay* display = found != known.displays.end() ? found->second.get() : OpenWpDisplay(known, dc);
  WpThreadState& thread = GetWpThreadState();
  if (display && !thread.display) thread.setIdle(*display);
  return display;
}

void ShutdownWindowPlatform() {
  ReleaseAllWpThreadStates();
  platform::Lasting<WpPlatform>().displays.clear();
  platform::Lasting<WpPlatform>().primaryKey.reset();
  // Dying surfaces make the calling thread a new state.
  ReleaseWpThreadState();
  trace::ShutdownPerfServers();
  if (device::KernelInterfaceTable* kernel = device::InstalledKernelInterface()) kernel->shutdown();
}

}  // namespace vek::wp
