// The one list of the modules that bring GL commands.

#include "gl/api/entry_templates.h"
#include "gl/api/assembly_entries.h"
#include "gl/api/glsl_entries.h"
#include "gl/api/state_entries.h"
#include "gl/api/texture_entries.h"
#include "gl/buffer/buffer_commands.h"
#include "gl/dlist/list_state.h"
#include "gl/framebuffer/framebuffer_commands.h"
#include "gl/immediate/immediate_entries.h"
#include "gl/surface_calls.h"
#include "gl/vertex/arrays/vertex_entries.h"

namespace vek {
namespace {

EntryTemplates BuildTemplates() {
  EntryTemplates templates;
  InstallStateEntries(templates);

  InstallFramebufferEntries(templates);
  InstallBufferEntries(templates);

  InstallTextureEntries(templates);
  InstallSurfaceEntries(templates);

  InstallVertexEntries(templates);

  InstallImmediateEntries(templates);

  InstallAssemblyEntries(templates);
  InstallGlslObjectEntries(templates);
  InstallGlslQueryEntries(templates);
  InstallUniformEntries(templates);

  InstallListEntries(templates);
  return templates;
}

}  // namespace

const EntryTemplates& ImmediateTemplates() {
  static const EntryTemplates templates = BuildTemplates();
  return templates;
}

}  // namespace vek
