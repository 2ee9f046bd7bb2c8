/*
 * Compiles one shader at a time for a stage. Each is parsed, then run through a trial code
 * generation that reports errors early, and only a shader that passes both is kept for the linker.
 */
#include "glsl/compiler.h"

#include "glsl/codegen/generator.h"

namespace vek::glsl {
namespace {

/// The code is thrown away: a stage's code is written when the linker knows all its functions.
bool CheckCodeGeneration(const FrontEnd& frontEnd, const ParsedShader& shader, const CodeOptions& options,
                         InfoSink& log) {
  try {
    CodeGenerator generator(frontEnd, options, nullptr, log);
    generator.initialiseGlobals(shader);
    for (const TIntermAggregate* definition : FunctionDefinitions(shader)) generator.runFunction({definition, &shader});
    return !generator.failed();
  } catch (const ProgramTooLarge&) {
    log.append("Compiler error: The shader is too large.\n");
    return false;
  }
}

}  // namespace

bool TVEKCompiler::compile(std::span<const std::string_view> strings) {
  log_.clear();
  // Empty input succeeds but adds no shader, so it does not make the stage linkable.
  if (strings.empty()) return true;

  std::optional<ParsedShader> shader = frontEnd_.parse(language_, strings, options_.parse, log_);
  if (shader && !options_.generateCode) {
    log_.message(MessagePrefix::None, "No errors.  No code generation or linking was requested.");
    return true;
  }
  if (!shader || !CheckCodeGeneration(frontEnd_, *shader, options_.code, log_)) {
    // Never reset: after one bad shader the stage stays unlinkable, even if later ones compile.
    failed_ = true;
    return false;
  }
  shaders_.push_back(std::move(*shader));
  return true;
}

}  // namespace vek::glsl
