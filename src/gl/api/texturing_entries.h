/*
 * Declares the call that binds the texture commands to their slots.
 */
#pragma once

#include "context/fwd.h"

namespace vek::gl {

void InstallTextureEntries(context::EntryTemplates& templates);

}  // namespace vek::gl
