#pragma once

#include "context/fwd.h"
#include "icd/icd.h"

namespace vek::icd {

/// The runtime's view of one of the application's contexts; null for an id that is not one on the DC's display.
context::IcdContextHandle* FindIcdContextHandle(IcdGlobalRecord& icd, HDC dc, wp::WpHandle id);

/// Makes a context current with the surfaces of two DCs, and clears away those of windows that are gone.
bool BindContext(IcdGlobalRecord& icd, HDC draw, HDC read, wp::WpHandle id);

}  // namespace vek::icd
