#pragma once

#include "context/fwd.h"

namespace vek::gl {

void InstallArbProgramEntries(context::EntryTemplates& templates);
/// The commands of GL_VEK_fragment_shader and GL_EXT_vertex_shader that name, bind, begin and end shaders.
void InstallExtensionShaderEntries(context::EntryTemplates& templates);
void InstallFragmentShaderOpEntries(context::EntryTemplates& templates);
void InstallVertexShaderOpEntries(context::EntryTemplates& templates);

inline void InstallAssemblyEntries(context::EntryTemplates& templates) {
  InstallArbProgramEntries(templates);
  InstallExtensionShaderEntries(templates);
  InstallFragmentShaderOpEntries(templates);
  InstallVertexShaderOpEntries(templates);
}

}  // namespace vek::gl
