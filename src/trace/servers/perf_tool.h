#pragma once

#include <cstdint>

namespace vek {

class DrawStatsRecord;
class HwContext;
struct DriverContext;
struct GLStateRecord;

/// Reads once, at load, whether the performance tool may be served at all.
void ReadPerfServerSwitch();

/// The end of every presented frame, with the records of the context that is current on the presenting thread:
/// creates or removes the performance servers by the tool's switches and serves what their connections sent.
void PerfServerFrame(HwContext& hw, DriverContext& driver, GLStateRecord& state);

/// A hardware context that goes: whatever samples its counters stops.
void ForgetPerfServerContext(HwContext& hw);

/// The end of the process: the servers give their ports back, and the draw timing closes its file.
void ShutdownPerfServers();

/// The draw timing of this process; null unless both of its settings were on at the first frame.
DrawStatsRecord* DrawStats();

/// Times one draw that the software-fallback selection hands to its rendering mode.
class CallTiming {
 public:
  CallTiming(uint32_t mode, uint32_t count) : record_(DrawStats()) {
    if (record_) begin(mode, count);
  }
  ~CallTiming() {
    if (record_) end();
  }
  CallTiming(const CallTiming&) = delete;
  CallTiming& operator=(const CallTiming&) = delete;

 private:
  void begin(uint32_t mode, uint32_t count);
  void end();

  DrawStatsRecord* record_;
};

}  // namespace vek
