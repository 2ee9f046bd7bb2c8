#include "trace/servers/perf_tool.h"

#include <memory>

#include "config/settings.h"
#include "platform/registry.h"
#include "trace/servers/draw_stats.h"

namespace vek {
namespace {

/// Where the tool keeps its switches, below the local machine's hive.
constexpr std::string_view kToolKey = "SOFTWARE\\VEK\\Developer Tools\\Tools\\Mervat";

struct PerfToolSwitches {
  bool masterSwitch = false;
  bool firstFrameDone = false;
  std::unique_ptr<DrawStatsRecord> drawStats;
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

}  // namespace

void ReadPerfServerSwitch() { Switches().masterSwitch = ReadToolRegistryValue("activateGLMervat") != 0; }

void PerfServerFrame(HwContext&, DriverContext&, GLStateRecord&) {
  PerfToolSwitches& switches = Switches();
  if (!switches.firstFrameDone) {
    switches.firstFrameDone = true;
    if (LiveSettings.DrawStatsEnable && LiveSettings.DrawStatsTimeDraws)
      switches.drawStats = std::make_unique<DrawStatsRecord>();
  }
  // PENDING(trace/servers): while masterSwitch, the API logger by "activateGLapi", the counter server by "activateGLhw"
  if (switches.drawStats) switches.drawStats->endFrame();
}

void ShutdownPerfServers() {
  if (!gSwitches) return;
  gSwitches->drawStats.reset();
}

DrawStatsRecord* DrawStats() { return gSwitches ? gSwitches->drawStats.get() : nullptr; }

CallTiming::CallTiming(uint32_t mode, uint32_t count) : record_(DrawStats()) {
  if (record_) record_->begin(mode, count);
}

CallTiming::~CallTiming() {
  if (record_) record_->end();
}

}  // namespace vek
