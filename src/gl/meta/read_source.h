#pragma once

#include <mutex>
#include <optional>

#include "context/names/object_lock.h"
#include "gl/meta/meta_draw.h"

// What can be sampled in place of a target. The regions are good until the next call, and empty when memory is short.
// All of this needs a `NamespaceSection`.

namespace vek::gl {

/// Holds the frame lock of the window that the context reads from, after the context's objects, as every thread takes
/// the two. A read brings the window's buffer to the GPUs that read now and marks them as holding it, and so does the
/// copy out of it; a present on another thread marks which GPUs hold the frame that it shows. Held from the read's
/// preparation to its last copy, the two go one after the other. The draw surface's lock, which the copies' draws may
/// take, is taken together with it, so that two threads that each read the other's window never wait for each other.
/// Holds nothing where the context reads no window.
class [[nodiscard]] WindowReadSection {
 public:
  explicit WindowReadSection(const context::ContextLinks& context);

 private:
  std::optional<context::NamespaceSection> objects_;
  std::unique_lock<std::recursive_mutex> read_, draw_;
};

/// A rectangle of the read buffer, which must exist: in the buffer itself, or resolved to one sample. Copies out of it
/// go inside the caller's `WindowReadSection`.
SurfaceRegion PrepareReadSurface(const context::ContextLinks& context, const hw::HwRect& rect);

/// A rectangle of a depth target of the read framebuffer, with one sample and in the layout of textures.
SurfaceRegion PrepareDepthSource(const context::ContextLinks& context, const TargetSurfaces& depth,
                                 const hw::HwRect& rect);

}  // namespace vek::gl
