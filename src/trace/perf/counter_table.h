#pragma once

namespace vek {

class HwContext;
struct SettingsRecord;

/// One present of the per-frame counter table. From the first frame of the settings' range it samples the selected GPU
/// counters on `hw` every so many frames, and at the last frame appends the table to c:/perfcount.txt. The state is
/// the process's, shared by every context that presents, and unguarded: presents must not run at once on two threads.
void CounterTableFrame(const SettingsRecord& settings, HwContext& hw);

}  // namespace vek
