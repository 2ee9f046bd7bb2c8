#pragma once

#include <array>

#include "hw/marked_block.h"
#include "hw/viewport_transform.h"
#include "hw/vorn/core/vorn_packet_writer.h"

/// The installers of the entry groups, and the few steps that one group takes on another's behalf.
namespace vek::vorn {

// core/
void InstallCommandStreamEntries(const Device& device, hw::SyncEntries& entries);
void InstallCacheFlushEntries(const Device& device, hw::SyncEntries& entries);
void InstallPatchEntries(hw::SyncEntries& entries);

/// Writes the flushes and waits that `flags` (`sync_flags`) ask for.
void EmitCacheFlush(LayerContext& context, uint32_t flags);

/// Both corners of a scissor box, inclusive, as the scissor registers take them.
std::array<uint32_t, 2> ScissorToRegisters(const hw::HwRect& box);

// surface/
void InstallSurfaceLayoutEntries(const Device& device, hw::SurfaceEntries& entries);
void InstallClearEntries(hw::SurfaceEntries& entries);
void InstallCopyEntries(hw::SurfaceEntries& entries);

/// A colour clamped to [0, 1] (a NaN counts as 0) in the order of the format's packed channels: the channels that
/// go to bits 16, 8, 0 and 24 of a 32-bit value. Without `clamps` only a NaN is changed.
std::array<float, 4> ClampAndOrderClearColor(const FormatRecord& record, const hw::HwVector& color, bool clamps = true);
/// Whether a fast clear gives targets of the format their clear colour. The colour unit keeps one dword of it, which
/// fills a wider element by repeating: only the 32-bit fixed-point classes hold any colour.
bool HoldsFastClearColor(const FormatRecord& record);

// state/
void InstallRenderStateEntries(const Device& device, hw::RenderStateEntries& entries);
void InstallTargetEntries(const Device& device, hw::TargetEntries& entries);
void InstallDrawEntries(const Device& device, hw::DrawEntries& entries);
void InstallTextureEntries(const Device& device, hw::TextureEntries& entries);
void InstallVertexEntries(const Device& device, hw::VertexShaderEntries& entries);
void InstallPixelEntries(const Device& device, hw::PixelShaderEntries& entries);
void FillStateCaps(const Device& device, hw::HwLayerCaps& caps);

// counters/
void InstallQueryEntries(hw::QueryEntries& entries);
void InstallCounterEntries(hw::CounterEntries& entries);
std::vector<hw::CounterBlockRecord> BuildVornCounterBlocks(const Device& device);

}  // namespace vek::vorn
