#pragma once

#include "glsl/types/symbols.h"

namespace vek::glsl {

void DeclareBuiltInFunctions(BuiltInLevel& level, Language language, Extensions supported);
/// The stage's inputs and outputs, the gl_Max constants and the uniform state.
void DeclareBuiltInVariables(BuiltInLevel& level, Language language, const GlslResourceLimits& limits);

/// `limits`, each raised to the least that the language allows.
GlslResourceLimits RaisedToMinimums(GlslResourceLimits limits);

}  // namespace vek::glsl
