#pragma once

// The last two steps of every vertex or fragment compile, whatever the source language.

#include "il/program.h"
#include "shader/compile_record.h"
#include "shader/compile_status.h"
#include "shader/vertex_input_map.h"

namespace vek::shader {

class CompilerManagerRecord;

/// One stage's program as its front end leaves it.
struct StageProgram {
  il::Program il;
  /// Where the parameter registers get their values. Those that the IL defines itself need not be listed.
  std::vector<ConstantRecord> constants = {};
  /// Uniforms and samplers, for the binary's symbol table. The attributes follow them there.
  std::vector<SymbolRecord> symbols = {};
  VertexInputMap inputs = {};
  /// The fog that a fragment program asks to have applied to its colours.
  std::optional<FogMode> fog = {};
};

/// Adds what `options` ask for and compiles the result. Fills in the status, the binary and, of `record.info`, the
/// native counts, `underNativeLimits`, the fragment inputs, the pattern and the samplers' mask and targets.
/// A program that is valid but too much for the hardware still gets a binary, without machine code.
/// The caller holds the manager's lock.
void PatchAndCompile(CompilerManagerRecord& manager, const CompileOptionsRecord& options, StageProgram program,
                     CompileStatusRecord& record);

/// The same for a program that is complete as it is.
void CompileUnpatched(CompilerManagerRecord& manager, const CompileOptionsRecord& options, StageProgram program,
                      CompileStatusRecord& record);

}  // namespace vek::shader
