#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "hw/command_buffer.h"
#include "hw/entries/layer_entry.h"
#include "hw/entries/render_state_entries.h"
#include "hw/surface_description.h"

namespace vek::hw {

/// What a piece of GPU memory must be like.
struct MemoryNeed {
  uint64_t size = 0;
  uint32_t alignment = 1;
};

/// The flags of `emitCacheFlushSync`.
namespace sync_flags {
inline constexpr uint32_t kColorTargets = 0x3;
inline constexpr uint32_t kDepthTargets = 0xC;
inline constexpr uint32_t kTextures = 0x10;
inline constexpr uint32_t kCopyEngine = 0x60;
inline constexpr uint32_t kDisplayBlank = 0x80;
inline constexpr uint32_t kWaitIdle = 0x100;
inline constexpr uint32_t kCopyCheck = 0x400;  ///< Takes effect only after a copy.
inline constexpr uint32_t kShaderCode = 0x800;
inline constexpr uint32_t kVertices = 0x1000;
inline constexpr uint32_t kShaderExports = 0x2000;
inline constexpr uint32_t kDepthChange = 0x4000;
inline constexpr uint32_t kDmaWaitsFor3d = 0x8000;
inline constexpr uint32_t kFlipPending = 0x10000;
inline constexpr uint32_t k3dWaitsForDma = 0x20000;
inline constexpr uint32_t kForceCopyCheck = 0x40000;

/// Makes everything drawn so far visible to textures and copies (0x11F).
inline constexpr uint32_t kAfterRendering = kColorTargets | kDepthTargets | kTextures | kWaitIdle;
/// Makes everything copied so far visible to draws (0x560).
inline constexpr uint32_t kAfterCopies = kCopyEngine | kWaitIdle | kCopyCheck;
}  // namespace sync_flags

/// The flags of `patchCommandStream`.
namespace patch_flags {
inline constexpr uint32_t kRelocate = 0x1;
inline constexpr uint32_t kWindowState = 0x2;
inline constexpr uint32_t kDropDraws = 0x4;
inline constexpr uint32_t kSelectGpuBlocks = 0x8;
inline constexpr uint32_t kLinkedOutput = 0x10;
inline constexpr uint32_t kDmaStream = 0x20;
}  // namespace patch_flags

/// What the device knows when a finished stream has to be patched.
class StreamPatchClient {
 public:
  /// Where the memory that lay at a nonzero `address` is now; nothing when it is not tracked.
  virtual std::optional<uint64_t> rebaseAddress(uint64_t address) = 0;
  /// Brings `displayBox` up to date with the window.
  virtual void adjustScissor(ScissorRecord& record) = 0;
  virtual void adjustViewport(ViewportRecord& record) = 0;
  virtual uint32_t gpuIndex() = 0;

 protected:
  ~StreamPatchClient() = default;
};

/// The register shadow: GPU memory into which the command processor copies what it is sent.
struct CoreEntries {
  ContextEntry<MemoryNeed> getShadowSize;
  ContextEntry<void, const SurfaceAddressRef&> setShadowBuffer;
  ContextEntry<void> emitContextControl;
  ContextEntry<bool> isShadowLoaded;
};

/// Running command buffers, and ordering the GPU's work. What needs no generation (space left,
/// usage, auto-flush) is on `CommandBuffer` itself.
struct SyncEntries {
  LayerEntry<void(CommandBuffer&, const CommandStorage&)> initCommandBuffer;
  /// Writes whatever ends a stream and reports what there is to submit.
  LayerEntry<CommandBufferUsage(CommandBuffer&)> closeCommandBuffer;
  /// Binds the buffer and writes the context's state into it. The reference is the sync block.
  ContextEntry<void, CommandBuffer&, FlushCallback, const SurfaceAddressRef&> attachCommandBuffer;
  /// Returns the offset that the sync block's reference must have at the next attach.
  ContextEntry<uint64_t> detachCommandBuffer;
  /// Once for each sync block, after the first attach.
  ContextEntry<void> initSyncBlock;
  ContextEntry<void, RangeCallback> armSubmitRange;
  ContextEntry<void> fireSubmitRange;
  ContextEntry<void, uint32_t /*dwords*/> reserveCommandSpace;
  ContextEntry<void, std::span<const uint32_t>> emitPredicatedDwords;
  ContextEntry<void, const SurfaceAddressRef&, uint32_t /*dwords*/> emitIndirectBufferCall;
  LayerEntry<void(std::span<uint32_t>)> fillCommandFiller;
  /// Whether the packets only send state or wait, and so run alike in a stream for any target: nothing that they do
  /// depends on where a window is, or is left out when it moves. A generation without it splits the stream at every
  /// change of target.
  LayerEntry<bool(std::span<const uint32_t>)> sendsOnlyState;
  ContextEntry<void, StreamPatchClient&, std::span<uint32_t>, uint32_t /*patch_flags*/> patchCommandStream;

  ContextEntry<void, uint32_t /*sync_flags*/> emitCacheFlushSync;
  /// Flips the displays of the mask to the surface, if one is given; mode 1 waits for the blank.
  ContextEntry<void, const SurfaceDescription*, uint32_t /*displays*/, uint32_t /*mode*/> emitDisplayAddressA;
  /// The same for the overlay plane.
  ContextEntry<void, const SurfaceDescription*, uint32_t /*displays*/, uint32_t /*mode*/> emitDisplayAddressB;
  /// Whether the display's address registers cannot reach the surface, so that a flip to it would show nothing.
  ContextEntry<bool, const SurfaceDescription&> displayCannotReach;
  /// The part of the screen that a wait for the blank has to keep clear of. Vorn only.
  ContextEntry<void, const HwRect&, uint32_t /*gpuMask*/> emitScanWindow;

  /// Returns the previous mask.
  ContextEntry<uint32_t, uint32_t /*gpuMask*/> setDeviceMask;
  ContextEntry<void, uint32_t /*gpuMask*/, const SurfaceAddressRef&> emitWaitForSignal;
  /// Writes 1 when the work before it is done; mode 1 writes 0, to rearm the place.
  ContextEntry<void, uint32_t /*gpuMask*/, const SurfaceAddressRef&, uint32_t /*mode*/> emitEndOfPipeSignal;
  ContextEntry<void, uint32_t /*gpuMask*/, uint32_t /*table*/> emitPerGpuRegisterPairs;
  ContextEntry<void, uint32_t> setMultiGpuAaMode;
  /// For a detach after very many state switches. Vorn only.
  ContextEntry<void> emitStateSwitchFlush;

  LayerEntry<void(CommandBuffer&, const CommandStorage&)> initDmaCommandBuffer;
  /// The counter is the device's, for the fences by which the 3D stream waits.
  ContextEntry<void, CommandBuffer&, FlushCallback, uint32_t* /*fenceCounter*/> attachDmaCommandBuffer;
  ContextEntry<void> detachDmaCommandBuffer;
  LayerEntry<void(CommandBuffer&, const SurfaceAddressRef&, uint32_t /*value*/)> emitDmaFence;
};

}  // namespace vek::hw
