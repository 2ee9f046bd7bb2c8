#pragma once

#include "context/fwd.h"
#include "program/state_calls.h"

namespace vek {

// What program validation asks of the textures, through the `ProgramStateCalls` that GL installs.

/// Makes the textures ready for sampling and puts them on the hardware units.
void BindProgramTextureUnits(const ContextLinks& context, const SamplerUnitMap& map);

TextureClassChanges CollectTextureClassChanges(const ContextLinks& context);

ProgramTextureState DescribeProgramTexture(const ContextLinks& context, int unit, TextureTarget target);

}  // namespace vek
