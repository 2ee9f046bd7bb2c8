#pragma once

#include "context/fwd.h"

namespace vek::program {
struct VertexProgramInputs;
}  // namespace vek::program

namespace vek::gl {

/// The vertex program reads other attributes now, or expects them elsewhere. `inputs` stays valid until the next call.
void SetVertexProgramInputs(DriverContext& context, const program::VertexProgramInputs& inputs);

}  // namespace vek::gl
