#pragma once

#include <optional>

#include "program/assembly/ext_definition.h"
#include "program/assembly/vek_definition.h"
#include "program/program_state.h"

namespace vek::program {

// The shader objects of GL_VEK_fragment_shader and GL_EXT_vertex_shader. A shader is recorded in the context, and
// replaces the code of the bound object when its definition ends.

struct ExtensionShaderState {
  bool isDefining(ProgramStage stage) const {
    return stage == ProgramStage::Fragment ? openFragmentShader.has_value() : openVertexShader.has_value();
  }

  std::optional<fragment_shader::Definition> openFragmentShader;
  std::optional<vertex_shader::Definition> openVertexShader;
  vertex_shader::SymbolTable symbols;
};

constexpr context::ObjectKind ExtensionShaderKind(ProgramStage stage) {
  return stage == ProgramStage::Fragment ? context::ObjectKind::VekFragmentShader
                                         : context::ObjectKind::ExtVertexShader;
}

/// The shader of name 0. Needs a `NamespaceSection`.
context::ObjectRef<ProgramObject> CreateDefaultExtensionShader(const context::ContextLinks& context,
                                                               ProgramStage stage);

/// Creates the shader at its first bind.
void BindExtensionShader(ProgramStateRecord& programs, ProgramStage stage, uint32_t name);

/// Closes the stage's open definition. When it makes no valid program, the result is false and the shader cannot draw.
bool EndExtensionShader(ProgramStateRecord& programs, ProgramStage stage);

}  // namespace vek::program
