#include "trace/servers/perf_tool.h"

#include <memory>
#include <mutex>
#include <new>

#include "config/settings.h"
#include "gl/state/punt/draw_timing.h"
#include "platform/registry.h"
#include "trace/servers/api_logger.h"
#include "trace/servers/counter_server.h"
#include "trace/servers/draw_stats.h"
#include "trace/servers/perf_server_base.h"
#include "trace/servers/settings_handoff.h"

namespace vek::trace {

using device::HwContext;

namespace {

/// Where the tool keeps its switches, below the local machine's hive.
constexpr std::string_view kToolKey = "SOFTWARE\\VEK\\Developer Tools\\Tools\\Mervat";

/// The tool's values, read at every frame: each open, query and close of the key allocates nothing.
struct ToolValues {
  platform::RegistryDword apiLogger{platform::RegistryHive::LocalMachine, kToolKey, "activateGLapi"};
  platform::RegistryDword counterServer{platform::RegistryHive::LocalMachine, kToolKey, "activateGLhw"};
  /// Non-zero lets a tool on another machine connect. The servers change the driver's settings for whoever
  /// connects, so by default only this machine can reach them.
  platform::RegistryDword remoteTools{platform::RegistryHive::LocalMachine, kToolKey, "acceptRemoteTools"};
};

/// Each context's draws time into the process's record from their own thread. The record keeps its own lock, so a
/// draw never waits for the servers' frame.
class SharedDrawTimer final : public gl::DrawTimer {
 public:
  explicit SharedDrawTimer(DrawStatsRecord& record) : record_(record) {}

  void begin(uint32_t mode, uint32_t count) override { record_.begin(mode, count); }
  void end() override { record_.end(); }

 private:
  DrawStatsRecord& record_;
};

struct PerfToolSwitches {
  bool masterSwitch = false;
  bool firstFrameDone = false;
  ToolValues values;
  LeftSamplers leftSamplers;
  std::unique_ptr<HwCounterServer> counterServer;
  std::unique_ptr<ApiLoggerServer> apiLogger;
  std::unique_ptr<DrawStatsRecord> drawStats;
  std::unique_ptr<SharedDrawTimer> drawTimer;
};

constinit PerfToolSwitches* gSwitches = nullptr;

PerfToolSwitches& Switches() {
  // Kept for the whole process: the present of the last frame may run while the process ends.
  if (!gSwitches) gSwitches = new PerfToolSwitches;
  return *gSwitches;
}

/// A missing key, a missing value or one longer than four bytes reads as 0.
uint32_t ReadToolRegistryValue(std::string_view name) {
  const auto value = platform::QueryRegistryValue(platform::RegistryHive::LocalMachine, kToolKey, name);
  return value ? value->asDword().value_or(0) : 0;
}

platform::Socket::Reach ServerReach(const ToolValues& values) {
  return values.remoteTools.read() != 0 ? platform::Socket::Reach::AnyAddress : platform::Socket::Reach::ThisMachine;
}

/// A server exists exactly while its value is non-zero; switched off and on again, it starts anew.
template <class Server, class Make>
Server* KeepWhile(bool wanted, std::unique_ptr<Server>& server, Make make) {
  if (!wanted) {
    server.reset();
  } else if (!server) {
    // A server that cannot be made is tried again at the next frame.
    server.reset(make());
  }
  return server.get();
}

/// The value of "activateGLhw" that serves the full set of counters; the set is kept until the server goes.
constexpr uint32_t kFullCounterSet = 61093;

void ServeTool(PerfToolSwitches& switches, HwContext& hw, gl::DriverContext& driver, gl::GLStateRecord& state) {
  const ToolValues& values = switches.values;
  // Both servers share the frame's time.
  const auto deadline = std::chrono::steady_clock::now() + PerfServerBase::kFrameBound;
  const uint32_t counters = values.counterServer.read();
  switches.leftSamplers.endFor(hw);
  // A server switched off gives up its sampler as this context's present would.
  if (switches.counterServer) switches.counterServer->setContext(hw);
  const auto makeCounterServer = [&] {
    return new (std::nothrow) HwCounterServer(counters == kFullCounterSet, ServerReach(values), switches.leftSamplers);
  };
  if (HwCounterServer* server = KeepWhile(counters != 0, switches.counterServer, makeCounterServer)) {
    server->setContext(hw);
    server->beginFrame(deadline);
    server->poll(0);
    server->sendFrameData();
    server->advanceFrame();
  }

  const auto makeLogger = [&] { return new (std::nothrow) ApiLoggerServer(ServerReach(values)); };
  const bool loggerWanted = values.apiLogger.read() != 0;
  // Its connections close with it, and so end what their tools set.
  if (!loggerWanted && switches.apiLogger) switches.apiLogger->dropOverrides(driver, state);
  if (ApiLoggerServer* logger = KeepWhile(loggerWanted, switches.apiLogger, makeLogger)) {
    logger->beginFrame(deadline);
    logger->frame(driver, state);
  }
}

}  // namespace

void ReadPerfServerSwitch() { Switches().masterSwitch = ReadToolRegistryValue("activateGLMervat") != 0; }

void PerfServerFrame(HwContext& hw, gl::DriverContext& driver, gl::GLStateRecord& state) {
  // Every context that presents comes here, from whichever thread presents it.
  const std::scoped_lock lock(LoggerMutexRecord::instance().section());
  PerfToolSwitches& switches = Switches();
  if (!switches.firstFrameDone) {
    switches.firstFrameDone = true;
    if (config::LiveSettings.DrawStatsEnable && config::LiveSettings.DrawStatsTimeDraws) {
      switches.drawStats = std::make_unique<DrawStatsRecord>();
      switches.drawTimer = std::make_unique<SharedDrawTimer>(*switches.drawStats);
      gl::InstallDrawTimer(switches.drawTimer.get());
    }
  }
  if (switches.masterSwitch) ServeTool(switches, hw, driver, state);
  if (switches.drawStats) switches.drawStats->endFrame();
}

void ShutdownPerfServers() {
  if (!gSwitches) return;
  const std::scoped_lock lock(LoggerMutexRecord::instance().section());
  gSwitches->counterServer.reset();
  gSwitches->leftSamplers.clear();
  gSwitches->apiLogger.reset();
  DropHandedOffSettings();
  gl::InstallDrawTimer(nullptr);
  gSwitches->drawTimer.reset();
  gSwitches->drawStats.reset();
  // A window platform set up again takes the draw timing's settings anew at its first frame.
  gSwitches->firstFrameDone = false;
}

void ForgetPerfServerContext(HwContext& hw) {
  const std::scoped_lock lock(LoggerMutexRecord::instance().section());
  if (!gSwitches) return;
  gSwitches->leftSamplers.endFor(hw);
  if (gSwitches->counterServer) gSwitches->counterServer->forgetContext(hw);
}

DrawStatsRecord* DrawStats() { return gSwitches ? gSwitches->drawStats.get() : nullptr; }

}  // namespace vek::trace
