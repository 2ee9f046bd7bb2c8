#pragma once

#include "program/keys/fragment_key.h"
#include "program/keys/vertex_key.h"

namespace vek::program {

struct ProgramStateRecord;

/// Decides which units draw, with which target and base format, if textures or their enables have changed.
void RefreshFixedFragmentKeyTextures(ProgramStateRecord& programs);

// The keys without the state of what is switched off, so that states which draw alike share one program.

FragmentProgramKey ReduceFragmentKey(const FragmentProgramKey& key);
VertexProgramKey ReduceVertexKey(const VertexProgramKey& key);

}  // namespace vek::program
