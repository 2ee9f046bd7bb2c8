#include "gl/vertex/program_hooks.h"

namespace vek {

// PENDING(gl/vertex): choose the fetch program again
void SetVertexProgramInputs(DriverContext&, const VertexProgramInputs&) {}

}  // namespace vek
