#pragma once

#include <cstdint>
#include <vector>

namespace vek::sc {

class YoltCompiler;

/// The program that reads a geometry program's vertices back from the ring and exports them. The compiler's
/// outputs, which name elements of the ring, name parameters afterwards.
std::vector<uint32_t> BuildCopyProgram(YoltCompiler& compiler);

}  // namespace vek::sc
