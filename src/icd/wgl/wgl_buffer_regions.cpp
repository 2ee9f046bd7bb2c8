#include "context/context_root.h"
#include "gl/flush.h"
#include "icd/icd.h"
#include "icd/wgl/wgl_extensions.h"
#include "wp/context.h"
#include "wp/surface/buffer_region.h"
#include "wp/surface_object.h"
#include "wp/wp_display.h"
#include "wp/wp_thread_state.h"

namespace vek::icd {

using context::ContextRoot;

namespace {

/// A region is an object of the calling thread's context, which must be one of the application's on the same display.
ContextRoot* ContextFor(const Drawable& drawable) {
  const wp::WpThreadState& thread = wp::GetWpThreadState();
  return thread.draw && thread.display == drawable.display ? &thread.context->root() : nullptr;
}

/// Runs `operation` (context, surface, name) once all that was drawn so far is on its way.
template <class Operation>
BOOL WithRegion(HANDLE handle, Operation operation) {
  return WithIcd([&](IcdGlobalRecord& icd) {
    const auto found = icd.drawables.regions.find(reinterpret_cast<uintptr_t>(handle));
    if (found == icd.drawables.regions.end()) return false;
    const BufferRegionRecord& region = found->second;
    const wp::WpSurfaceObject* object = region.drawable.object();
    ContextRoot* root = ContextFor(region.drawable);
    if (!object || !root || root->names != region.names) return false;
    gl::FlushPendingWork(*root->driver);
    return operation(*root, object->surface(), region.name);
  });
}

}  // namespace

HANDLE wglCreateBufferRegionARB(HDC dc, int layerPlane, UINT type) {
  return reinterpret_cast<HANDLE>(WithIcd([&](IcdGlobalRecord& icd) -> uintptr_t {
    if (type == 0 || !platform::WindowFromDc(dc)) return 0;
    const Drawable drawable = icd.drawables.findOrCreate(icd, dc, layerPlane);
    ContextRoot* root = drawable ? ContextFor(drawable) : nullptr;
    const uint32_t name = root ? wp::NewBufferRegion(*root, drawable.object()->surface(), type) : 0;
    if (name == 0) return 0;
    icd.drawables.regions[++icd.drawables.lastRegion] = {drawable, name, root->names};
    return icd.drawables.lastRegion;
  }));
}

void wglDeleteBufferRegionARB(HANDLE region) {
  WithIcd([&](IcdGlobalRecord& icd) {
    const auto entry = icd.drawables.regions.extract(reinterpret_cast<uintptr_t>(region));
    ContextRoot* root = entry ? ContextFor(entry.mapped().drawable) : nullptr;
    // Under a context that cannot reach it, the region goes with its own contexts' names.
    if (root && root->names == entry.mapped().names) wp::DeleteBufferRegion(*root, entry.mapped().name);
  });
}

BOOL wglSaveBufferRegionARB(HANDLE region, int x, int y, int width, int height) {
  return WithRegion(region, [&](ContextRoot& root, wp::wpSurface& surface, uint32_t name) {
    return wp::ReadBufferRegion(root, surface, name, {x, y, width, height});
  });
}

BOOL wglRestoreBufferRegionARB(HANDLE region, int x, int y, int width, int height, int sourceX, int sourceY) {
  return WithRegion(region, [&](ContextRoot& root, wp::wpSurface& surface, uint32_t name) {
    return wp::DrawBufferRegion(root, surface, name, {sourceX, sourceY, width, height}, x, y);
  });
}

}  // namespace vek::icd
