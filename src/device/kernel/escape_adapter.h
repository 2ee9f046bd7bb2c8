#pragma once

#include <map>
#include <tuple>

#include "device/kernel/escape_channel.h"
#include "device/kernel/kernel_interface.h"

namespace vek::device {

class EscapeAdapter final : public KernelAdapter {
 public:
  /// Fills `info` from the reply that opened the adapter.
  EscapeAdapter(const escape::AdapterReply& reply, AdapterInfo& info);
  ~EscapeAdapter() override;

  std::unique_ptr<KernelConnection> createContext(uint32_t flags) override;
  std::unique_ptr<KernelSecondaryContext> createSecondaryContext(uint32_t engine) override;
  std::unique_ptr<KernelAdapter> openLinkedAdapter(uint32_t index, AdapterInfo& info, uint32_t& displayKey) override;
  uint32_t readRegister(uint32_t index) override;
  void writeRegister(uint32_t index, uint32_t value) override;
  MultiGpuConfig queryMultiGpuConfig() override;
  uint32_t queryDisplayState() override;

  escape::Handle handle() const { return channel_.adapter(); }
  bool vcamMode() const { return vcamMode_; }
  bool isLinked() const { return gpuCount_ >= 2 && linkMode_ != 0; }
  bool hasMixedFamilies();
  PeerTable peerTable(uint32_t sourceGpu, uint32_t destinationGpu, uint32_t table) const;

 private:
  void buildPeerTables();

  EscapeChannel channel_;
  uint32_t gpuCount_;
  bool vcamMode_;
  uint32_t linkMode_ = 0;
  /// By source GPU, destination GPU and table.
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, escape::PeerTableReply> peerTables_;
};

/// The environment can switch the mode on for the whole process.
bool WantsVcamMode(const AdapterInfo& info);

}  // namespace vek::device
