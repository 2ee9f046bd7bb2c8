// A stream of IL tokens, through the decoder, the validator, the patchers and the shader compiler of each target.

#include "compiles.h"
#include "il/codec.h"
#include "il/disassemble.h"
#include "il/validate.h"
#include "shader/hardware_compile.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vek;
  il::Tokens tokens;
  // One to three bytes left at the end make no token.
  for (fuzz::WordReader words(data, size); !words.empty();) tokens.push_back(words.next());
  const auto program = il::Decode(tokens);
  if (!program) return 0;
  // Encoding and decoding again has to give an equal program.
  fuzz::Require(il::Decode(il::Encode(*program)) == program, "a program changed on its way through the tokens");
  il::Disassemble(*program);
  // Later stages are only decoded, encoded and disassembled, not compiled.
  if (program->stage > il::Stage::Fragment) return 0;

  // The size's parity picks the path without using up a token: 8 bytes are patched, while 9 hold
  // the same two tokens and go unpatched.
  const auto compile = size % 2 ? shader::CompileUnpatched : shader::PatchAndCompile;
  for (const shader::ShaderCompileState& compiler : fuzz::Compilers()) {
    shader::CompileStatusRecord record;
    compile(*compiler.manager, {fuzz::StateFor(fuzz::AsText(data, size), compiler), {}}, {*program}, record);
    fuzz::CheckResult(shader::CompiledProgram(std::move(record)));
  }
  return 0;
}
