#include "program/program_state.h"

#include "context/names/object_lock.h"
#include "context/state/punt_state.h"
#include "device/hw_context.h"
#include "program/assembly/extension_shaders.h"
#include "program/glsl/glsl_objects.h"
#include "program/state_calls.h"

namespace vek::program {
namespace {

void RequestUpload(ProgramStateRecord& programs) {
  programs.links.punt->pendingUpdates.set(context::PuntUpdate::Programs);
}

void RequestChoice(ProgramStateRecord& programs) {
  StateCalls().requestProgramValidation(*programs.links.driver);
  RequestUpload(programs);
}

}  // namespace

ProgramStateRecord::ProgramStateRecord(const context::ContextLinks& contextLinks)
    : links(contextLinks), extensionShaders(std::make_unique<ExtensionShaderState>()) {}

ProgramStateRecord::~ProgramStateRecord() = default;

void ProgramStateRecord::create() {
  const context::NamespaceSection section(*links.names);
  for (ProgramStage stage : kProgramStages) {
    StageState& state = stages[stage];
    state.bound(ProgramSource::Arb) = CreateInternalProgram(links, stage);
    state.bound(ProgramSource::Extension) = CreateDefaultExtensionShader(links, stage);
    state.defaultPrograms = state.boundPrograms;
  }
  // A chip that interpolates colours apart from the other varyings, fewer than the four of both faces, gains from
  // carrying a lit back colour in the front secondary colour, which its pixel programs pick by the facing.
  const uint32_t colors = links.hw->caps().pixel.colorVaryings;
  keys.mayCarryBackColor = colors > 0 && colors < 4;
  RequestChoice(*this);
}

void ProgramStateRecord::destroy() {
  const context::NamespaceSection section(*links.names);
  glslProgram = nullptr;
  for (ProgramStage stage : kProgramStages) {
    StageState& state = stages[stage];
    state.current = nullptr;
    state.boundPrograms = state.defaultPrograms = {};
    state.generated.clear();
    state.variants.clear();
  }
}

void MarkProgramState(ProgramStateRecord& programs, ProgramStage stage) {
  programs.stages[stage].dirty.set(StageDirty::Program);
  RequestChoice(programs);
}

void MarkProgramConstants(ProgramStateRecord& programs, ProgramStage stage) {
  programs.stages[stage].dirty.set(StageDirty::Parameters);
  RequestUpload(programs);
}

void MarkTrackedState(ProgramStateRecord& programs) {
  for (ProgramStage stage : kProgramStages) programs.stages[stage].dirty.set(StageDirty::TrackedState);
  RequestUpload(programs);
}

void MarkProgramTextures(ProgramStateRecord& programs) {
  programs.dirty.set(ProgramDirty::Textures | ProgramDirty::Samplers);
  RequestChoice(programs);
}

void MarkProgramSamplers(ProgramStateRecord& programs) {
  programs.dirty.set(ProgramDirty::Samplers);
  // The constants of a sampler's texture come from the unit that it reads now.
  MarkTrackedState(programs);
  // A variant holds the depth-texture state of the units that its samplers read.
  MarkProgramState(programs, ProgramStage::Fragment);
  if (programs.stages.vertex.source == ProgramSource::Glsl) MarkProgramState(programs, ProgramStage::Vertex);
}

}  // namespace vek::program
