#pragma once

#include "context/dispatch/entry.h"

namespace vek::gl {

/// The templates with every module's entries, built on first use.
const context::EntryTemplates& ImmediateTemplates();

}  // namespace vek::gl
