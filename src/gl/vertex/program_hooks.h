#pragma once

#include "context/fwd.h"

namespace vek {

struct VertexProgramInputs;

/// The vertex program reads other attributes now, or expects them elsewhere. `inputs` stays valid until the next call.
void SetVertexProgramInputs(DriverContext& context, const VertexProgramInputs& inputs);

}  // namespace vek
