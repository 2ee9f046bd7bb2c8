#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "program/program_object.h"

namespace vek::behaviour {

/// Text to put into a program: it goes at `at`, and the program goes on from `resume`, so that what lies between is
/// replaced.
struct TextInsertion {
  size_t at;
  size_t resume;
  std::string_view text;
};

/// The program with the insertions made, whatever their order; the text between two of them stays. Insertions that
/// overlap or lie beyond the text leave it as it is.
std::string SpliceProgramText(std::string_view program, std::span<const TextInsertion> insertions);

/// A spliced text loaded as an unnamed fragment program that reads the local parameters of `base`, the program it was
/// made from. Null when the text does not load. Needs a `NamespaceSection`.
context::ObjectRef<program::ProgramObject> LoadSplicedFragmentProgram(const context::ContextLinks& context,
                                                                      program::ProgramObject& base,
                                                                      std::string_view text);

}  // namespace vek::behaviour
