#pragma once

#include <string>
#include <string_view>

#include "program/program_state.h"

namespace vek::program {

// ARB vertex and fragment programs. The draws that are pending must have been flushed.

/// Creates the program at its first bind. False when the name is a program of the other stage.
bool BindArbProgram(ProgramStateRecord& programs, ProgramStage stage, uint32_t name);

struct LoadOutcome {
  bool loaded = false;
  /// -1 without `loaded` means that the text is valid, and that memory ran out.
  int errorPosition = -1;
  std::string message;
};

/// Compiles `text` for the default state. A failure leaves the program as it was.
LoadOutcome LoadProgramText(ProgramStateRecord& programs, ProgramObject& program, std::string_view text);

/// `program` itself in the default state, and otherwise its text compiled for the state as it is.
ProgramObject* SelectTextVariant(ProgramStateRecord& programs, ProgramObject& program);

/// Frees the name of an ARB program or of a shader of the older extensions; where it is bound, name 0 takes its place.
void DeleteAssemblyProgram(ProgramStateRecord& programs, context::ObjectKind kind, uint32_t name);

}  // namespace vek::program
