#pragma once

// Both run under the manager's lock.

#include "shader/compile.h"

namespace vek::shader {

/// Parses and checks one shader. The record has a status and a log, but no binary.
CompileStatusRecord CheckGlslShader(CompilerManagerRecord& manager, const CompileOptionsRecord& options,
                                    const CompileRequest& request);

LinkedProgram LinkGlslProgram(CompilerManagerRecord& manager, const CompileOptionsRecord& options,
                              const LinkRequest& request);

}  // namespace vek::shader
