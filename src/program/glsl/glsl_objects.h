#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "program/keys/variant_keys.h"
#include "program/program_object.h"
#include "shader/program_requests.h"

namespace vek::program {

// The objects of the shading language. Hold a `NamespaceSection` around every use. A deleted one keeps its name for
// as long as a program has it attached, or a context has it in use.

class GlslShader : public context::GLObjectHeader {
 public:
  static constexpr context::ObjectKind kKind = context::ObjectKind::GlslShader;
  explicit GlslShader(ProgramStage shaderStage) : stage(shaderStage) {}

  /// Only checks the source: code is made by the link.
  void compile(const context::ContextLinks& context);

  const ProgramStage stage;
  std::vector<std::string> sources;
  /// As they were at the last compile that succeeded.
  std::vector<std::string> compiledSources;
  bool compiled = false;
  std::string infoLog;
};

/// What a link took, kept for the links that make the variants.
struct LinkInputs {
  shader::LinkRequest request;
  std::map<std::string, int> attributeBindings;
};

/// A uniform or an attribute. Its index among the program's is a uniform's location.
struct GlslSymbol : shader::SymbolRecord {
  const shader::SymbolPlace& place(ProgramStage stage) const {
    return stage == ProgramStage::Vertex ? vertex : fragment;
  }
  bool isUniform() const { return kind == shader::SymbolKind::Uniform; }
  /// Not one of the built-in ones.
  bool isUserUniform() const { return isUniform() && (vertex.slot >= 0 || fragment.slot >= 0); }
  bool continuesArray(const GlslSymbol& before) const { return !arrayName.empty() && arrayName == before.arrayName; }

  /// Of a sampler, as the application gave it.
  int unit = 0;
};

class GlslProgram : public context::GLObjectHeader {
 public:
  static constexpr context::ObjectKind kKind = context::ObjectKind::GlslProgram;
  explicit GlslProgram(const context::ContextLinks& context);

  /// Replaces what the last link left where it succeeds; where it fails, only the status and the log. False where
  /// the link failed for want of memory for the hardware's code, which the caller reports as GL_OUT_OF_MEMORY.
  bool link(const context::ContextLinks& context);
  void validate();

  /// Every sampler must name a unit, and within a stage a unit can serve only one type of sampler.
  bool checkSamplers();

  std::string infoLog() const { return linkLog + ' ' + validationLog; }
  /// In the order of the symbols; an array counts once. A failed link reports none, though the executable of the
  /// link before it may still draw.
  std::vector<const GlslSymbol*> activeSymbols(bool uniforms) const;

  std::vector<context::ObjectRef<GlslShader>> shaders;
  /// They count from the next link on.
  std::map<std::string, int> attributeBindings;

  bool linked = false;
  bool validated = false;
  bool samplersValid = true;
  std::string linkLog;
  std::string validationLog;

  LinkInputs linkInputs;
  /// The code for the default state, and the values of the uniforms. A stage without shaders is not loaded.
  PerStage<context::ObjectRef<ProgramObject>> stages;
  std::vector<GlslSymbol> symbols;

 private:
  bool gatherSources(LinkInputs& inputs);
  void dropExecutable();
  void addSymbols(const shader::CompiledProgram& compiled);
};

/// Links again, with the options of one stage in `record`, and returns that stage.
shader::CompiledProgram LinkStage(const context::ContextLinks& context, const LinkInputs& inputs, ProgramStage stage,
                                  shader::ProgramCompileRecord record);

}  // namespace vek::program
