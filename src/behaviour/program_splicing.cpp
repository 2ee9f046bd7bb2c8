/*
 * Assembles a program's text with pieces inserted or replaced, and loads such a text as an
 * internal fragment program created with a given base program.
 */
#include "behaviour/program_splicing.h"

#include <algorithm>
#include <vector>

#include "context/context_links.h"
#include "program/assembly/arb_programs.h"

namespace vek::behaviour {

using program::ProgramObject;

std::string SpliceProgramText(std::string_view program, std::span<const TextInsertion> insertions) {
  std::vector<TextInsertion> ordered(insertions.begin(), insertions.end());
  std::ranges::sort(ordered, {}, &TextInsertion::at);
  size_t end = 0;
  for (const TextInsertion& insertion : ordered) {
    // Overlapping, reversed or out-of-range insertions give back the text unchanged instead of a
    // partial splice.
    if (insertion.at < end || insertion.resume < insertion.at || insertion.resume > program.size())
      return std::string(program);
    end = insertion.resume;
  }

  std::string spliced;
  size_t from = 0;
  for (const TextInsertion& insertion : ordered) {
    // For "abcdef" with "X" at 2 and resume 4, this appends "ab" and "X"; the tail "ef" follows
    // after the loop, giving "abXef".
    spliced.append(program.substr(from, insertion.at - from)).append(insertion.text);
    from = insertion.resume;
  }
  return spliced.append(program.substr(from));
}

context::ObjectRef<ProgramObject> LoadSplicedFragmentProgram(const context::ContextLinks& context, ProgramObject& base,
                                                             std::string_view text) {
  context::ObjectRef<ProgramObject> program =
      program::CreateInternalProgram(context, program::ProgramStage::Fragment, &base);
  // A text that fails to load gives null, so callers must test the result.
  if (!program::LoadProgramText(*context.programs, *program, text).loaded) return nullptr;
  return program;
}

}  // namespace vek::behaviour
