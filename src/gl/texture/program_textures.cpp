#include "gl/texture/program_textures.h"

namespace vek {

// PENDING(gl/texture): the units' bindings
void BindProgramTextureUnits(const ContextLinks&, const SamplerUnitMap&) {}
TextureClassChanges CollectTextureClassChanges(const ContextLinks&) { return {}; }
ProgramTextureState DescribeProgramTexture(const ContextLinks&, int, TextureTarget) { return {}; }

}  // namespace vek
