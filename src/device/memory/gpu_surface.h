#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <span>

#include "device/resource/resource_ops.h"

namespace vek::device {

class SharedHeapHandle;

/// Where a surface's storage was found.
enum class MemoryPool : uint32_t { System, Video, HiddenVideo, Client, Placeholder };
inline constexpr size_t kMemoryPoolCount = 5;

/// The pools that may be tried for a surface or a buffer. The first five are one pool each.
enum class UsageClass : uint32_t {
  System,
  Video,
  HiddenVideo,
  Client,
  Placeholder,
  Anywhere,         ///< Hidden video, then any video, then system memory.
  VideoThenSystem,  ///< Video, then system memory.
  AnyVideo,         ///< Hidden video, then any video memory.
};

/// In the order in which they are tried.
std::span<const MemoryPool> PoolsOf(UsageClass usage);

struct GpuSurfaceDesc {
  SurfaceFormat format = SurfaceFormat::Rgba8;
  uint32_t width = 1;
  uint32_t height = 1;
  uint32_t depth = 1;
  ResourceKind kind = ResourceKind::Texture1D;
  UsageClass usage = UsageClass::System;
  TileMode tileMode = TileMode::Linear;
  Orientation orientation = Orientation::BottomUp;
  bool mipmapped = false;
  uint32_t samples = 0;  ///< 0 stands for 1.
  std::byte* clientMemory = nullptr;
  bool forceFloat = false;
  uint32_t numberFormat = 0;

  SurfaceExtent extent() const { return {width, height, depth}; }
  HwResourceDesc resourceDesc(MemoryPool pool) const;
  bool operator==(const GpuSurfaceDesc&) const = default;
};

/// A mask of GPUs that contexts on several threads may read and write at once, as two contexts on one window do with
/// its surfaces: each read and each write is of the whole word. Reads and writes as a plain `uint32_t` does.
class SharedGpuMask {
 public:
  explicit SharedGpuMask(uint32_t mask) : mask_(mask) {}
  SharedGpuMask(const SharedGpuMask& other) : mask_(uint32_t(other)) {}
  SharedGpuMask& operator=(uint32_t mask) {
    mask_.store(mask, std::memory_order_relaxed);
    return *this;
  }
  SharedGpuMask& operator=(const SharedGpuMask& other) { return *this = uint32_t(other); }
  operator uint32_t() const { return mask_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> mask_;
};

/// A resource together with the size, levels and pool that it was asked for. Its storage goes with the last reference,
/// even if a sampler or a framebuffer still names the resource; a view keeps the surface that it shows alive.
class GpuSurface : public RefCounted {
 public:
  GpuSurface() = default;

  /// Tries the pools of the usage class once each. `like` is the target for which a companion is made.
  bool allocateStorage(HwContext& context, const GpuSurfaceDesc& desc, const GpuSurface* like = nullptr);

  Ref<HwResource> resource;  ///< Null until there is storage.
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;
  uint32_t levelCount = 0;
  uint32_t baseLevel = 0;
  uint32_t slice = 0;
  Ref<GpuSurface> root;  ///< The surface in whose storage this one lies; null when that is its own.
  MemoryPool poolIndex = MemoryPool::System;
  SurfaceFormat format{};
  SharedGpuMask validGpuMask{1};  ///< The GPUs whose copy holds the current contents.

 protected:
  ~GpuSurface() override;

 private:
  bool ownsStorage_ = false;
};

/// Null stands for no surface, and for failure.
using GpuSurfaceRef = Ref<GpuSurface>;

/// Owns a surface that it can give up when memory is short.
class SurfaceEvictor {
 public:
  /// Saves the contents, drops the surface, and returns the bytes freed; 0 when it cannot be spared now.
  virtual uint64_t evict(HwContext& context) = 0;

 protected:
  ~SurfaceEvictor() = default;
};

/// A surface that, if it has an evictor, waits its turn in the device's least-recently-used list.
class EvictableGpuSurface final : public GpuSurface {
 public:
  explicit EvictableGpuSurface(float priority) : priority(priority) {}

  /// Moves it to the end of the list, to be evicted last.
  void markUsed();
  /// Takes it off the list. An evictor that goes while others still hold the surface must call this.
  void forgetEvictor();

  float priority;  ///< Only a request of at least this priority evicts it.

 private:
  friend class SharedHeapHandle;
  ~EvictableGpuSurface() override { forgetEvictor(); }

  SurfaceEvictor* evictor_ = nullptr;
  SharedHeapHandle* lists_ = nullptr;
  std::list<EvictableGpuSurface*>::iterator place_;
  uint64_t lastAsked_ = 0;  ///< The round of evictions in which its evictor was last called.
};

/// One attempt for each pool.
GpuSurfaceRef CreateGpuSurface(HwContext& context, const GpuSurfaceDesc& desc);

/// If the first attempt fails: flushes, settles for any video memory, and evicts for as long as that frees anything.
Ref<EvictableGpuSurface> AllocGpuSurfaceWithRetry(HwContext& context, const GpuSurfaceDesc& desc,
                                                  SurfaceEvictor* evictor = nullptr, float priority = 0);

/// If the first attempt fails: waits for the GPU and evicts. The surface itself is never evicted.
GpuSurfaceRef AllocGpuSurfaceEvicting(HwContext& context, const GpuSurfaceDesc& desc, float priority = 1,
                                      const GpuSurface* like = nullptr);

/// A surface as `desc` describes it, whatever its usage class, in the storage of `parent` from `offset` on. The
/// caller keeps that storage alive.
GpuSurfaceRef CreateGpuSurfaceLike(HwContext& context, HwResource& parent, uint64_t offset, const GpuSurfaceDesc& desc);

GpuSurfaceRef CreateGpuSurfaceView(HwContext& context, GpuSurface& source, ViewMode mode, uint32_t argument = 0);

/// Whether the depth unit reaches across the surface's rows: one laid out wider than its pitch field holds, as a
/// texture may be, cannot be drawn into as a depth buffer.
bool FitsTheDepthUnit(const HwContext& context, const GpuSurface& surface);

}  // namespace vek::device
