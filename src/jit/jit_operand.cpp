#include "jit/jit_operand.h"

#include "jit/state.h"

namespace vek::jit {

uint32_t JitFileSize(const JitState& state, uint32_t file) {
  const JitLimits& limits = state.limits;
  switch (file) {
    case kConstBoolFile: return limits.boolConstCount;
    case kConstFloatFile: return limits.floatConstCount;
    case kConstIntFile: return limits.intConstCount;
    case kAddressFile: return limits.addrRegCount;
    case kTempFile: return limits.tempRegCount;
    case kVertexFile: return limits.vertexRegCount;
    case kLoopCounterFile: return limits.indexRegCount;
    case kOutputFile: return limits.outputRegCount;
    case kConstantPoolFile: return 253;
    default: return 1;
  }
}

JitOperandWord JitClampOperandIndex(const JitState& state, JitOperandWord operand) {
  const uint32_t file = operand.file();
  if (file == kConstBufferFile || file == kLiteralFile || file == kLookupTableFile || file == kImmediateFile)
    return operand;
  const uint32_t size = JitFileSize(state, file);
  return operand.index() < size ? operand : operand.withIndex(size ? size - 1 : 0);
}

uint32_t JitDecodeOperand(const JitState& state, JitOperandWord operand) {
  const uint32_t file = operand.file();
  const uint32_t index = operand.index();
  const uint32_t component = operand.component();
  const auto base = [&](uint32_t type) { return static_cast<uint32_t>(state.regTypeBase[type]); };
  switch (file) {
    case kImmediateFile: return index;
    case kConstantPoolFile: return base(file) + 16 * index;
    case kConstBoolFile: return base(file) + 4 * index;
    case kConstIntFile: return base(file) + 16 * index + 4 * component;
    case kLoopCounterFile: return base(file) + 32 * index + 4 * component;
    case kConstBufferFile:
    case kLiteralFile:
    case kLookupTableFile: return base(kLiteralFile) + 16 * index;
    case kConstFloatFile: return base(file) + 16 * (state.currentSlot * state.limits.floatConstCount + index);
    default: {
      uint32_t offset = base(file) + index * state.regStride;
      if (!state.componentOffsetsOff) offset += component << state.componentShift;
      if (file == kVertexFile && state.limits.constBankCount == 0)
        offset += operand.bank() * state.limits.vertexRegCount * state.regStride;
      return offset;
    }
  }
}

}  // namespace vek::jit
