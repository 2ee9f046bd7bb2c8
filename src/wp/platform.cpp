#include "wp/platform.h"

#include <map>

#include "device/kernel/kernel_interface.h"
#include "platform/lasting.h"
#include "wp/display.h"
#include "wp/thread_state.h"

namespace vek {
namespace {

struct WpPlatform {
  /// By the key with which the kernel driver tells its adapters apart.
  std::map<uint32_t, Ref<WpDisplay>> displays;
};

}  // namespace

WpDisplay* GetWpDisplay(HDC dc) {
  KernelInterfaceTable* kernel = InstalledKernelInterface();
  const uint32_t key = kernel && dc ? kernel->getDisplayKey(dc) : kDefaultDisplayKey;
  Ref<WpDisplay>& display = platform::Lasting<WpPlatform>().displays[key];
  if (!display) display = WpDisplay::Open(dc);
  WpThreadState& thread = GetWpThreadState();
  if (display && !thread.display) thread.setIdle(*display);
  return display.get();
}

void ShutdownWindowPlatform() {
  ReleaseAllWpThreadStates();
  platform::Lasting<WpPlatform>().displays.clear();
  // Dying surfaces make the calling thread a new state.
  ReleaseWpThreadState();
  // PENDING(trace/servers): ShutdownPerfServers()
  if (KernelInterfaceTable* kernel = InstalledKernelInterface()) kernel->shutdown();
}

}  // namespace vek
