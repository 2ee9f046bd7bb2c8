#pragma once

#include "device/kernel/kernel_interface.h"

namespace vek::device {

/// The implementation that sends each request as one block through the display driver's escape call.
KernelInterfaceTable& EscapeInterface();

}  // namespace vek::device
