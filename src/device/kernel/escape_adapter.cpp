#include "device/kernel/escape_adapter.h"

#include <algorithm>

#include "device/kernel/escape_connection.h"
#include "hw/chip/chip_ids.h"
#include "platform/process.h"

namespace vek::device {
namespace {

using escape::Status;

constexpr uint32_t kPeerTableCount = 5;

bool HasDmaStream(ChipFamily family) { return family == 13 || family == 16 || family == 17 || family == 20; }

class EscapeSecondaryContext final : public KernelSecondaryContext {
 public:
  EscapeSecondaryContext(escape::Handle adapter, const escape::DmaContextReply& reply)
      : channel_(adapter, reply.dmaContext), buffer_{reply.commands, reply.commandBytes} {}
  ~EscapeSecondaryContext() override { channel_.retry(escape::DestroyDmaContext{}); }

  hw::CommandStorage commandStorage() const override {
    return {.dwords = {reinterpret_cast<uint32_t*>(buffer_.commands), buffer_.commandBytes / sizeof(uint32_t)}};
  }

  std::optional<SubmitStatus> submitSecondary(uint32_t byteCount) override {
    escape::DmaBufferReply next{};
    const Status status = channel_.retry(escape::SubmitDma{.byteCount = byteCount}, &next);
    if (status != Status::Done) return status == Status::MemoryMoved ? SubmitStatus::MemoryMoved : SubmitStatus::Busy;
    buffer_ = next;
    return std::nullopt;
  }

