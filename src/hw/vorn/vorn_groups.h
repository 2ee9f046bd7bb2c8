#pragma once

#include <array>

#include "hw/marked_block.h"
#include "hw/viewport_transform.h"
#include "hw/vorn/core/vorn_packet_writer.h"

/// The installers of the entry groups, and the few steps that one group takes on another's behalf.
namespace vek::vorn {

// core/
void InstallCommandStreamEntries(const Device& device, SyncEntries& entries);
void InstallCacheFlushEntries(const Device& device, SyncEntries& entries);
void InstallPatchEntries(SyncEntries& entries);

/// Writes the flushes and waits that `flags` (`sync_flags`) ask for.
void EmitCacheFlush(LayerContext& context, uint32_t flags);

/// Both corners of a scissor box, inclusive, as the scissor registers take them.
std::array<uint32_t, 2> ScissorToRegisters(const HwRect& box);

// surface/
void InstallSurfaceLayoutEntries(const Device& device, SurfaceEntries& entries);
void InstallClearEntries(SurfaceEntries& entries);
void InstallCopyEntries(SurfaceEntries& entries);

/// A colour clamped to [0, 1] (a NaN counts as 0) in the order of the format's packed channels: the channels that
/// go to bits 16, 8, 0 and 24 of a 32-bit value.
std::array<float, 4> ClampAndOrderClearColor(const FormatRecord& record, const HwVector& color);

// state/
void InstallRenderStateEntries(const Device& device, RenderStateEntries& entries);
void InstallTargetEntries(const Device& device, TargetEntries& entries);
void InstallDrawEntries(const Device& device, DrawEntries& entries);
void InstallTextureEntries(const Device& device, TextureEntries& entries);
void InstallVertexEntries(const Device& device, VertexShaderEntries& entries);
void InstallPixelEntries(const Device& device, PixelShaderEntries& entries);
void FillStateCaps(const Device& device, HwLayerCaps& caps);

// counters/
void InstallQueryEntries(QueryEntries& entries);
void InstallCounterEntries(CounterEntries& entries);
std::vector<CounterBlockRecord> BuildVornCounterBlocks(const Device& device);

}  // namespace vek::vorn
