#include "device/submit/device_interface.h"

#include <algorithm>
#include <string>

#include "device/capture_log/pm4_log.h"
#include "device/submit/kernel_memory.h"
#include "hw/chip/chip_family.h"
#include "hw/chip/chip_ids.h"
#include "platform/process.h"

namespace vek::device {
namespace {

/// The open adapters. Devices come and go under the entry lock. Never destroyed, as one may go while the process ends.
std::vector<DeviceInterface*>& OpenInterfaces() {
  static auto* const interfaces = new std::vector<DeviceInterface*>;
  return *interfaces;
}

ChipFamily FamilyGroupOf(ChipFamily family) {
  if (family >= 1 && family <= 3) return 1;
  if (family >= 4 && family <= 8) return 4;
  return std::min(family, kUnknownChipFamily);
}

/// The link's description is two tables, each two 64-bit counts and then, from its word 8 on, eight words for each GPU.
void TakePeerLists(const escape::LinkDescription& description, hw::DeviceAdapterRecord& record) {
  constexpr size_t kTableWords = 40;
  constexpr size_t kFirstPairWord = 8;
  for (size_t table = 0; table < record.peerLists.size(); ++table) {
    const auto words = std::span(description).subspan(table * kTableWords);
    for (size_t gpu = 0; gpu < record.peerLists[table].size(); ++gpu) {
      hw::PeerRegisterList& list = record.peerLists[table][gpu];
      list.pairCount = std::min(words[2 * gpu], hw::PeerRegisterList::kMaxPairs);
      std::copy_n(&words[kFirstPairWord + gpu * list.dwords.size()], list.dwords.size(), list.dwords.begin());
    }
  }
}

void DescribeAdapter(KernelAdapter& adapter, const InterfaceOptions& options, DeviceAdapterInfo& info) {
  constexpr uint32_t kPretendedLinkDetail = 0x1F;
  info.chipFamily = FamilyGroupOf(info.kernel.chipFamily);
  info.chipRecord.revision = info.kernel.revision;
  info.chipRecord.capabilityLevel = info.kernel.capabilityLevel;
  info.chipRecord.videoMemoryBytes = info.kernel.videoMemoryBytes;
  info.chipRecord.memoryBusBits = info.kernel.memoryBusWidth;
  info.gpuCount = info.kernel.gpuCount;
  info.multiGpuMode = options.sharedWindowBuffers ? *options.sharedWindowBuffers : info.kernel.sharedWindowBuffers;
  info.multiGpu = adapter.queryMultiGpuConfig();
  TakePeerLists(info.multiGpu.description, info.chipRecord);
  if (options.twoGpus) {
    info.gpuCount = 2;
    info.multiGpu.linkMode = info.multiGpu.linkFlag = 1;
    info.multiGpu.linkModeDetail = kPretendedLinkDetail;
  }
}

Ref<DeviceInterface> Register(std::unique_ptr<KernelAdapter> adapter, uint32_t displayKey,
                              const InterfaceOptions& options, DeviceAdapterInfo& info) {
  if (!adapter) return nullptr;
  DescribeAdapter(*adapter, options, info);
  for (DeviceInterface* open : OpenInterfaces())
    if (open->displayKey() == displayKey) return open;
  Pm4LogInit(options.pm4Capture);
  Pm4LogAdapterStart(*adapter, info.kernel);
  return MakeRef<DeviceInterface>(std::move(adapter), displayKey, options, info.kernel);
}

}  // namespace

DeviceInterface::DeviceInterface(std::unique_ptr<KernelAdapter> adapter, uint32_t displayKey,
                                 const InterfaceOptions& options, const AdapterInfo& info)
    : adapter_(std::move(adapter)),
      displayKey_(displayKey),
      options_(options),
      hasSecondSystemPool_(!info.singleSystemPool) {
  OpenInterfaces().push_back(this);
}

DeviceInterface::~DeviceInterface() {
  std::erase(OpenInterfaces(), this);
  Pm4LogAdapterEnd();
}

void DeviceInterface::recoverLostMemory(KernelConnection& connection) {
  // One move at a time, so that each is known by its count.
  const std::lock_guard guard(movesLock_);
  const uint32_t move = lostCount() + 1;
  if (allocations_.revalidate(connection, move, oldestStream())) lostCount_.store(move, std::memory_order_release);
}

uint32_t DeviceInterface::oldestStream() {
  const std::lock_guard guard(contextsLock_);
  uint32_t oldest = lostCount();
  for (const KernelContextRecord* context : contexts_)
    if (const std::optional<uint32_t> begun = context->streamsBegunAt()) oldest = std::min(oldest, *begun);
  return oldest;
}

void DeviceInterface::noteFence(uint64_t fence) {
  uint64_t known = lastFence_.load();
  while (known < fence && !lastFence_.compare_exchange_weak(known, fence)) {
  }
}

namespace {

/// The GPU runs only the streams and programs of its own register design: a family of another design, of the other
/// generation or of the other half of its own, is not taken. A family of none is, and the device then refuses to open.
void ForceChipFamily(ChipFamily forced, AdapterInfo& adapter) {
  const RegisterDesign design = RegisterDesignOf(forced);
  const RegisterDesign own = RegisterDesignOf(adapter.chipFamily);
  if (design == own || design == RegisterDesign::None || own == RegisterDesign::None) {
    adapter.chipFamily = forced;
    return;
  }
  platform::OutputDebugString(
      "OGL_FORCE_ASIC_ID " + std::to_string(forced) +
      " is a family whose registers the adapter's GPU does not have; the adapter's own is kept\n");
}

}  // namespace

Ref<DeviceInterface> OpenDeviceInterface(HDC display, const InterfaceOptions& options, DeviceAdapterInfo& info) {
  KernelInterfaceTable& table = InstallKernelInterface(options.alternativeInterface);
  // The primary display has one key, however it is named.
  const platform::OwnedDc primary = display ? platform::OwnedDc() : platform::OwnedDc(platform::kDisplayDevice);
  const uint32_t displayKey = table.getDisplayKey(display ? display : primary.get());

  info.kernel.vcamMode = options.vcamMode;
  auto adapter = table.openAdapter(display, info.kernel);
  if (options.chipFamily) ForceChipFamily(*options.chipFamily, info.kernel);
  return Register(std::move(adapter), displayKey, options, info);
}

Ref<DeviceInterface> OpenAdditionalDeviceInterface(DeviceInterface& first, uint32_t linkedIndex,
                                                   const InterfaceOptions& options, DeviceAdapterInfo& info) {
  uint32_t displayKey = kDefaultDisplayKey;
  info.kernel.vcamMode = options.vcamMode;
  auto adapter = first.adapter().openLinkedAdapter(linkedIndex, info.kernel, displayKey);
  return Register(std::move(adapter), displayKey, options, info);
}

}  // namespace vek::device
