#pragma once

#include "context/fwd.h"

namespace vek {

void InstallTextureEntries(EntryTemplates& templates);

}  // namespace vek
