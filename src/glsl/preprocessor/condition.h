#pragma once

#include <optional>

#include "glsl/preprocessor/macro_expander.h"

namespace vek::glsl {

/// Reads the expression of an #if or #elif, and leaves the token after it as the next of `input`. Gives nothing for a
/// malformed one. A name that is no macro, or a division by zero, is an error only where the value counts.
std::optional<int32_t> EvaluateCondition(MacroExpander& input);

}  // namespace vek::glsl
