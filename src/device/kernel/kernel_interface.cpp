/*
 * Holds the parts of the kernel interface that do not depend on an implementation, and the
 * process-wide choice between the two implementations. The connection and adapter bodies build on
 * virtual calls that the chosen implementation supplies, or on the platform layer.
 */
#include "device/kernel/kernel_interface.h"

#include <algorithm>

#include "device/kernel/alternative/alt_device.h"
#include "device/kernel/escape_interface.h"
#include "platform/screen.h"

namespace vek::device {
namespace {

KernelInterfaceTable* installed = nullptr;

}  // namespace

uint32_t KernelConnection::getActiveGpuMasks(std::span<uint32_t> masks) {
  const uint32_t count = getActiveGpuCount();
  for (uint32_t gpu = 0; gpu < std::min<size_t>(count, masks.size()); ++gpu) masks[gpu] = 1u << gpu;
  return count;
}

uint32_t KernelConnection::verticalBlankCount(uint32_t target) {
  // The signed difference keeps the order right when the counter wraps: a target of 5 at count
  // 0xFFFFFFFE is 7 ahead, so this waits.
  while (target != 0 && static_cast<int32_t>(target - platform::VerticalBlankCount()) > 0)
    platform::WaitForVerticalBlank();
  return platform::VerticalBlankCount();
}

void DrawPresentImage(HWND window, const PresentImage& image) {
  const auto info = platform::GetWindowInfo(window);
  if (!info || info->minimized) return;
  const hw::HwRect& area = image.area;
  platform::SetDibitsToDevice(platform::GetWindowDc(window),
                              {area.x, area.y, area.x + area.width, area.y + area.height},
                              reinterpret_cast<const uint32_t*>(image.pixels), static_cast<int>(image.pitch));
}

uint32_t KernelAdapter::writeThenReadRegister(uint32_t written, uint32_t value, uint32_t read) {
  writeRegister(written, value);
  return readRegister(read);
}

KernelInterfaceTable* InstalledKernelInterface() { return installed; }

KernelInterfaceTable& InstallKernelInterface(bool alternative) {
  // Later calls get the first choice back, whatever `alternative` says.
  if (!installed) installed = alternative ? &AlternativeInterface() : &EscapeInterface();
  return *installed;
}

}  // namespace vek::device
