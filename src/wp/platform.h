#pragma once

#include "vek/window.h"

namespace vek::wp {

class WpDisplay;

/// The display of the DC's adapter, or the primary one for no DC; opened on first use and kept until the driver is
/// unloaded. Null when the adapter cannot be opened, in which case the next call tries again.
WpDisplay* GetWpDisplay(HDC dc);

/// Destroys every display with all that was made on it. No other thread may be in the driver.
void ShutdownWindowPlatform();

}  // namespace vek::wp
