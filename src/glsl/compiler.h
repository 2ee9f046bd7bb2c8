#pragma once

// The way in for GLSL: compile the shaders of each stage, then link the stages.

#include <vector>

#include "glsl/codegen/codegen_options.h"
#include "glsl/front_end.h"
#include "glsl/link/linked_program.h"

namespace vek::glsl {

struct CompileOptions {
  /// Otherwise a compile only checks the source, and what it gives cannot be linked.
  bool generateCode = true;
  ParseOptions parse;
  CodeOptions code;
};

/// The shaders of one stage of a program.
class TVEKCompiler {
 public:
  TVEKCompiler(const FrontEnd& frontEnd, Language language, const CompileOptions& options)
      : frontEnd_(frontEnd), language_(language), options_(options) {}

  /// Adds one shader. The log is that of the last one.
  bool compile(std::span<const std::string_view> strings);
  const std::string& infoLog() const { return log_.text(); }

  bool linkable() const { return !failed_ && !shaders_.empty(); }
  const FrontEnd& frontEnd() const { return frontEnd_; }
  Language language() const { return language_; }
  const CodeOptions& codeOptions() const { return options_.code; }
  std::span<const ParsedShader> shaders() const { return shaders_; }

 private:
  const FrontEnd& frontEnd_;
  Language language_;
  CompileOptions options_;
  std::vector<ParsedShader> shaders_;
  InfoSink log_;
  bool failed_ = false;
};

struct LinkOptions {
  /// gl_ClipVertex does not leave the vertex stage.
  bool skipClipVertex = true;
  /// Varyings travel in numbered outputs and inputs that are declared with their usage.
  bool genericOutputs = false;
  /// Every sampler is declared with the type that it returns.
  bool typedSamplers = false;
  /// The interpolators that user varyings and gl_TexCoord share: sixteen on the GPU and in the software renderer.
  int32_t interpolators = 16;
  /// The constant registers that each stage's own uniforms may fill; the GL state that a stage reads is not counted.
  PerStage<int32_t> uniformRegisters = {{1 << 14, 1 << 14}};
};

/// Takes at most one compiler for each stage. Errors and warnings are appended to `log`.
std::optional<LinkedGlslProgram> LinkCompiledShaders(std::span<const TVEKCompiler* const> compilers,
                                                     const LinkOptions& options, InfoSink& log);

}  // namespace vek::glsl
