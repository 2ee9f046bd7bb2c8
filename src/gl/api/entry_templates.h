#pragma once

#include "context/dispatch/entry.h"

namespace vek {

/// The templates with every module's entries, built on first use.
const EntryTemplates& ImmediateTemplates();

}  // namespace vek
