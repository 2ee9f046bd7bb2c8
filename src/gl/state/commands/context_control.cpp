#include "gl/state/commands/context_control.h"

#include <utility>

#include "context/context_root.h"
#include "device/device_properties.h"
#include "device/hw_context.h"
#include "device/memory/shared_heap.h"
#include "gl/app_hook_object.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/meta/multi_gpu.h"
#include "gl/state/state_record.h"
#include "gl/surface_calls.h"
#include "gl/texture/texture_object.h"

namespace vek::gl {

GLenum GetErrorCore(GLStateRecord& state) { return std::exchange(state.pendingError, GL_NO_ERROR); }

namespace {

/// What a flush or a finish hands on to other contexts: images drawn and let go on one linked GPU reach the others too,
/// since a context that begins to share later, while this one is current on its own thread, may draw them there.
void ShareWithOtherContexts(GLStateRecord& state) {
  NoteContentsSent(state);
  Framebuffers(state.links).shareWithOtherContexts();
  ShareOwedImages(state.links);
}

}  // namespace

void NoteContentsSent(GLStateRecord& state) { state.flushedContents = LatestContentStamp(); }

void FlushCore(GLStateRecord& state) {
  if (const AppHookContext* hooks = state.links.hooks; hooks && hooks->object) hooks->object->onFlush();
  ShareWithOtherContexts(state);
  UpdateFrontBufferMode(state.links.root->drawSurface);
}

void FinishCore(GLStateRecord& state) {
  ShareWithOtherContexts(state);
  UpdateFrontBufferMode(state.links.root->drawSurface);
  device::HwContext& hw = *state.links.hw;
  hw.finish();
  // The GPU is done with what this context deleted: its memory goes now, rather than at the next allocation or the
  // next submission.
  hw.device().sharedHeap().freeDeferredStorage(hw);
  hw.kernelContext().releaseWhileIdle();
}

void GetCapabilityvQELCore(GLStateRecord& state, GLenum pname, GLint* params) {
  constexpr GLenum kLastResolveCapability = 3, kLongProgramsCapability = 4;
  if (!params) return;
  if (pname <= kLastResolveCapability)
    *params = static_cast<GLint>(device::QueryDeviceProperty(*state.links.hw, device::DeviceProperty::ShaderResolve));
  if (pname == kLongProgramsCapability) *params = state.limits.deviceClass >= DeviceClass::ShortPrograms;
}

}  // namespace vek::gl
