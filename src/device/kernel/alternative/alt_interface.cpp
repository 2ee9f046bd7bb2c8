// Opening an adapter through the escape service, and what the adapter itself asks of the kernel.
#include <algorithm>
#include <bit>

#include "base/bits.h"
#include "device/kernel/alternative/alt_device.h"
#include "device/kernel/driver_registry.h"
#include "device/kernel/escape_channel.h"
#include "hw/chip/chip_ids.h"
#include "hw/chip/general_escapes.h"

namespace vek::device {
namespace {

namespace service = escape::service;

/// The name of the display device that a DC draws on; that of the primary display without one.
std::optional<std::string> DeviceNameOf(HDC display) {
  if (!display) return platform::Monitors().front().deviceName;
  const auto monitor = platform::MonitorOfDc(display);
  if (!monitor) return std::nullopt;
  return monitor->deviceName;
}

// The request type names its own reply type, so a mismatched pair does not compile. Any status but
// kGeneralDone counts as a refusal, after which the reply is not to be relied on.
template <class Request>
bool AskGeneral(HDC dc, Request request, typename Request::Reply& reply) {
  return SendEscape(dc, request, &reply) == escape::kGeneralDone;
}

/// What the general escapes tell of the adapter. False when one of them is refused.
bool DescribeFromGeneralEscapes(HDC dc, AdapterInfo& info) {
  escape::AdapterIdentityReply identity{};
  if (!AskGeneral(dc, escape::QueryAdapterIdentity{}, identity)) return false;
  info.familyId = identity.familyId;
  info.revision = identity.revision;
  info.memoryBusWidth = identity.memoryBusWidth;
  // Widening the first term makes the sum 64 bits wide: 0xC0000000 and 0x80000000 give 0x140000000
  // instead of wrapping to 0x40000000.
  info.videoMemoryBytes = uint64_t{identity.videoBytes} + identity.extraVideoBytes;
  info.capabilityLevel = identity.flags & escape::kIdentityHasCapability ? identity.capabilityLevel : 0;

  // The probe picks the wide or the plain request. The layout itself is not copied into `info`;
  // only a refusal counts here, and it ends the description with `info` partly filled.
  if (ProbeGeneralEscapes(dc)) {
    escape::WideMemoryLayoutReply layout{};
    if (!AskGeneral(dc, escape::QueryWideMemoryLayout{}, layout)) return false;
  } else {
    escape::MemoryLayoutReply layout{};
    if (!AskGeneral(dc, escape::QueryMemoryLayout{}, layout)) return false;
  }

  escape::AdapterFlagsReply flags{};
  if (!AskGeneral(dc, escape::QueryAdapterFlags{}, flags)) return false;
  info.singleSystemPool = (flags.flags & escape::adapter_flag::kSingleSystemPool) != 0;
  return true;
}

/// The GPU count that the short versioned record answers; 1 where it gives none.
uint32_t GpuCountOf(const service::VersionedRecord<48>& record) {
  // The shift binds tighter than the mask, so the field is moved down first and then cut out.
  const uint32_t count = record.gpuWord >> service::kGpuCountShift & service::kGpuCountMask;
  return count == 0 ? 1 : count;
}

// std::bit_cast compiles only for equal sizes, so a record must be a whole number of 32-bit words.
// The words are copied back whatever the status, so the caller has to check the status before it
// reads the record.
template <class Record>
uint32_t ExchangeInPlace(uint32_t (*operation)(HDC, std::span<uint32_t>), HDC dc, Record& record) {
  auto words = std::bit_cast<std::array<uint32_t, sizeof(Record) / 4>>(record);
  const uint32_t status = operation(dc, words);
  record = std::bit_cast<Record>(words);
  return status;
}

/// Opens the adapter on `dc`, and fills what the service says of it.
std::unique_ptr<AltAdapter> OpenThroughService(AltDevice device, HDC dc, AdapterInfo& info) {
  // Filling the service table takes a DC, so the first one is made here; open() keeps it and adds
  // the others. The table must be filled before open(), which calls through it.
  device.dcs[0] = platform::OwnedDc(device.deviceName);
  if (FillEscapeServiceTable(device.dc(), device.service, service::kVersion) != 0 || !device.open(0)) return nullptr;
  // From here on the adapter owns the open context, so an early return below closes it through the
  // destructor.
  auto adapter = std::make_unique<AltAdapter>(std::move(device));
  AltDevice& record = adapter->record();

  uint32_t gpuCount = 1;
  // open() has set longSubmit, which selects the record. The GPU count is taken only from the
  // shorter record, and only when its exchange returns 0; otherwise it stays 1.
  if (record.longSubmit) {
    service::VersionedRecord<112> versioned{};
    ExchangeInPlace(record.service.exchangeVersionedRecord, dc, versioned);
  } else {
    service::VersionedRecord<48> versioned{};
    if (ExchangeInPlace(record.service.exchangeVersionedRecord, dc, versioned) == 0) gpuCount = GpuCountOf(versioned);
  }

  service::OpenReply opened{};
  // The reply settles what later requests depend on: newLayout chooses between the newer and older
  // request numbers and reply types, and adapterWord goes into the request bodies. Both must be
  // stored before a request that uses them.
  if (record.dispatch(service::request::kOpen, service::OpenBody{}, opened) != 0) return nullptr;
  record.newLayout = (opened.flags & service::kNewLayoutFlag) != 0;
  record.adapterWord = opened.adapterWord;
  record.submitWord = 1;
  info.gpuCount = gpuCount;
  adapter->setGpuCount(gpuCount);

  if (record.newLayout) {
    service::DescriptionNew description{};
    record.dispatch(service::request::kDescribeAdapter.newer, std::array<uint32_t, 0>{}, description);
  } else {
    service::DescriptionOld description{};
    record.dispatch(service::request::kDescribeAdapter.older, std::array<uint32_t, 0>{}, description);
  }
  info.name = ReadAdapterString(dc).value_or("");
  // The adapter gives up its first DC once it is open; close() makes a temporary one when it finds
  // none.
  record.dcs[0] = platform::OwnedDc();
  return adapter;
}

class AltInterfaceTable final : public KernelInterfaceTable {
 public:
  // The local `dc` owns the handle that is passed down raw, so it must live until
  // OpenThroughService returns. MapChipFamily needs the family and revision that the general
  // escapes fill in first.
  std::unique_ptr<KernelAdapter> openAdapter(HDC display, AdapterInfo& info) override {
    const auto name = DeviceNameOf(display);
    if (!name) return nullptr;
    const platform::OwnedDc dc(*name);
    if (!dc || !DescribeFromGeneralEscapes(dc.get(), info)) return nullptr;
    info.chipFamily = MapChipFamily(info.familyId, info.revision);
    info.usesDmaStream = false;
    info.vcamMode = false;
    info.sharedWindowBuffers = 0;
    info.multiGpuTarget = 0;
    return OpenThroughService(AltDevice{.deviceName = *name}, dc.get(), info);
  }
};

}  // namespace

KernelInterfaceTable& AlternativeInterface() {
  // As the escape interface's: it has no state, and outlives every device.
  static auto* const table = new AltInterfaceTable;
  return *table;
}

// The DCs, the context handle and longSubmit are left out, because open() sets them for the new
// context. With a copied handle, two records would close the same context.
AltDevice AltDevice::copyForContext() const {
  AltDevice copy;
  copy.deviceName = deviceName;
  copy.service = service;
  copy.adapterWord = adapterWord;
  copy.newLayout = newLayout;
  copy.submitWord = submitWord;
  return copy;
}

bool AltDevice::open(uint32_t flags) {
  for (platform::OwnedDc& dc : dcs) {
    if (!dc) dc = platform::OwnedDc(deviceName);
    if (!dc) return false;
  }
  // The caller's bits are cleared first and the fixed ones added last, so a bit that is in both
  // masks ends up set.
  service::ContextBody body{.flags = (flags & ~service::kContextFlagsCleared) | service::kContextFlagsSet};
  auto words = std::bit_cast<std::array<uint32_t, 16>>(body);
  std::array<uint32_t, 16> answer = std::bit_cast<std::array<uint32_t, 16>>(service::ContextReply{});
  if (service.exchangeAfterHandshake(dc(), words, answer) != 0) return false;
  const auto reply = std::bit_cast<service::ContextReply>(answer);
  contextHandle = reply.context;
  longSubmit = (reply.flags & service::kLongSubmitFlag) != 0;
  // A zero handle is a failure even when the exchange returned 0, since close() takes zero to mean
  // that nothing is open.
  return contextHandle != 0;
}

void AltDevice::close() {
  if (contextHandle == 0) return;
  // Declared outside the `if` so that a temporary DC lives until both words have been sent.
  platform::OwnedDc made;
  HDC use = dc();
  if (!use) use = (made = platform::OwnedDc(deviceName)).get();
  service.sendWordB(use, contextHandle);
  service.sendWordA(use, contextHandle);
  contextHandle = 0;
}

AltAdapter::~AltAdapter() {
  device_.close();
  const platform::OwnedDc dc(device_.deviceName);
  device_.service.noOperation(dc.get());
}

// Each context gets its own DCs and handle. The connection keeps a reference to this adapter and
// uses its list of orphaned parents, so the adapter must outlive it.
std::unique_ptr<KernelConnection> AltAdapter::createContext(uint32_t flags) {
  AltDevice context = device_.copyForContext();
  if (!context.open(flags)) return nullptr;
  return std::make_unique<AltConnection>(*this, std::move(context));
}

// The block is both request and reply: the value comes back beside the index. A refused read gives
// 0, which looks the same as a register that holds 0.
uint32_t AltAdapter::readRegister(uint32_t index) {
  escape::ReadRegister request{.block = {.index = index}};
  if (sendGeneral(request, &request.block) != escape::kGeneralDone) return 0;
  return request.block.value;
}

void AltAdapter::writeRegister(uint32_t index, uint32_t value) {
  escape::WriteRegister request{.block = {.index = index, .value = value}};
  sendGeneral(request, nullptr);
}

MultiGpuConfig AltAdapter::queryMultiGpuConfig() {
  MultiGpuConfig config;
  const platform::OwnedDc dc(device_.deviceName);
  bool linked = false;
  if (ProbeGeneralEscapes(dc.get())) {
    escape::WideLinkStateReply state{};
    if (AskGeneral(dc.get(), escape::QueryWideLinkState{}, state) && state.answered == 1) {
      const bool shared = !(state.flags & escape::kLinkPrivateAperture) &&
                          std::equal(std::begin(state.localId), std::end(state.localId), std::begin(state.peerId));
      // The aperture is recorded only if both ids match and it is not private. Word 3 is the high
      // half: words 3 and 2 of 0x1 and 0x20000000 make 0x120000000. The plain reply below has a
      // single word for it.
      if (shared) config.linkAperture = uint64_t{state.localId[3]} << 32 | state.localId[2];
      config.linkModeDetail = state.linkDetail;
      linked = state.linkMode != escape::kNotLinked;
    }
  } else {
    escape::LinkStateReply state{};
    if (AskGeneral(dc.get(), escape::QueryLinkState{}, state) && state.answered == 2) {
      const bool shared = !(state.flags & escape::kLinkPrivateAperture) &&
                          std::equal(std::begin(state.localId), std::end(state.localId), std::begin(state.peerId));
      if (shared) config.linkAperture = state.localId[1];
      config.linkModeDetail = state.linkDetail;
      linked = state.linkMode != escape::kNotLinked;
    }
  }
  config.linkMode = linked ? 1 : 0;
  if (linked) {
    escape::LinkTablesReply tables{};
    if (AskGeneral(dc.get(), escape::ControlLinkState{.selector = 2, .apply = 1}, tables)) {
      config.description = {};
      // The counts fill the even entries, 0 to 6 and 40 to 46, and the odd ones between them keep
      // the zeros of the clearing above. The pairs follow from entries 8 and 48.
      for (size_t i = 0; i < 4; ++i) {
        config.description[2 * i] = tables.counts0[i];
        config.description[40 + 2 * i] = tables.counts1[i];
      }
      std::copy(std::begin(tables.pairs0), std::end(tables.pairs0), config.description.begin() + 8);
      std::copy(std::begin(tables.pairs1), std::end(tables.pairs1), config.description.begin() + 48);
      escape::LinkTablesReply again{};
      AskGeneral(dc.get(), escape::ControlLinkState{.selector = 1, .apply = 1}, again);
    }
  }
  linkMode_ = config.linkMode;
  return config;
}

}  // namespace vek::device
