#include "config/hooks/program_splicing.h"

#include <algorithm>
#include <vector>

#include "context/dispatch/execute.h"

namespace vek {

std::string SpliceProgramText(std::string_view program, std::span<const TextInsertion> insertions) {
  std::vector<TextInsertion> ordered(insertions.begin(), insertions.end());
  std::ranges::sort(ordered, {}, &TextInsertion::at);
  size_t end = 0;
  for (const TextInsertion& insertion : ordered) {
    if (insertion.at < end || insertion.resume < insertion.at || insertion.resume > program.size())
      return std::string(program);
    end = insertion.resume;
  }

  std::string spliced;
  size_t from = 0;
  for (const TextInsertion& insertion : ordered) {
    spliced.append(program.substr(from, insertion.at - from)).append(insertion.text);
    from = insertion.resume;
  }
  return spliced.append(program.substr(from));
}

GLuint LoadSplicedFragmentProgram(DriverContext& context, const std::string& text) {
  GLuint name = 0;
  Execute<Slot::GenProgramsARB>(context, 1, &name);
  Execute<Slot::BindProgramARB>(context, GLenum{GL_FRAGMENT_PROGRAM_ARB}, name);
  Execute<Slot::ProgramStringARB>(context, GLenum{GL_FRAGMENT_PROGRAM_ARB}, GLenum{GL_PROGRAM_FORMAT_ASCII_ARB},
                                  static_cast<GLsizei>(text.size()), static_cast<const void*>(text.data()));
  return name;
}

}  // namespace vek