 private:
  EscapeChannel channel_;
  escape::DmaBufferReply buffer_;
};

}  // namespace

bool WantsVcamMode(const AdapterInfo& info) {
  static const bool forced = platform::EnvironmentVariable("GL_ENABLE_VCAM").has_value();
  return forced || info.vcamMode;
}

EscapeAdapter::EscapeAdapter(const escape::AdapterReply& reply, AdapterInfo& info)
    : channel_(reply.adapter), gpuCount_(reply.gpuCount), vcamMode_(WantsVcamMode(info)) {
  info.chipFamily = MapChipFamily(reply.familyId, reply.revision);
  info.familyId = reply.familyId;
  info.deviceId = reply.deviceId;
  info.revision = reply.revision;
  info.busType = reply.busType;
  info.visibleMemoryBytes = reply.visibleMemoryBytes;
  info.systemMemoryBytes = {reply.systemMemoryBytes[0], reply.systemMemoryBytes[1]};
  info.engineClock = reply.engineClock;
  info.memoryClock = reply.memoryClock;
  info.gpuCount = reply.gpuCount;
  info.capabilityLevel = reply.capabilityLevel;
  info.sharedWindowBuffers = reply.sharedWindowBuffers;
  info.multiGpuTarget = reply.multiGpuTarget;
  info.videoMemoryBytes = reply.videoMemoryBytes;
  info.memoryBusWidth = reply.memoryBusWidth;
  info.singleSystemPool = reply.singleSystemPool != 0;
  info.usesDmaStream = HasDmaStream(info.chipFamily) && !vcamMode_;
  info.vcamMode = vcamMode_;

  escape::QueryAdapterLimits::Reply limits{};
  channel_.once(escape::QueryAdapterLimits{}, &limits);
  if (static_cast<int32_t>(limits[1]) > 0) std::copy_n(limits.begin(), info.limits.size(), info.limits.begin());
}

EscapeAdapter::~EscapeAdapter() { channel_.retry(escape::CloseAdapter{}); }

std::unique_ptr<KernelConnection> EscapeAdapter::createContext(uint32_t flags) {
  escape::Handle context = 0;
  if (channel_.once(escape::CreateContext{.flags = flags}, &context) != Status::Done || context == 0) return nullptr;
  return std::make_unique<EscapeConnection>(*this, context);
}

std::unique_ptr<KernelSecondaryContext> EscapeAdapter::createSecondaryContext(uint32_t engine) {
  escape::DmaContextReply reply{};
  if (channel_.once(escape::CreateDmaContext{.engine = engine}, &reply) != Status::Done) return nullptr;
  return std::make_unique<EscapeSecondaryContext>(handle(), reply);
}

std::unique_ptr<KernelAdapter> EscapeAdapter::openLinkedAdapter(uint32_t index, AdapterInfo& info,
                                                                uint32_t& displayKey) {
  escape::AdapterReply reply{};
  if (channel_.once(escape::OpenLinkedAdapter{.index = index, .vcamMode = WantsVcamMode(info)}, &reply) != Status::Done)
    return nullptr;
  displayKey = reply.capabilityLevel;
  return std::make_unique<EscapeAdapter>(reply, info);
}

uint32_t EscapeAdapter::readRegister(uint32_t index) {
  uint32_t value = 0;
  channel_.retry(escape::AccessRegisters{.accesses = {{{.isRead = 1, .index = index}}}}, &value);
  return value;
}

void EscapeAdapter::writeRegister(uint32_t index, uint32_t value) {
  channel_.retry(escape::AccessRegisters{.accesses = {{{.isRead = 0, .index = index, .value = value}}}});
}

uint32_t EscapeAdapter::queryDisplayState() {
  uint32_t state = 0;
  return channel_.once(escape::QueryDisplayState{}, &state) == Status::Done ? state : 1;
}

bool EscapeAdapter::hasMixedFamilies() {
  escape::LinkReply link{};
  if (gpuCount_ < 2 || channel_.once(escape::QueryLink{}, &link) != Status::Done || link.listsFamilies != 1)
    return false;
  const uint32_t first = MapChipFamily(link.gpus[0].familyId, link.gpus[0].revision);
  const uint32_t second = MapChipFamily(link.gpus[1].familyId, link.gpus[1].revision);
  return std::min(first, second) == 17 && std::max(first, second) == 18;
}

MultiGpuConfig EscapeAdapter::queryMultiGpuConfig() {
  linkMode_ = 0;
  escape::LinkReply link{};
  if (gpuCount_ < 2 || channel_.once(escape::QueryLink{}, &link) != Status::Done) return {};

  MultiGpuConfig config{.linkMode = link.linkMode,
                        .linkModeDetail = link.linkModeDetail,
                        .linkAperture = link.linkAperture,
                        .linkFlag = link.linkFlag == 0 && link.linkMode == 1 ? 1 : link.linkFlag,
                        .hasPeerTables = link.hasPeerTables != 0};
  if (config.hasPeerTables) buildPeerTables();
  if (config.linkMode != 0) {
    // The link has to be up for a moment to describe itself.
    channel_.retry(escape::ControlLink{.control = 1}, &config.description);
    channel_.retry(escape::ControlLink{.control = 0});
  }
  linkMode_ = config.linkMode;
  return config;
}

void EscapeAdapter::buildPeerTables() {
  for (uint32_t source = 0; source < gpuCount_; ++source) {
    for (uint32_t destination = 0; destination < gpuCount_; ++destination) {
      for (uint32_t table = 1; table <= kPeerTableCount && source != destination; ++table) {
        escape::PeerTableReply reply{};
        const escape::QueryPeerTable request{.sourceGpu = source, .destinationGpu = destination, .table = table};
        if (channel_.once(request, &reply) != Status::Done) continue;
        const uint64_t count = uint64_t{reply.width} * reply.height;
        if (count != 0 && count <= reply.values.size()) peerTables_[{source, destination, table}] = reply;
      }
    }
  }
}

PeerTable EscapeAdapter::peerTable(uint32_t sourceGpu, uint32_t destinationGpu, uint32_t table) const {
  const auto found = peerTables_.find({sourceGpu, destinationGpu, table});
  if (found == peerTables_.end()) return {};
  const escape::PeerTableReply& reply = found->second;
  return {reply.width, reply.height, std::span(reply.values).first(reply.width * reply.height)};
}

}  // namespace vek::device
