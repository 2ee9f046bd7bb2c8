#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "trace/servers/counter_sampler.h"
#include "trace/servers/perf_server_base.h"

namespace vek::device {
class HwContext;
}  // namespace vek::device

namespace vek::trace {

/// The payload of "counter info": the set's name, its counters' names and their count, 19,844 bytes as the tool
/// reads them. The reduced set is "ISV"; the full set is named after the generation.
std::vector<std::byte> BuildCounterInfo(bool fullSet, bool newerGeneration);
/// The number of counters that the record names.
uint32_t CounterInfoCount(bool fullSet, bool newerGeneration);

/// Lets the performance tool read GPU counters and memory statistics. A connection is first told what the server
/// offers; then the tool starts and stops sampling, and asks for the counters to be set up. While it samples, each
/// present ends one frame's sample and begins the next, and every 30 frames the frames' counter values and the
/// statistics go to the tool on connection slot 0.
class HwCounterServer final : public PerfServerBase {
 public:
  static constexpr uint16_t kPort = 40500;
  static constexpr uint32_t kFramesPerBatch = 30;
  static constexpr uint32_t kConnections = 4;

  /// Which counter set it serves is fixed for its life. A sampler given up while another context presents goes to
  /// `left`, which outlives the server.
  HwCounterServer(bool fullSet, platform::Socket::Reach reach, LeftSamplers& left);
  ~HwCounterServer() override;

  /// The presenting context, before each poll.
  void setContext(device::HwContext& context) { context_ = &context; }
  /// A context that goes takes its samples with it.
  void forgetContext(device::HwContext& context);

  void sendFrameData();
  void advanceFrame();

  void closeConnection(uint32_t index) override;

  /// Request codes.
  static constexpr uint32_t kDiscarded = 2;
  static constexpr uint32_t kStartSampling = 3;
  static constexpr uint32_t kStopSampling = 4;
  static constexpr uint32_t kSetUpCounters = 8;

 protected:
  void onConnect(uint32_t index) override;
  bool handleMessage(uint32_t index, bool& gotMessage) override;

 private:
  bool sendHandshake(ServerConnection& connection);
  bool discardPayload(ServerConnection& connection, uint32_t length);
  void setUpCounters();
  void deleteSamplers();
  /// The counters count the frames of the context that they sample: its samples are begun and ended by its own
  /// presents, on the thread that draws it, and the presents of other contexts leave them alone.
  bool presentsSampledContext() const { return !sampler_ || &sampler_->context() == context_; }
  /// Connection slot 0, when it is open: data goes nowhere else.
  ServerConnection* dataConnection();
  void sendData(uint32_t code, const char* name, std::span<const uint32_t> payload, std::array<uint32_t, 4> fields,
                bool repeatHeader);
  void sendStatistics(uint32_t frames);

  bool fullSet_;
  LeftSamplers& left_;
  bool newerGeneration_ = false;
  device::HwContext* context_ = nullptr;
  std::array<bool, kConnections> served_{};  ///< Past the first message.
  uint32_t counterCount_ = 0;                ///< Of the counter info last built.
  int64_t lastStatTime_;
  bool sampling_ = false;
  std::unique_ptr<HwCounterSampler> sampler_;
  uint32_t frameNumber_ = 0;  ///< Frames advanced since sampling last started.
  uint32_t lastSentFrame_ = 0;
  std::vector<std::byte> counterInfo_;
  std::vector<std::byte> statNames_;
  std::vector<std::byte> statTypes_;
};

}  // namespace vek::trace
