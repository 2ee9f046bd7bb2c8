#pragma once

namespace vek::config {
struct SettingsRecord;
}  // namespace vek::config

namespace vek::device {
class HwContext;
}  // namespace vek::device

namespace vek::trace {

/// One present of the per-frame counter table. From the first frame of the settings' range it samples the selected GPU
/// counters on `hw` every so many frames, and at the last frame appends the table to c:/perfcount.txt. The state is
/// the process's, shared by every context that presents, from whichever thread presents it.
void CounterTableFrame(const config::SettingsRecord& settings, device::HwContext& hw);

}  // namespace vek::trace
