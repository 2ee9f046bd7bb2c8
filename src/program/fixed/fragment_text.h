#pragma once

#include <string>

#include "program/keys/fragment_key.h"
#include "program/text_builder.h"

namespace vek::program {

/// The ARB fragment program that does what the texture environments, the colour sum and the fog of `key` ask for.
std::string BuildFixedFragmentText(const FragmentProgramKey& key);

// Its sections. All texels have been fetched into texColor0 to texColor7, and tmpColor is the colour so far.

void EmitTexEnv(ProgramTextBuilder& text, const FragmentProgramKey& key, int unit);
void EmitTexEnvCombine(ProgramTextBuilder& text, const FragmentProgramKey& key, int unit);

}  // namespace vek::program
