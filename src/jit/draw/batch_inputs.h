// The vertex inputs of a batch: each stream that the program reads is made readable by the processor and bound to
// the JIT context, and the batch's vertices are checked to lie inside every stream.
#pragma once

#include <cstdint>

namespace vek::device {
class HwContext;
class HwRenderState;
}  // namespace vek::device

namespace vek::jit {

class SoftVapFetchObject;
class SoftVapProgram;
struct JitContext;

enum class InputBinding {
  Bound,
  OutOfRange,  ///< A vertex of the batch lies past the end of a stream: nothing of the batch may be read.
  Refused,     ///< The JIT or the processor cannot read a stream: the draw goes to the GPU.
};

/// Vertices `first` to `end` - 1 of the bound streams. Each stream is bound from vertex `first` on, so that the run
/// numbers the batch's vertices from 0 and no first vertex is added twice.
InputBinding BindVertexInputs(JitContext& jit, device::HwContext& hardware, device::HwRenderState& state,
                              const SoftVapProgram& program, const SoftVapFetchObject& layout, uint32_t first,
                              uint32_t end);

}  // namespace vek::jit
