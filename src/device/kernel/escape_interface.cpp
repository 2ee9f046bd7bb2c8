#include "device/kernel/escape_interface.h"

#include "device/kernel/driver_registry.h"
#include "device/kernel/escape_adapter.h"
#include "platform/process.h"

namespace vek::device {
namespace {

using escape::Status;

template <class Block>
bool SendDisplayUsage(HDC dc, int32_t delta) {
  Block block{.value = delta};
  const std::span<std::byte> bytes = std::as_writable_bytes(std::span(&block, 1));
  return platform::ExtEscape(dc, escape::kDisplayUsageEscape, bytes, bytes) > 0 && block.value != 0;
}

bool QueryDisplayUsage(std::string_view deviceName, int32_t delta) {
  const platform::OwnedDc dc(deviceName);
  constexpr bool kWideSystem = sizeof(void*) == sizeof(uint64_t) || platform::IsWow64Process();
  return SendDisplayUsage<escape::DisplayUsageBlock<std::conditional_t<kWideSystem, uint64_t, uint32_t>>>(dc.get(),
                                                                                                          delta);
}

class EscapeInterfaceTable final : public KernelInterfaceTable {
 public:
  std::unique_ptr<KernelAdapter> openAdapter(HDC display, AdapterInfo& info) override {
    escape::AdapterReply reply{};
    platform::OwnedDc primary;
    if (!display || SendEscapeRetry(display, escape::ProbeDisplay{}, &reply) != Status::Done) {
      primary = platform::OwnedDc(platform::MonitorFromPoint({}, platform::MonitorFallback::Primary).deviceName);
      display = primary.get();
    }
    if (SendEscapeRetry(display, escape::OpenAdapter{.vcamMode = WantsVcamMode(info)}, &reply) != Status::Done)
      platform::ExitProcess(-1, "the display driver refuses to open the adapter");

    auto adapter = std::make_unique<EscapeAdapter>(reply, info);
    info.usesDmaStream &= info.gpuCount <= 1;
    info.name = ReadAdapterString(display).value_or("");
    info.mixedFamilies = adapter->hasMixedFamilies();
    info.displayInUse = QueryDisplayUsage(platform::kDisplayDevice, 0);
    return adapter;
  }

  uint32_t getDisplayKey(HDC dc) override {
    uint32_t key = 0;
    return SendEscapeRetry(dc, escape::QueryDisplayKey{}, &key) == Status::Done ? key : kDefaultDisplayKey;
  }

  bool adjustDisplayUsage(bool inUse) override {
    bool answered = false;
    for (const platform::Monitor& monitor : platform::Monitors())
      answered |= QueryDisplayUsage(monitor.deviceName, inUse ? 1 : -1);
    return answered;
  }
};

}  // namespace

KernelInterfaceTable& EscapeInterface() {
  // It has no state, and is not destroyed: devices may close while the process ends.
  static auto* const table = new EscapeInterfaceTable;
  return *table;
}

}  // namespace vek::device
