#pragma once

#include "context/fwd.h"
#include "vek/gl.h"

// The life of a GL context, as the window platform drives it. Every caller holds the entry lock.

namespace vek::wp {

/// Makes a context that is not current; the calling thread's binding is left as it was. The driver's own contexts have
/// no handle, and may have no visual. Null on failure.
context::ContextRoot* InitContextCore(context::DeviceHandle& device, context::IcdContextHandle* handle,
                                      const context::VisualRecord* visual);

/// If the context is the calling thread's, the thread is left with none.
void DestroyContextCore(context::ContextRoot* root);

/// Binds the context to the calling thread; a null `root` only releases the current one. Without a draw surface every
/// GL command is accepted and ignored. After a failure the caller must bind something else.
bool MakeCurrentCore(context::ContextRoot* root, context::IcdContextHandle* handle, wpSurface* draw, wpSurface* read);

/// Makes `joining` see the objects of `source`, for good. Fails when it has used names of its own.
/// `sourceBusyElsewhere` says that another thread holds `source` current.
bool ShareListsCore(context::ContextRoot& joining, context::ContextRoot& source, bool sourceBusyElsewhere = false);

/// Saves the attribute groups of `mask`, which `destination` takes on at its next bind. Fails when the source has never
/// had a draw surface.
bool CopyContextCore(context::ContextRoot& source, GLbitfield mask, context::ContextRoot& destination);

}  // namespace vek::wp
