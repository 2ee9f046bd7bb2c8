// An assembly program's text, through the parser, the patchers and the shader compiler of each target.

#include "compiles.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vek;
  const std::string_view text = fuzz::AsText(data, size);
  const shader::ProgramType type =
      text.starts_with("!!ARBf") ? shader::ProgramType::ArbFragment : shader::ProgramType::ArbVertex;
  for (const shader::ShaderCompileState& compiler : fuzz::Compilers()) {
    const shader::CompiledProgram program =
        shader::CompileProgramObject(compiler, fuzz::StateFor(text, compiler), {type, text});
    fuzz::CheckResult(program);
    fuzz::Require(program.errorPosition <= static_cast<int>(size), "an error lies past the text");
  }
  return 0;
}
