// A vertex shader and, behind an "@", a fragment shader, compiled and linked down to the machine code of each
// target.

#include "compiles.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vek;
  const std::string_view text = fuzz::AsText(data, size);
  const size_t split = text.find('@');
  shader::LinkRequest request;
  if (split != 0) request.vertexShaders = {{std::string(text.substr(0, split))}};
  if (split != text.npos) request.fragmentShaders = {{std::string(text.substr(split + 1))}};
  for (const shader::ShaderCompileState& compiler : fuzz::Compilers()) {
    const shader::LinkedProgram program = shader::LinkProgramObject(compiler, fuzz::StateFor(text, compiler), request);
    fuzz::CheckResult(program.vertex);
    fuzz::CheckResult(program.fragment);
  }
  return 0;
}
