#pragma once

#include <span>

#include "context/table/command.h"

namespace vek {

/// The entries that store their commands in the open list, after executing them if the list's mode asks for that.
std::span<const DispatchPair> CompileTemplate();

}  // namespace vek
