#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek {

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

/// Loads a spliced text as a new fragment program, which stays bound; returns its name, to be remembered by the caller.
GLuint LoadSplicedFragmentProgram(DriverContext& context, const std::string& text);

}  // namespace vek
