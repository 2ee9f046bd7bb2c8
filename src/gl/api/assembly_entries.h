#pragma once

#include "context/fwd.h"

namespace vek {

void InstallArbProgramEntries(EntryTemplates& templates);
/// The commands of GL_VEK_fragment_shader and GL_EXT_vertex_shader that name, bind, begin and end shaders.
void InstallExtensionShaderEntries(EntryTemplates& templates);
void InstallFragmentShaderOpEntries(EntryTemplates& templates);
void InstallVertexShaderOpEntries(EntryTemplates& templates);

inline void InstallAssemblyEntries(EntryTemplates& templates) {
  InstallArbProgramEntries(templates);
  InstallExtensionShaderEntries(templates);
  InstallFragmentShaderOpEntries(templates);
  InstallVertexShaderOpEntries(templates);
}

}  // namespace vek
