/*
 * Hooks the software renderer's draw and pixel calls into a context, and sets up what each of its
 * operations needs. An operation first has the programs made ready, then waits for the GPU if it
 * renders, and builds its fragment stage only when asked.
 */
#include "swrast/sw_operation.h"

#include "context/context_links.h"
#include "context/state/punt_state.h"
#include "device/hw_context.h"
#include "gl/state/draw_state_commit.h"
#include "gl/state/punt/software_renderer.h"
#include "gl/state/state_record.h"
#include "swrast/pixel_fallback.h"
#include "swrast/raster/sw_vertex.h"
#include "swrast/sw_draw.h"
#include "swrast/sw_path.h"
#include "swrast/sw_raster_pos.h"

namespace vek::swrast {

SwPathRecord::SwPathRecord(const context::ContextLinks& contextLinks)
    : links(contextLinks),
      programs{std::make_unique<PreparedProgram>(), std::make_unique<PreparedProgram>()},
      surfaceSetups(std::make_unique<KeptSurfaceSetups>()) {}
// Defined here because the header only declares the types that the unique pointers own, and
// deleting them needs their full definitions.
SwPathRecord::~SwPathRecord() = default;

void SwPathRecord::create() {
  // Static, since the context keeps a pointer to the table after this call returns.
  static constexpr gl::SoftwareRenderer kRenderer = {
      .drawArrays = SwDrawArrays,
      .drawElements = SwDrawElements,
      .drawPixels = SwDrawPixels,
      .copyPixels = SwCopyPixels,
      .bitmap = SwBitmap,
      .shadeRasterPos = SwTransformRasterPos,
  };
  links.punt->software = &kRenderer;
}

SwOperation::SwOperation(const context::ContextLinks& context) : context_(context), section_(*context.names) {
  gl::DrawStateCommit(context).programsForSoftwareDraw();
  // Selection and feedback neither read nor write the framebuffer; what else they read waits by itself.
  if (context.state->renderMode.mode == GL_RENDER) context.hw->finish();
}

FragmentStage& SwOperation::fragments() {
  // Without this test a second call would build the stage again and leave earlier references
  // dangling.
  if (!fragments_) fragments_.emplace(context_, *context_.swPath->programs.fragment);
  return *fragments_;
}

}  // namespace vek::swrast
