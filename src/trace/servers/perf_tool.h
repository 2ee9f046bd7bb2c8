#pragma once

#include <cstdint>

namespace vek::device {
class HwContext;
}  // namespace vek::device

namespace vek::gl {
struct DriverContext;
struct GLStateRecord;
}  // namespace vek::gl

namespace vek::trace {

class DrawStatsRecord;

/// Reads once, at load, whether the performance tool may be served at all.
void ReadPerfServerSwitch();

/// The end of every presented frame, with the records of the context that is current on the presenting thread:
/// creates or removes the performance servers by the tool's switches and serves what their connections sent.
void PerfServerFrame(device::HwContext& hw, gl::DriverContext& driver, gl::GLStateRecord& state);

/// A hardware context that goes: whatever samples its counters stops.
void ForgetPerfServerContext(device::HwContext& hw);

/// The draw timing of this process; null unless both of its settings were on at the first frame since the start or
/// the last shutdown.
DrawStatsRecord* DrawStats();

/// The end of the process or of the window platform: the servers give their ports back, and the draw timing closes its
/// file.
void ShutdownPerfServers();

}  // namespace vek::trace
