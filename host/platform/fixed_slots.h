#pragma once

namespace vek::platform {

/// Claims thread-local slot 56 + n, for n below 8. The storage itself is the claimant's; the system only arbitrates.
bool ClaimFixedTlsSlot(unsigned n);
void FreeFixedTlsSlot(unsigned n);

/// Makes every claim fail, as when another library of the process has taken the slots.
void RefuseFixedTlsSlots(bool refuse);

}  // namespace vek::platform
