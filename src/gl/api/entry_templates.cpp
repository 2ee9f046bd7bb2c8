// The one list of the modules that bring GL commands.

#include "gl/api/entry_templates.h"
#include "context/context_root.h"
#include "context/thread_binding.h"
#include "gl/api/assembly_entries.h"
#include "gl/api/glsl_entries.h"
#include "gl/api/state_entries.h"
#include "gl/api/texturing_entries.h"
#include "gl/buffer/buffer_commands.h"
#include "gl/dlist/list_state.h"
#include "gl/framebuffer/framebuffer_commands.h"
#include "gl/immediate/immediate_entries.h"
#include "gl/state/gl_error.h"
#include "gl/surface_calls.h"
#include "gl/vertex/arrays/vertex_entries.h"

namespace vek::gl {

using context::EntryTemplates;

namespace {

template <class Signature>
struct Refusal;

/// A command that no module brings records GL_INVALID_OPERATION.
template <class R, class... A>
struct Refusal<R(A...)> {
  // Has the command's own signature and gets no context, so it takes the one bound to the thread
  // and needs one to be bound. `R()` yields zero for value types and is also valid for void.
  static R call(A...) {
    RecordGLError(*context::tBinding.root, GL_INVALID_OPERATION);
    return R();
  }
};

// Drops the slot, since a refusal depends on the signature alone.
template <context::Slot, class Signature>
using UninstalledHandler = Refusal<Signature>;

EntryTemplates BuildTemplates() {
  // The refusals have to be in place before the modules run, because each module installs its
  // commands over them.
  EntryTemplates templates(context::MakeEntries<UninstalledHandler>());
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
  // Initialized once, even if several threads arrive together; later calls return the same object.
  static const EntryTemplates templates = BuildTemplates();
  return templates;
}

}  // namespace vek::gl
