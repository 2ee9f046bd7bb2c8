/*
 * Binds the render mode, selection and feedback commands to their cores, each with the frame it
 * has to run in.
 */
#include "gl/api/entry_frame.h"
#include "gl/api/state_entries.h"
#include "gl/state/commands/render_mode.h"

namespace vek::gl {

using context::Slot;

void InstallRenderModeEntries(context::EntryTemplates& templates) {
  AddCommand<Slot::RenderMode, RenderModeCore, context::NoFrame>(templates);
  AddCommand<Slot::SelectBuffer, SelectBufferCore, FlushingFrame>(templates);
  // A name applies to the primitives drawn after it, so draws still pending must go out under the
  // old name stack.
  AddCommand<Slot::InitNames, InitNamesCore, FlushingFrame>(templates);
  AddCommand<Slot::PushName, PushNameCore, FlushingFrame>(templates);
  AddCommand<Slot::LoadName, LoadNameCore, FlushingFrame>(templates);
  AddCommand<Slot::PopName, PopNameCore, FlushingFrame>(templates);
  AddCommand<Slot::FeedbackBuffer, FeedbackBufferCore>(templates);
  AddCommand<Slot::PassThrough, PassThroughCore>(templates);
}

}  // namespace vek::gl
