#pragma once

#include <array>
#include <cstdint>

#include "behaviour/app_hooks.h"
#include "behaviour/program_texts.h"
#include "gl/vertex/stream/reused_block.h"

namespace vek::behaviour {

/// For a game whose depth buffers, as it asks for them, cannot be had beside its own temporary surfaces: it then gets
/// 16-bit depth. Also holds the blocks that its element draws stage their client arrays and indices in.
class OcclusionHookObject : public gl::AppHookObject {
 public:
  explicit OcclusionHookObject(const context::ContextLinks& context);
  ~OcclusionHookObject() override;

  void onBuffersCreated(const context::WindowRect& screen, SurfaceFormat& depthFormat, int samples) override;

  /// A heap of its own and a first small block for each; false when they cannot be had.
  bool createResources();
  bool hasResources() const { return vertexBlock.block() && indexBlock.block(); }

  /// Set when depth surfaces with stencil could not be had.
  bool depthSurfacesFail = false;
  /// The staged records of every client array lie interleaved in the one block, as the draw path stages them.
  gl::ReusedBlock vertexBlock;
  gl::ReusedBlock indexBlock;

 private:
  const context::ContextLinks& context_;
  std::unique_ptr<device::GpuHeap> heap_;
};

/// Large windows of a depth and stencil buffer, on a chip with large textures, take the HwContext's large-surface
/// handling.
void UpdateLargeSurfaceFlag(const context::ContextLinks& context, const context::WindowRect& screen,
                            SurfaceFormat depthFormat, int samples);

/// For an engine whose large windows need the HwContext's large-surface handling; it also has replacement programs.
class LargeSurfaceHookObject : public gl::AppHookObject {
 public:
  explicit LargeSurfaceHookObject(const context::ContextLinks& context) : context_(context) {}

  void onBuffersCreated(const context::WindowRect& screen, SurfaceFormat& depthFormat, int samples) override;

  RegisteredPairs pairs;

 private:
  const context::ContextLinks& context_;
};

/// The vertex-program environment vectors that a behaviour has last seen, to tell which calls change something.
class ParameterCache {
 public:
  static constexpr uint32_t kSize = 256;

  /// False when the vector equals the cached one; true when it differs (it is then cached) or lies beyond the cache.
  bool update(uint32_t index, const std::array<float, 4>& vector);

 private:
  std::array<std::array<float, 4>, kSize> vectors_{};
};

}  // namespace vek::behaviour
