#pragma once

#include "context/fwd.h"
#include "icd/icd.h"

namespace vek {

/// The runtime's view of one of the application's contexts; null for an id that is not one on the DC's display.
IcdContextHandle* FindIcdContextHandle(IcdGlobalRecord& icd, HDC dc, WpHandle id);

/// Makes a context current with the surfaces of two DCs, and clears away those of windows that are gone.
bool BindContext(IcdGlobalRecord& icd, HDC draw, HDC read, WpHandle id);

}  // namespace vek
