/*
 * Turns the words of a draw packet into a `DrawCall`, and gives nothing when they contradict
 * themselves or each other. Both decoders get the topology and vertex count from `DrawOf`. The
 * indexed one then checks the index packet against the draw word before it computes an address or
 * touches GPU memory, so a mismatch ends in a fault and not in a stray read.
 */
#include "gpu/vorn/draw_packets.h"

#include "gpu/vorn/vertex/vertex_stage.h"
#include "hw/chip/vorn/vorn_packets.h"

namespace vek::gpu::vorn {
namespace {

namespace pm4 = vek::vorn::pm4;
namespace draw_word = pm4::draw_word;

std::optional<DrawCall> DrawOf(Gpu& gpu, uint32_t word) {
  const auto topology = TopologyOfCode(draw_word::Primitive::get(word));
  if (!topology) {
    gpu.faults().record("a Vorn draw has the primitive code %u, which the chip does not draw",
                        draw_word::Primitive::get(word));
    return std::nullopt;
  }
  return DrawCall{.topology = *topology, .count = draw_word::Count::get(word)};
}

}  // namespace

std::optional<DrawCall> DecodeArrayDraw(Gpu& gpu, uint32_t drawWord) {
  if (draw_word::Indexed::get(drawWord) || !draw_word::Automatic::get(drawWord)) {
    gpu.faults().record("a Vorn draw of vertices from 0 has the word 0x%08X", drawWord);
    return std::nullopt;
  }
  return DrawOf(gpu, drawWord);
}

std::optional<DrawCall> DecodeIndexedDraw(Gpu& gpu, uint32_t drawWord, std::span<const uint32_t, 3> indexPacket,
                                          uint32_t maxIndex) {
  auto call = DrawOf(gpu, drawWord);
  if (!call) return std::nullopt;
  const bool wide = draw_word::WideIndices::get(drawWord);
  const uint32_t lowDwords = pm4::IndexAddressLowBits::get(indexPacket[0]);
  // Two narrow indices share a dword, so an odd count rounds up: 5 narrow indices take 3 dwords, 5
  // wide ones take 5.
  const uint32_t dwords = wide ? call->count : (call->count + 1) / 2;
  // The address keeps its two lowest bits; the dword count adds one when the first index is a second half.
  const uint32_t secondHalf = indexPacket[1] >> 1 & 1;
  // The third word must match exactly: four narrow indices from a second half with low bits of 1
  // need 1 + 2 + 1 = 4.
  if (!draw_word::Indexed::get(drawWord) ||
      (indexPacket[0] & ~pm4::IndexAddressLowBits::kMask) != pm4::kIndexBufferControl ||
      indexPacket[2] != secondHalf + dwords + lowDwords) {
    gpu.faults().record("a Vorn indexed draw 0x%08X does not agree with its index packet %08X %08X %08X", drawWord,
                        indexPacket[0], indexPacket[1], indexPacket[2]);
    return std::nullopt;
  }
  const GpuAddress first = GpuAddress{indexPacket[1]} + 4 * lowDwords;
  const uint64_t bytes = uint64_t{call->count} * (wide ? 4 : 2);
  // A draw of no indices reads nothing and keeps a null pointer; for any other size null means
  // that the read failed.
  const std::byte* indices = bytes != 0 ? ReadOrFault(gpu, first, bytes, "a Vorn index buffer") : nullptr;
  if (bytes != 0 && indices == nullptr) return std::nullopt;
  call->indices = indices;
  call->wideIndices = wide;
  call->maxIndex = maxIndex;
  return call;
}

}  // namespace vek::gpu::vorn
