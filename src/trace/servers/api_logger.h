#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "trace/call_trace_state.h"
#include "trace/servers/perf_server_base.h"

namespace vek::config {
struct SettingsRecord;
}  // namespace vek::config

namespace vek::gl {
struct DriverContext;
struct GLStateRecord;
}  // namespace vek::gl

namespace vek::trace {

/// What the tool asks of the per-frame data, 12 bytes as it sends them: six flags the driver does not use, whether
/// the sends wait for a tool that does not read, a pad byte and the interval in frames.
struct LoggerOptions {
  static constexpr size_t kLength = 12;

  bool waitForTool = true;
  uint32_t frameInterval = 1;

  static LoggerOptions Decode(std::span<const std::byte, kLength> bytes);
};

/// Tells the performance tool, frame by frame, how often each GL command was called and for how long, and takes the
/// tool's overrides of rendering state back. A connection announces itself, sends its options and the length of its
/// configuration, then the configuration; from its announcement on it receives each frame's data, and later blocks
/// of the announced length replace the configuration and are applied at once.
class ApiLoggerServer final : public PerfServerBase {
 public:
  static constexpr uint16_t kPort = 30500;
  /// A longer announcement closes the connection; the configuration items fill 676 bytes.
  static constexpr uint32_t kLongestConfigBlock = 64 << 10;

  explicit ApiLoggerServer(platform::Socket::Reach reach);
  ~ApiLoggerServer() override;

  /// The per-frame step, with the records of the context that presented.
  void frame(gl::DriverContext& driver, gl::GLStateRecord& state);

  void closeConnection(uint32_t index) override;
  /// Before the server goes: whatever a tool forced ends, on the context that presents.
  void dropOverrides(gl::DriverContext& driver, gl::GLStateRecord& state);

  /// Request codes.
  static constexpr uint32_t kEndConnection = 1;
  static constexpr uint32_t kConfigure = 12;

 protected:
  void onConnect(uint32_t index) override;
  bool handleMessage(uint32_t index, bool& gotMessage) override;

 private:
  /// How far a connection has come.
  enum class Stage : uint8_t {
    Greeting,       ///< Waits for the first request, which brings the registration.
    Introduction,   ///< Waits for the second request.
    Options,        ///< Waits for the 12 bytes of options.
    Announcement,   ///< Waits for the request that gives the configuration's length.
    Configuration,  ///< Waits for the configuration block.
    Configured,     ///< Takes requests to configure again or to end.
    Ending,
  };

  bool sendRegistration(ServerConnection& connection);
  Transfer readRequest(ServerConnection& connection, uint32_t& code, uint32_t& length);
  bool readConfigBlock(uint32_t index);
  void sendFrameData();

  /// Turns the configuration's items into settings for the current display, then lets the context send the state
  /// they touch again.
  void applyConfiguration();
  void revalidateState();
  /// Puts back what the settings were before the first configuration.
  void endOverrides();

  std::array<Stage, 16> stages_{};
  LoggerOptions options_;
  std::vector<std::byte> configBlock_;
  /// The length that each connection announced: its later blocks have that length, whatever another tool announced.
  std::array<uint32_t, 16> configBlockSizes_{};
  uint32_t frameNumber_ = 0;  ///< Frames sent since the last connection was made.
  /// The live settings as they were before the first configuration was applied, while a configuration is. Only the
  /// changes handed off to the entry lock's holder read and write it, which may be after the server has gone.
  std::shared_ptr<std::optional<config::SettingsRecord>> beforeTool_;
  bool overriding_ = false;  ///< A configuration is applied, or handed off to be.
  /// The last block that a poll received, applied once when the poll ends: each block replaces every override, and a
  /// tool that sends many in a frame costs the frame one change of the settings.
  std::vector<std::byte> waitingBlock_;
  bool configurationWaiting_ = false;
  uint32_t overridesOwner_ = 0;  ///< The connection whose configuration is applied.
  gl::DriverContext* driver_ = nullptr;
  gl::GLStateRecord* state_ = nullptr;

  /// Built once: every allocation of a frame with a tool connected is in the connections' buffers.
  std::vector<std::byte> registration_;
  SlotCounters counters_{};
  std::vector<std::byte> frameData_;
};

}  // namespace vek::trace
