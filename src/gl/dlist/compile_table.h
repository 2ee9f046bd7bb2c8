#pragma once

#include <span>

#include "context/table/command.h"

namespace vek::gl {

/// The entries that store their commands in the open list, after executing them if the list's mode asks for that.
std::span<const context::DispatchPair> CompileTemplate();

}  // namespace vek::gl
