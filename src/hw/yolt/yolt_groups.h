#pragma once

#include <span>

#include "hw/viewport_transform.h"
#include "hw/yolt/core/yolt_packet_writer.h"

/// The installers of the entry groups, and the few steps that one group takes on another's behalf.
namespace vek::yolt {

// core/
void InstallShadowEntries(hw::CoreEntries& entries);
void InstallSyncEntries(const Device& device, hw::SyncEntries& entries);
void InstallCacheFlushEntries(hw::SyncEntries& entries);
void InstallPatchEntries(hw::SyncEntries& entries);
void InstallDrawEntries(const Device& device, hw::DrawEntries& entries);

/// Brings the registers back at the start of a command buffer, from the shadow or from the state image.
void EmitStartOfBufferState(LayerContext& context);
void DisableShadowing(LayerContext& context);
void EmitCacheFlush(LayerContext& context, uint32_t flags, const FlushTraits& traits);
void EmitDmaFence(hw::CommandBuffer& buffer, const hw::SurfaceAddressRef& memory, uint32_t value);
void EmitWaitForMemory(PacketWriter& out, const hw::SurfaceAddressRef& memory, uint32_t function, uint32_t reference);
void EmitMemoryWrite(PacketWriter& out, const hw::SurfaceAddressRef& memory, uint32_t value);
/// Pushes a new value of a register through the pipeline with `count` draws of nothing.
void EmitRegisterAfterDummyPoints(PacketWriter& out, uint32_t reg, uint32_t count, uint32_t value);

/// The places in a context's sync block.
namespace sync_block {
inline constexpr uint32_t kBytes = 4096;
inline constexpr uint32_t kSlotBytes = 256;
inline constexpr uint32_t kMarker = 2048;  ///< All ones. The copy-check slots lie before it.
inline constexpr uint32_t kDmaWaitsFor3d = 2064;
inline constexpr uint32_t k3dWaitsForDma = 2304;
}  // namespace sync_block

// surface/
void InstallLayoutEntries(hw::SurfaceEntries& entries);
void InstallCompanionEntries(hw::SurfaceEntries& entries);
void InstallCopyEntries(const Device& device, hw::SurfaceEntries& entries);
void InstallDescriptorEntries(hw::TextureEntries& entries);
void InstallTextureUnitEntries(hw::TextureEntries& entries);

void CopyMemoryCp(LayerContext& context, uint64_t bytes, const hw::SurfaceAddressRef& source,
                  const hw::SurfaceAddressRef& destination);

// counters/
void InstallQueryEntries(hw::QueryEntries& entries);
void InstallCounterEntries(hw::CounterEntries& entries);

// state/
void InstallBlendEntries(hw::RenderStateEntries& entries);
void InstallDepthStencilEntries(hw::RenderStateEntries& entries);
void InstallRasterEntries(const Device& device, hw::RenderStateEntries& entries);
void InstallViewportEntries(hw::RenderStateEntries& entries);
void InstallMultisampleEntries(hw::RenderStateEntries& entries);
void InstallShaderResourceEntries(const Device& device, hw::RenderStateEntries& entries);
void InstallTargetRecordEntries(const Device& device, hw::TargetEntries& entries);
void InstallTargetEmitEntries(hw::TargetEntries& entries);
void InstallPixelShaderEntries(hw::PixelShaderEntries& entries);
void InstallVertexShaderEntries(hw::VertexShaderEntries& entries);
void InstallStage3Entries(hw::Stage3Entries& entries);
void InstallConstantEntries(const Device& device, hw::HwLayerEntries& entries);

void UpdateAlphaTestOverride(LayerContext& context);
/// Switches the colour unit off, or back on; a special operation is left as it is.
void EnableColorUnit(LayerContext& context, bool on);
void EmitDepthControl(LayerContext& context);
void UpdateRenderOverride(LayerContext& context);
/// Writes the shader-control word, after a wait when its order of depth test and shading changes.
void EmitShaderControl(LayerContext& context, uint32_t word);
/// The word with an order that the depth function allows.
uint32_t WithUsableZOrder(uint32_t shaderControl, uint32_t depthControl);
void UpdateSampleLocations(LayerContext& context);
/// The sample mask register's word: the samples that glSampleCoverage leaves on for the sample count of the bound
/// targets, or `uncovered` without it, of which a draw made a group of samples at a time keeps only its group's.
uint32_t SampleMaskWord(const SampleState& samples, uint32_t uncovered);
void SetDepthCountControl(LayerContext& context, bool on, std::span<hw::TargetBlockSet> sets);

std::array<uint32_t, 2> ScissorToRegisters(const hw::HwRect& box);

}  // namespace vek::yolt
