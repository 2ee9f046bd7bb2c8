#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "gpu/pipeline/draw_pipeline.h"

namespace vek::gpu::vorn {

/// The draw that a `Draw` packet's word asks for: its vertices count from 0. Nothing, with a fault recorded, for a
/// primitive code that the chip does not draw or a word that asks for indices.
std::optional<DrawCall> DecodeArrayDraw(Gpu& gpu, uint32_t drawWord);

/// The draw that a `DrawIndexed` word and the `IndexBuffer` packet after it ask for; `maxIndex` is register 0x2134's.
/// The index buffer packet keeps bits 2-4 of the first index's address in its first word and the rest in its second;
/// its third counts the dwords from the one that bits 2-4 clear. Nothing, with a fault recorded, when the indices
/// lie outside GPU memory or the words do not agree.
std::optional<DrawCall> DecodeIndexedDraw(Gpu& gpu, uint32_t drawWord, std::span<const uint32_t, 3> indexPacket,
                                          uint32_t maxIndex);

}  // namespace vek::gpu::vorn
