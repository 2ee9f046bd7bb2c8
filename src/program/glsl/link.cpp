#include <algorithm>
#include <optional>

#include "base/bits.h"
#include "context/context_links.h"
#include "device/hw_context.h"
#include "program/glsl/glsl_objects.h"
#include "shader/compile.h"

namespace vek::program {

using context::ContextLinks;
using shader::CompiledProgram;
using shader::LinkedProgram;
using shader::ProgramCompileRecord;
using shader::ProgramStatus;

namespace {

/// What has run out, for the statuses that even the software paths cannot help.
const char* ExceededResource(ProgramStatus status) {
  switch (status) {
    case ProgramStatus::NoVertexInputLeft: return "attributes";
    case ProgramStatus::UnsupportedAddressing: return "interpolants";
    case ProgramStatus::OutOfRegisters: return "textures";
    default: return nullptr;
  }
}

struct StageOutcome {
  bool present = false;
  bool linked = false;
  std::string message;

  std::string describe() const { return linked ? " shader(s) linked" : " shader(s) failed to link"; }
};

std::string Summarize(const StageOutcome& fragment, const StageOutcome& vertex) {
  if (!vertex.present) return "Fragment" + fragment.describe() + ", no vertex shader(s) defined. \n" + fragment.message;
  if (!fragment.present) return "Vertex" + vertex.describe() + ", no fragment shader(s) defined. \n" + vertex.message;
  return "Fragment" + fragment.describe() + (fragment.linked && vertex.linked ? ", vertex" : ",  vertex") +
         vertex.describe() + ". \n" + vertex.message + (fragment.message != vertex.message ? fragment.message : "");
}

/// Uniforms start at their initialisers, or at zero, and every sampler at unit 0.
void ResetUniforms(ProgramObject& stage) {
  stage.parameters.assign(stage.compiled().highestLocalParameter + 1, Vec4{});
  for (const shader::ConstantRecord& constant : stage.compiled().constants) {
    if (constant.kind != shader::ParameterKind::Local) continue;
    if (constant.index >= stage.parameters.size()) stage.parameters.resize(constant.index + 1);
    stage.parameters[constant.index] = constant.value;
  }
  stage.samplerUnits.fill(0);
}

/// What keeps the link from using a stage's result, or nothing where it can be loaded.
std::optional<std::string> Refusal(const CompiledProgram& compiled) {
  if (const char* resource = ExceededResource(compiled.status)) {
    return std::string("An error occured while linking program:The number of ") + resource +
           " used exceeded the maximum.";
  }
  // A stage whose partner did not compile comes back empty. One that the chip refuses still runs, in software.
  if (compiled.binary.empty() || compiled.status == ProgramStatus::Failed) return compiled.message;
  return std::nullopt;
}

StageOutcome JudgeStage(const std::vector<std::vector<std::string>>& shaders, const CompiledProgram& compiled) {
  if (shaders.empty()) return {};
  const std::optional<std::string> refusal = Refusal(compiled);
  return {true, !refusal, refusal.value_or("")};
}

/// A stage that compiled and still does not load found no memory for the hardware's code.
constexpr const char* kNoMemoryForCode = "Out of memory: there was no room for the linked program's code. \n";

bool LoadStage(const ContextLinks& context, ProgramObject& stage, const CompiledProgram& compiled) {
  if (!stage.load(context, compiled)) return false;
  ResetUniforms(stage);
  return true;
}

/// Behind the tessellator a shader fetches its attributes through samplers, which are bound by name like attributes.
std::vector<int> FindGroupAttributes(const CompiledProgram& vertex, const std::map<std::string, int>& bindings) {
  std::vector<int> attributes;
  for (const shader::SymbolRecord& symbol : vertex.symbols) {
    if (!vertex.info.groupedInputs || symbol.type != shader::SymbolType::SamplerBuffer || symbol.vertex.slot < 0)
      continue;
    attributes.resize(std::max<size_t>(attributes.size(), symbol.vertex.slot + 1), -1);
    const auto binding = bindings.find(symbol.name);
    attributes[symbol.vertex.slot] = binding != bindings.end() ? binding->second : symbol.vertex.slot;
  }
  return attributes;
}

LinkedProgram Link(const ContextLinks& context, const LinkInputs& inputs, ProgramCompileRecord& record) {
  record.attributeBindings = inputs.attributeBindings;
  return shader::LinkProgramObject(*context.compile, record, inputs.request);
}

}  // namespace

bool GlslProgram::gatherSources(LinkInputs& inputs) {
  inputs = {{}, attributeBindings};
  PerStage<bool> uncompiled{};
  for (const context::ObjectRef<GlslShader>& shader : shaders) {
    uncompiled[shader->stage] |= !shader->compiled;
    shader::LinkRequest& request = inputs.request;
    (shader->stage == ProgramStage::Vertex ? request.vertexShaders : request.fragmentShaders)
        .push_back(shader->compiledSources);
  }
  if (!uncompiled.vertex && !uncompiled.fragment) return true;
  linkLog = !uncompiled.fragment ? "Vertex" : uncompiled.vertex ? "Vertex and Fragment" : "Fragment";
  linkLog += " shader(s) were not successfully compiled before glLinkProgram() was called.  Link failed. \n";
  return false;
}

void GlslProgram::dropExecutable() {
  for (ProgramStage stage : kProgramStages) stages[stage]->unload();
  symbols.clear();
  samplersValid = true;
}

/// A uniform that both stages use has one location.
void GlslProgram::addSymbols(const CompiledProgram& compiled) {
  std::map<std::string, size_t> known;
  for (size_t location = 0; location < symbols.size(); ++location) known[symbols[location].name] = location;
  for (const shader::SymbolRecord& record : compiled.symbols) {
    const auto found = known.find(record.name);
    if (found == known.end()) {
      symbols.push_back({record});
    } else if (record.fragment.slot != shader::SymbolPlace::kUnused) {
      symbols[found->second].fragment = record.fragment;
    }
  }
}

bool GlslProgram::link(const ContextLinks& context) {
  validationLog.clear();
  validated = false;
  if (shaders.empty()) {
    dropExecutable();
    linkInputs = {{}, attributeBindings};
    linked = true;
    linkLog = "Warning: No shaders attached to current program \n";
    return true;
  }
  // A link that fails leaves the last executable as it was: a context that draws with the program goes on drawing
  // with it until it uses another, while the program itself can be used again only once it links.
  linked = false;
  LinkInputs inputs;
  if (!gatherSources(inputs)) return true;

  ProgramCompileRecord record;
  AddToCompileRecord(FragmentOptions{}, record);
  AddToCompileRecord(VertexOptions{}, record);
  const LinkedProgram result = Link(context, inputs, record);
  StageOutcome fragment = JudgeStage(inputs.request.fragmentShaders, result.fragment);
  StageOutcome vertex = JudgeStage(inputs.request.vertexShaders, result.vertex);
  bool foundMemory = true;
  if (fragment.linked == fragment.present && vertex.linked == vertex.present) {
    dropExecutable();
    // Both stages are judged loadable here, so a load that fails has run out of memory; the other stage is dropped
    // with it, and only the one that failed says why.
    if (fragment.present && !LoadStage(context, *stages.fragment, result.fragment)) {
      fragment = {true, false, kNoMemoryForCode};
      foundMemory = false;
    }
    if (foundMemory && vertex.present && !LoadStage(context, *stages.vertex, result.vertex)) {
      vertex = {true, false, kNoMemoryForCode};
      foundMemory = false;
    }
    linked = foundMemory;
    if (!linked) dropExecutable();
  }
  linkLog = Summarize(fragment, vertex);
  if (!linked) return foundMemory;
  validated = true;
  linkInputs = std::move(inputs);
  // The code reaches GPU memory through a copy in this context's stream, and any context that shares the program may
  // draw with it once the call returns: the copy goes first.
  context.hw->flush();
  stages.vertex->groupAttributes = FindGroupAttributes(result.vertex, attributeBindings);
  addSymbols(result.vertex);
  addSymbols(result.fragment);
  checkSamplers();
  return true;
}

CompiledProgram LinkStage(const ContextLinks& context, const LinkInputs& inputs, ProgramStage stage,
                          ProgramCompileRecord record) {
  (stage == ProgramStage::Vertex ? record.skipsFragmentStage : record.skipsVertexStage) = true;
  LinkedProgram result = Link(context, inputs, record);
  return std::move(stage == ProgramStage::Vertex ? result.vertex : result.fragment);
}

}  // namespace vek::program
