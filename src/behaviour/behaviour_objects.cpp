/*
 * Holds the state behind several application behaviours and acts when the window's buffers are
 * created. One object lowers the depth format and owns the blocks for staged element draws; the
 * other only passes the window on to the large-surface test. The parameter cache stands apart from
 * both and just reports whether a vector changed.
 */
#include "behaviour/behaviour_objects.h"

#include <bit>

#include "device/hw_context.h"
#include "device/memory/gpu_heap.h"

namespace vek::behaviour {

using context::WindowRect;

namespace {

using Words = std::array<uint32_t, 4>;

}  // namespace

void OcclusionHookObject::onBuffersCreated(const context::WindowRect&, SurfaceFormat& depthFormat, int) {
  // The format is changed through the caller's reference, and the 16-bit one has no stencil.
  if (depthSurfacesFail && depthFormat == SurfaceFormat::Depth24Stencil8) depthFormat = SurfaceFormat::Depth16;
}

OcclusionHookObject::OcclusionHookObject(const context::ContextLinks& context) : context_(context) {}

OcclusionHookObject::~OcclusionHookObject() {
  // Before the heap, which their blocks may outlive until the GPU is done with them.
  vertexBlock.destroy();
  indexBlock.destroy();
}

bool OcclusionHookObject::createResources() {
  // The first draw grows them to its size.
  constexpr uint32_t kFirstBlock = 4;
  device::HwContext& hw = *context_.hw;
  heap_ = std::make_unique<device::GpuHeap>(hw.device(), device::GpuHeapOptions{.persistentMap = true});
  // The index block is not tried when the vertex block fails.
  return vertexBlock.create(hw, *heap_, kFirstBlock) && indexBlock.create(hw, *heap_, kFirstBlock);
}

void LargeSurfaceHookObject::onBuffersCreated(const context::WindowRect& screen, SurfaceFormat& depthFormat,
                                              int samples) {
  UpdateLargeSurfaceFlag(context_, screen, depthFormat, samples);
}

void UpdateLargeSurfaceFlag(const context::ContextLinks& context, const context::WindowRect& screen,
                            SurfaceFormat depthFormat, int samples) {
  constexpr uint32_t kLargeTextures = 4096;
  constexpr int64_t kLargeArea = 0xC0000;
  device::HwContext& hw = *context.hw;
  const hw::TextureCaps& textures = hw.caps().texture;
  // Assigned outright, so a window that no longer qualifies clears the flag. 0xC0000 is 786432:
  // 1024 by 768 just reaches it, 1024 by 767 does not.
  hw.largeSurfaces = textures.maxWidth >= kLargeTextures && textures.maxHeight >= kLargeTextures && samples == 1 &&
                     int64_t{screen.width} * screen.height >= kLargeArea &&
                     depthFormat == SurfaceFormat::Depth24Stencil8;
}

bool ParameterCache::update(uint32_t index, const std::array<float, 4>& vector) {
  // Index 255 is the last one cached; 256 counts as changed at each call.
  if (index >= kSize) return true;
  // Word for word, as the program would see them.
  if (std::bit_cast<Words>(vectors_[index]) == std::bit_cast<Words>(vector)) return false;
  // A change from 0.0 to -0.0 gets here, a repeated NaN of the same bits does not.
  vectors_[index] = vector;
  return true;
}

}  // namespace vek::behaviour
