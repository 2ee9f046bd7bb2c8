/*
 * Connects window-platform contexts and surfaces to the GL core. Handles are looked up on the
 * display, the checks run on the objects found, and only then is the thread state changed. Binding
 * has two steps: the thread state records what should be current, and its `bind` carries that out.
 * A context's reference count tells whether some thread has it current, so the checks here rely on
 * the display holding exactly one reference.
 */
#include "wp/context.h"

#include "context/dispatch/icd_handle.h"
#include "wp/lifecycle/lifecycle.h"
#include "wp/surface/surface_binding.h"
#include "wp/surface_object.h"
#include "wp/wp_display.h"
#include "wp/wp_thread_state.h"

namespace vek::wp {
namespace {

bool IsColorIndex(const WpConfig& config) { return config.colorType == WpConfig::kColorIndex; }

}  // namespace

// Works on the calling thread's binding, whatever was current there before, so a caller that may
// drop the last reference has to restore the binding afterwards, as `WpDeleteContext` does.
void ContextDeleter::operator()(context::ContextRoot* root) const {
  MakeCurrentCore(root, nullptr, nullptr, nullptr);
  DestroyContextCore(root);
}

Ref<WpContext> WpContext::Create(context::DeviceHandle& device, const WpConfig* config,
                                 std::unique_ptr<context::IcdContextHandle> icdHandle) {
  // Without a config the core gets a null visual and derives no visual state; the empty record
  // here is just a filler.
  const context::VisualRecord visual = config ? ConfigToVisual(*config) : context::VisualRecord{};
  // The root keeps the bare handle pointer, so the handle must outlive it. Ownership of both moves
  // into the `WpContext` only on success; on failure the handle is freed on return.
  OwnedContextRoot root(InitContextCore(device, icdHandle.get(), config ? &visual : nullptr));
  return root ? new WpContext(config, std::move(icdHandle), std::move(root)) : nullptr;
}

WpContext::WpContext(const WpConfig* config, std::unique_ptr<context::IcdContextHandle> icdHandle,
                     OwnedContextRoot root)
    : config_(config), icdHandle_(std::move(icdHandle)), root_(std::move(root)) {}

// Members go in reverse order of declaration, so `root_` is destroyed while the ICD handle that it
// points to still exists. Keep `icdHandle_` declared before `root_`.
WpContext::~WpContext() = default;

bool WpMakeCurrent(WpDisplay& display, WpHandle drawHandle, WpHandle readHandle, WpHandle contextHandle) {
  if (!drawHandle || !readHandle) return WpFail(WpError::BadMatch);
  WpThreadState& thread = GetWpThreadState();
  WpContext* context = display.findContext(contextHandle);
  WpSurfaceObject* draw = display.findSurface(drawHandle);
  WpSurfaceObject* read = display.findSurface(readHandle);
  if (!context || !draw || !read) return false;
  // A context that is current on this thread also has two references, hence the second test:
  // binding it again here, perhaps with other surfaces, is allowed.
  if (context->isCurrentSomewhere() && thread.context != context) return WpFail(WpError::BadAccess);
  // The draw surface must have the very same config object as the context, so equal attributes are
  // not enough. The read surface need only agree on being color index or not.
  if (&draw->config() != context->config() || IsColorIndex(read->config()) != IsColorIndex(draw->config()))
    return WpFail(WpError::BadConfig);

  thread.setCurrent(&display, context, draw, read);
  if (thread.bind()) return true;
  // Asked before the release, because that makes the thread let go of both surfaces.
  const bool outOfMemory = SurfaceLacksBuffers(draw->surface()) || SurfaceLacksBuffers(read->surface());
  WpReleaseCurrent(display);
  return outOfMemory ? WpFail(WpError::BadAlloc) : false;
}

bool WpReleaseCurrent(WpDisplay& display) {
  WpThreadState& thread = GetWpThreadState();
  thread.setIdle(display);
  return thread.bind();
}

bool WpCheckMakeContextCurrent(WpDisplay& display, WpHandle drawHandle, WpHandle readHandle, WpHandle contextHandle) {
  WpThreadState& thread = GetWpThreadState();
  WpContext* context = display.findContext(contextHandle);
  WpSurfaceObject* draw = display.findSurface(drawHandle);
  WpSurfaceObject* read = display.findSurface(readHandle);
  if (!context || !draw || !read || thread.context != context) return false;
  if (!context->config()->hasSameFormats(draw->config()) || !context->config()->hasSameFormats(read->config()))
    return false;
  // Up to here the thread state is untouched, so on false the caller can still take the full way
  // through `WpMakeCurrent`.
  if (!MakePbufferCurrent(draw->surface(), read->surface())) return false;

  // A surface that was destroyed while current goes now, and takes the thread's binding with it.
  const bool lastHold = !display.findSurface(thread.draw->handle()) || !display.findSurface(thread.read->handle());
  // Replaces the thread's old surfaces, which is why `lastHold` is worked out first. If neither
  // was deleted, the full `bind` is skipped.
  thread.setCurrent(&display, context, draw, read);
  return !lastHold || thread.bind();
}

bool WpDeleteContext(WpDisplay& display, WpHandle context) {
  if (!display.removeContext(context)) return false;
  // Removal may have dropped the last reference and run `ContextDeleter`, which leaves this thread
  // with no GL context even if another one was current.
  display.restoreThreadBinding();
  return true;
}

bool WpShareLists(WpDisplay& display, WpHandle sourceHandle, WpHandle joiningHandle) {
  WpContext* source = display.findContext(sourceHandle);
  WpContext* joining = display.findContext(joiningHandle);
  if (!source || !joining) return false;
  // A source that is current on the calling thread does not count as busy.
  const bool sourceBusyElsewhere = source->isCurrentSomewhere() && GetWpThreadState().context != source;
  // The core takes the joining context first, the reverse of this function's parameters.
  return ShareListsCore(joining->root(), source->root(), sourceBusyElsewhere) || WpFail(WpError::BadParameter);
}

bool WpCopyContext(WpDisplay& display, WpHandle sourceHandle, WpHandle destinationHandle, uint32_t attributeMask) {
  WpContext* source = display.findContext(sourceHandle);
  WpContext* destination = display.findContext(destinationHandle);
  if (!source || !destination) return false;
  // Being current on the calling thread is refused too; the source has no such limit.
  if (destination->isCurrentSomewhere()) return WpFail(WpError::BadAccess);
  return CopyContextCore(source->root(), attributeMask, destination->root()) || WpFail(WpError::BadParameter);
}

}  // namespace vek::wp
