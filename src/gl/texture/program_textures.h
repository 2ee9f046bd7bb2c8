#pragma once

#include "context/fwd.h"
#include "program/state_calls.h"

namespace vek::gl {

// What program validation asks of the textures, through the `ProgramStateCalls` that GL installs.

/// Makes the textures ready for sampling and puts them on the hardware units.
void BindProgramTextureUnits(const context::ContextLinks& context, const program::SamplerUnitMap& map);

program::TextureClassChanges CollectTextureClassChanges(const context::ContextLinks& context);

program::ProgramTextureState DescribeProgramTexture(const context::ContextLinks& context, int unit,
                                                    shader::TextureTarget target);

}  // namespace vek::gl
