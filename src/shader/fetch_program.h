#pragma once

#include "shader/compile.h"

namespace vek::shader {

/// Makes the program that loads a vertex of this layout. It fails for a format, a stream or a slot that the chip lacks.
/// A stream's address is that of the first of its elements, so offsets only count from there.
CompileStatusRecord BuildFetchProgram(TargetClass target, const CompileOptionsRecord& options,
                                      std::span<const FetchElementDescription> elements);

}  // namespace vek::shader
