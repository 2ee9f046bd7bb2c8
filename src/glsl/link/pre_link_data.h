#pragma once

// The steps of a link, and what they share.

#include "glsl/codegen/stage_code.h"
#include "glsl/compiler.h"

namespace vek::glsl {

/// The components that the code touches, for each register of a symbol. It ends with the last one touched.
struct RegisterUse {
  std::vector<uint8_t> masks;

  void add(int32_t reg, unsigned mask);
  void add(const RegisterUse& other);
  unsigned at(int32_t reg) const { return reg < std::ssize(masks) ? masks[reg] : 0; }
  bool any(int32_t first, int32_t count) const;
  int32_t size() const { return static_cast<int32_t>(masks.size()); }
};

/// One register of a stage's output or input, with the symbol's register that it belongs to.
struct Port {
  const VEKSymbol* symbol;
  int32_t offset;
  il::Register reg;
  unsigned mask = il::kMaskXYZW;
};

struct StageLinkData : StageCode {
  CodeOptions options;
  /// By symbol: what is written of an output, and what is read of anything else.
  std::vector<RegisterUse> uses;
  std::vector<Port> inputs;
  std::vector<Port> outputs;
  int32_t uniformRegisterCount = 0;

  RegisterUse& useOf(const VEKSymbol& symbol) { return uses[&symbol - symbols.data()]; }
  /// In the order of their names.
  std::vector<VEKSymbol*> symbolsOf(SymbolKind kind);
  VEKSymbol* find(std::string_view name, SymbolKind kind);
};

struct PreLinkData {
  const LinkOptions& options;
  InfoSink& log;
  PerStage<std::optional<StageLinkData>> stages = {};
  LinkedGlslProgram result = {};

  /// Appends the texts and a line break to the log, and gives false.
  template <class... Texts>
  bool fail(const Texts&... texts) {
    log.append(Concat(texts..., "\n"));
    return false;
  }
  bool failOnTypes(std::string_view name) {
    return fail("VEKSymbol ", name, " is defined with 2 different types in vertex and fragment shaders.");
  }

  VEKSymbol* find(Language stage, std::string_view name, SymbolKind kind) {
    return stages[stage] ? stages[stage]->find(name, kind) : nullptr;
  }
  std::vector<VEKSymbol*> symbolsOf(Language stage, SymbolKind kind) {
    return stages[stage] ? stages[stage]->symbolsOf(kind) : std::vector<VEKSymbol*>();
  }
  /// Each name that either stage has, with the stages' symbols or null.
  std::map<std::string_view, PerStage<VEKSymbol*>> pairUp(SymbolKind kind);
};

inline std::string ElementName(std::string_view array, int index) {
  return Concat(array, "[", std::to_string(index), "]");
}

/// Compares what the shaders of one stage declare under one name: array sizes, constants and initialisers.
bool CheckSharedGlobals(PreLinkData& link, std::span<const ParsedShader> shaders);
/// Gives each uniform that a stage reads the initialiser that any shader of the program declares for it.
bool ShareUniformInitialisers(PreLinkData& link, const PerStage<std::span<const ParsedShader>>& shaders);
/// Decides every stage's `inputs` and `outputs`.
bool LinkVaryings(PreLinkData& link);
void AssignAttributes(PreLinkData& link);
bool AssignUniforms(PreLinkData& link);
bool AssignSamplers(PreLinkData& link);
LinkedStage AssembleStage(PreLinkData& link, Language language);

}  // namespace vek::glsl
