/*
 * Walks the program's input mask, syncs each stream's buffer for reading and hands the JIT a slot
 * for it, while keeping the smallest element count of the strided streams. The batch's range is
 * compared with that count only after the loop. Slots bound before a failure are not undone, so
 * only Bound means that the set is complete.
 */
#include "jit/draw/batch_inputs.h"

#include <algorithm>

#include "device/resource/stream_buffer.h"
#include "device/state/render_state.h"
#include "jit/draw/fetch_cache.h"
#include "jit/draw/program_manager.h"
#include "jit/run.h"

namespace vek::jit {
namespace {

/// Whole elements of `elementBytes` that a stream of `size` bytes holds from `offset` on, `stride` bytes apart.
uint64_t ElementsIn(uint64_t size, uint64_t offset, uint32_t stride, uint32_t elementBytes) {
  // Keeps the unsigned subtraction below from wrapping.
  if (size < offset + elementBytes) return 0;
  // The last element needs only its own bytes, not a full stride: 100 bytes from offset 4, stride
  // 16, 12-byte elements give 84 / 16 + 1 = 6.
  return (size - offset - elementBytes) / stride + 1;
}

}  // namespace

InputBinding BindVertexInputs(JitContext& jit, device::HwContext& hardware, device::HwRenderState& state,
                              const SoftVapProgram& program, const SoftVapFetchObject& layout, uint32_t first,
                              uint32_t end) {
  uint64_t available = UINT64_MAX;
  uint32_t bound = 0;
  for (uint32_t input = 0; input < 32; ++input) {
    if (!(program.inputMask() & (1u << input))) continue;
    const uint32_t stream = program.streamOfInput()[input] % 32;
    // Inputs may share a stream, which is synced and bound once.
    if (bound & (1u << stream)) continue;
    bound |= 1u << stream;

    const uint8_t format = layout.formatOfStream[stream];
    const device::StreamBinding& binding = state.vertexStream(layout.deviceStream[stream]);
    if (!format || !binding.buffer) return InputBinding::Refused;
    const uint32_t elementBytes = kVertexFetchFormats[SoftVapFormatCode(format)].bytes;
    const uint32_t stride = layout.strideOfStream[stream];
    const uint64_t size = std::min(binding.buffer->bufferBytes(), binding.buffer->storageSize());
    const std::byte* data = device::SyncStreamBuffer(hardware, *binding.buffer, {0, size}, true);
    if (!data) return InputBinding::Refused;

    JitStreamSlot slot{.enabled = true, .constant = stride == 0, .base = data + binding.offset, .stride = stride};
    // A zero stride repeats one element for every vertex, so it neither limits the range nor moves
    // with `first`, and never reaches the division in ElementsIn.
    if (stride == 0) {
      if (size < binding.offset + elementBytes) return InputBinding::OutOfRange;
      slot.stride = elementBytes;
    } else {
      const uint64_t elements = ElementsIn(size, binding.offset, stride, elementBytes);
      available = std::min(available, elements);
      // A batch past the end binds nothing that it could read.
      if (first < elements) slot.base += size_t{first} * stride;
    }
    if (JitBindInput({.context = &jit, .kind = 0, .index = stream, .slot = slot}) != JitResult::Ok)
      return InputBinding::Refused;
  }
  // `end` is exclusive, so it may equal `available`.
  if (end < first || end > available) return InputBinding::OutOfRange;
  return InputBinding::Bound;
}

}  // namespace vek::jit
