/*
 * Serves the commands that generate, bind, delete, begin and end extension shaders, with one
 * template per command instantiated for the fragment and the vertex stage. The stages share the
 * extension shader state but are tracked apart: while a definition is open, generating, binding,
 * deleting and beginning fail for that stage only. Ending is the reverse and needs an open
 * definition.
 */
#include "context/names/object_lock.h"
#include "context/names/object_namespace.h"
#include "gl/api/assembly_entries.h"
#include "gl/api/entry_frame.h"
#include "gl/state/draw_state_commit.h"
#include "gl/state/state_record.h"
#include "program/assembly/arb_programs.h"
#include "program/assembly/extension_shaders.h"

namespace vek::gl {

using program::ProgramStage;

namespace {

using enum ProgramStage;

/// False once the error has been recorded.
bool IsOutsideDefinition(GLStateRecord& state, ProgramStage stage) {
  if (!state.programs().extensionShaders->isDefining(stage)) return true;
  RecordGLError(state, GL_INVALID_OPERATION);
  return false;
}

template <ProgramStage Stage>
GLuint GenShadersCore(GLStateRecord& state, GLuint count) {
  // A refused call and a count of 0 both return 0, but only the refusal records an error.
  if (!IsOutsideDefinition(state, Stage) || count == 0) return 0;
  const context::NamespaceSection section(*state.links.names);
  return state.links.names->generateNameRange(program::ExtensionShaderKind(Stage), count);
}

template <ProgramStage Stage>
void BindShaderCore(GLStateRecord& state, GLuint name) {
  if (IsOutsideDefinition(state, Stage)) program::BindExtensionShader(state.programs(), Stage, name);
}

template <ProgramStage Stage>
void DeleteShaderCore(GLStateRecord& state, GLuint name) {
  if (IsOutsideDefinition(state, Stage))
    program::DeleteAssemblyProgram(state.programs(), program::ExtensionShaderKind(Stage), name);
}

template <ProgramStage Stage>
void BeginShaderCore(GLStateRecord& state) {
  if (!IsOutsideDefinition(state, Stage)) return;
  program::ExtensionShaderState& shaders = *state.programs().extensionShaders;
  // Constructs a fresh definition in place, so nothing carries over from an earlier one. The stage
  // is fixed at compile time, and each instance touches its own member.
  if constexpr (Stage == Fragment) shaders.openFragmentShader.emplace();
  if constexpr (Stage == Vertex) shaders.openVertexShader.emplace();
}

template <ProgramStage Stage>
void EndShaderCore(GLStateRecord& state) {
  // The shader is compiled for the state as it is, in the hope that it will draw in it.
  ValidateDirtyState(state);
  // The short circuit keeps EndExtensionShader from running without an open definition. That case
  // and a failed end record the same error.
  if (!state.programs().extensionShaders->isDefining(Stage) || !program::EndExtensionShader(state.programs(), Stage))
    RecordGLError(state, GL_INVALID_OPERATION);
}

}  // namespace

void InstallExtensionShaderEntries(context::EntryTemplates& templates) {
  using enum context::Slot;
  AddCommand<GenFragmentShadersVEK, GenShadersCore<Fragment>>(templates);
  AddCommand<BindFragmentShaderVEK, BindShaderCore<Fragment>>(templates);
  AddCommand<DeleteFragmentShaderVEK, DeleteShaderCore<Fragment>>(templates);
  AddCommand<BeginFragmentShaderVEK, BeginShaderCore<Fragment>>(templates);
  AddCommand<EndFragmentShaderVEK, EndShaderCore<Fragment>>(templates);

  AddCommand<GenVertexShadersEXT, GenShadersCore<Vertex>>(templates);
  AddCommand<BindVertexShaderEXT, BindShaderCore<Vertex>>(templates);
  AddCommand<DeleteVertexShaderEXT, DeleteShaderCore<Vertex>>(templates);
  AddCommand<BeginVertexShaderEXT, BeginShaderCore<Vertex>>(templates);
  // It replaces code that pending draws may need.
  AddCommand<EndVertexShaderEXT, EndShaderCore<Vertex>, FlushingFrame>(templates);
}

}  // namespace vek::gl
