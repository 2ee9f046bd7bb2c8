#pragma once

#include <cstdint>

// The timing of the draws that the punt hands to their rendering mode. The performance tool's servers define it
// (`trace/servers/`), which the software renderer does not include.

namespace vek {

class DrawStatsRecord;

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
