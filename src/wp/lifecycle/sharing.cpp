#include "context/context_root.h"
#include "context/names/object_namespace.h"
#include "context/thread_binding.h"
#include "device/hw_context.h"
#include "gl/back_end_context.h"
#include "gl/buffer/buffer_back_end.h"
#include "gl/dlist/list_state.h"
#include "gl/driver_context.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/multi_gpu.h"
#include "gl/state/attrib/attrib_stacks.h"
#include "mt/drain.h"
#include "wp/lifecycle/lifecycle.h"

namespace vek::wp {

using context::ContextRoot;

namespace {

/// GL_CURRENT_BIT to GL_SCISSOR_BIT.
constexpr GLbitfield kCopiedGroups = 2 * GL_SCISSOR_BIT - 1;

}  // namespace

bool ShareListsCore(ContextRoot& joining, ContextRoot& source, bool sourceBusyElsewhere) {
  mt::DrainIfCurrentHere(joining);
  mt::DrainIfCurrentHere(source);
  context::NoteThreadUsingSharedObjects();
  const context::JoiningSection section(*joining.names, *source.names);
  if (joining.names->sharesWith(*source.names)) return true;
  // GPU memory belongs to one device.
  if (joining.device != source.device) return false;
  if (joining.names->hasNonInitialTables()) return false;
  joining.names->join(*source.names);
  joining.backEnd->buffers->shareHeaps(*source.backEnd->buffers);
  joining.driver->lists->shareHeap(*source.driver->lists);
  // Images that the source drew and let go while its objects were its own reach the other GPUs now, as those of shared
  // objects do at once: the joining context may draw on another GPU.
  // A source that no thread holds is taken up here for the copies, as its own thread would make them.
  if (&source == context::CurrentContextRoot()) {
    gl::ShareOwedImages(source);
  } else if (!sourceBusyElsewhere && source.madeCurrent && !gl::Meta(source).owedToOtherGpus.empty()) {
    const context::ScopedCurrentContext current(&source);
    gl::ShareOwedImages(source);
  }
  return true;
}

bool CopyContextCore(ContextRoot& source, GLbitfield mask, ContextRoot& destination) {
  mt::DrainIfCurrentHere(source);
  if (&source == context::CurrentContextRoot()) source.hw->flush();
  if (!(mask & kCopiedGroups)) return true;
  if (!source.madeCurrent) return false;
  const context::ScopedCurrentContext current(&source);
  gl::RestoreAttribGroupsForCopy(*source.state);
  gl::SaveAttribGroupsForCopy(*source.state, mask, *destination.driver);
  return true;
}

}  // namespace vek::wp
