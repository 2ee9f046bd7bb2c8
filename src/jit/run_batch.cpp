// A run of the current request's program over its vertices: the run record is pointed at the streams, whole
// batches run, the last partial batch runs from a padded copy of its inputs, and the clip codes are gathered.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/bits.h"
#include "jit/interp/interpreter.h"
#include "jit/interp/lane_access.h"
#include "jit/jit_context.h"
#include "jit/variant.h"

namespace vek::jit {
namespace {

constexpr uint32_t kBoundsStart = 0x7DCCCCCE;

const JitSlotProgram& SelectedSlot(const JitState& state) {
  const JitProgramSet& set = *state.request.program;
  return set.slots[state.programSlot < 4 ? state.programSlot : 0];
}

/// Inputs that the program reads more of than a vertex holds, or that have no data, read zeros in place.
JitResult SubstituteShortInputs(JitState& state, const JitSlotProgram& slot, bool everySlot) {
  JitRunRecord& record = *state.runRecord[0];
  for (uint32_t i = 0; i < (everySlot ? kStreamSlots : state.activeInputCount); ++i) {
    const uint32_t s = everySlot ? i : state.activeInputs[i];
    const uint32_t need = slot.minInputBytes[s];
    if (!need) continue;
    const uint32_t stride = record.inputStride[s];
    if (!((stride && stride < need) || !record.inputs[s])) continue;
    if (need > state.defaultInput.size()) return JitResult::Unsupported;
    record.inputs[s] = state.defaultInput.data();
    record.inputStride[s] = record.inputGroupBytes[s] = 0;
  }
  return JitResult::Ok;
}

void PointInputs(JitState& state, uint32_t firstVertex) {
  JitRunRecord& record = *state.runRecord[0];
  state.inputStrideSum = 0;
  record.inputs = {};
  for (uint32_t i = 0; i < state.activeInputCount; ++i) {
    const uint32_t s = state.activeInputs[i];
    const JitStreamSlot& slot = state.inputSlots[s];
    record.inputs[s] = slot.constant ? slot.base
                       : slot.base   ? slot.base + size_t{firstVertex} * slot.stride + slot.offset
                                     : nullptr;
    const uint32_t stride = slot.constant || (state.requestFlags & kRequestInputsStay) ? 0 : slot.stride;
    record.inputStride[s] = stride;
    record.inputGroupBytes[s] = stride * state.codeLanes;
    state.inputStrideSum += slot.stride;
  }
}

JitResult PointOutputs(JitState& state, uint32_t count, uint32_t firstVertex) {
  JitRunRecord& record = *state.runRecord[0];
  record.outputs = {};
  const bool stay = state.requestFlags & kRequestOutputsStay;
  if (state.runFlags & kRunPackedOutput) {
    bool first = true;
    for (uint32_t i = 0; i < state.activeOutputCount; ++i) {
      const uint32_t s = state.activeOutputs[i];
      const JitStreamSlot& slot = state.outputSlots[s];
      if (first) {
        record.packedStride = std::min(stay ? 0 : slot.stride, kMaxPackedStride);
        record.packedOutput = const_cast<std::byte*>(slot.base) + size_t{firstVertex} * record.packedStride;
        first = false;
      }
      std::byte* base = state.outputFlags & 2 ? const_cast<std::byte*>(slot.base) : record.staging.data();
      record.outputs[s] = base + slot.offset;
      record.outputStride[s] = record.packedStride;
    }
    return JitResult::Ok;
  }
  if (state.runFlags & kRunOutputToBuffer) {
    const uint32_t size = state.outputElementSize;
    const uint32_t rounded = AlignUp(count, state.laneCount);
    if (JitBufferReserve(state.outputBuffer, size_t{rounded} * size) != JitResult::Ok) return JitResult::OutOfMemory;
    state.outputBuffer.used = rounded * size;
    record.outputs[0] = state.outputBuffer.data;
    record.outputStride[0] = stay ? 0 : size;
    record.packedOutput = nullptr;
    return JitResult::Ok;
  }
  for (uint32_t i = 0; i < state.activeOutputCount; ++i) {
    const uint32_t s = state.activeOutputs[i];
    const JitStreamSlot& slot = state.outputSlots[s];
    const uint32_t stride = stay ? 0 : slot.stride;
    record.outputs[s] =
        slot.base ? const_cast<std::byte*>(slot.base) + size_t{firstVertex} * slot.stride + slot.offset : nullptr;
    record.outputStride[s] = stride;
  }
  return JitResult::Ok;
}

/// The program's own constants go in before every run, over what the caller loaded.
void LoadProgramLiterals(JitState& state, const JitStageProgram& program) {
  for (uint32_t block = 0; block < state.workBlockCount; ++block) {
    std::byte* image = state.registerImage[block];
    const size_t literals = std::min<size_t>(program.literals.size(), 1023);
    if (literals && state.regTypeBase[kLiteralFile] >= 0)
      std::memcpy(image + state.regTypeBase[kLiteralFile] + 16, program.literals.data(), 16 * literals);
    for (const JitDefinition& definition : program.definitions) {
      const uint32_t file = definition.dest.file();
      if (state.regTypeBase[file] < 0) continue;
      const JitOperandWord reg = JitClampOperandIndex(state, definition.dest);
      if (file == kConstFloatFile) {
        // Every constant set sees the definition.
        for (uint32_t bank = 0; bank < std::max<uint32_t>(state.limits.constBankCount, 1); ++bank) {
          const uint32_t at =
              static_cast<uint32_t>(state.regTypeBase[file]) + 16 * (bank * state.limits.floatConstCount + reg.index());
          std::memcpy(image + at, definition.bits.data(), 16);
        }
      } else if (file == kConstBoolFile) {
        std::memcpy(image + JitDecodeOperand(state, reg), definition.bits.data(), 4);
      } else {
        std::memcpy(image + JitDecodeOperand(state, reg.withComponent(0)), definition.bits.data(), 16);
      }
    }
  }
}

void FoldResults(JitState& state, uint32_t lanes) {
  const JitRunRecord& record = *state.runRecord[0];
  for (uint32_t l = 0; l < lanes; ++l) {
    state.clipAnd &= record.clipAnd[l];
    state.clipOr |= record.clipOr[l];
    if (!(state.runFlags & kRunGatherBounds)) continue;
    for (unsigned axis = 0; axis < 3; ++axis) {
      if (!(state.bounds[axis] < record.bounds[axis][l])) state.bounds[axis] = record.bounds[axis][l];
      if (!(state.bounds[axis + 3] > record.bounds[axis + 3][l])) state.bounds[axis + 3] = record.bounds[axis + 3][l];
    }
  }
}

void ResetRunSummaries(JitRunRecord& record) {
  record.clipAnd.fill(~0u);
  record.clipOr.fill(0);
  for (unsigned axis = 0; axis < 3; ++axis) {
    record.bounds[axis].fill(std::bit_cast<float>(kBoundsStart));
    record.bounds[axis + 3].fill(-std::bit_cast<float>(kBoundsStart));
  }
}

/// The bytes that the program reads from one vertex of stream s.
uint32_t InputNeed(const JitSlotProgram& slot, uint32_t s) {
  uint32_t need = slot.minInputBytes[s];
  for (const AttribFetch& input : slot.fetches) {
    if (input.stream == s && input.fill == JitFill::Stream)
      need = std::max<uint32_t>(
          need, input.offset + kVertexFetchFormats[(input.format & kFetchFormatMask) % kVertexFetchFormatCount].bytes);
  }
  return need;
}

/// Copies the last partial batch's inputs, with room behind them for the lanes that hold no vertex.
JitResult PadTailInputs(JitState& state, const JitSlotProgram& slot, uint32_t tail) {
  JitRunRecord& record = *state.runRecord[0];
  const uint32_t lanes = state.laneCount;
  if (JitBufferReserve(state.tailBuffer, size_t{state.inputStrideSum} * lanes + 512 + size_t{kStreamSlots} * 16) !=
      JitResult::Ok)
    return JitResult::OutOfMemory;
  size_t at = 0;
  for (uint32_t i = 0; i < state.activeInputCount; ++i) {
    const uint32_t s = state.activeInputs[i];
    if (!record.inputs[s] || record.inputs[s] == state.defaultInput.data()) continue;
    const uint32_t need = InputNeed(slot, s);
    const uint32_t stride = record.inputStride[s];
    const size_t bytes = stride ? size_t{tail - 1} * stride + need : need;
    const size_t room = AlignUp<size_t>(size_t{stride} * lanes, 16) + AlignUp<size_t>(need, 16);
    if (at + room + 512 > state.tailBuffer.capacity &&
        JitBufferReserve(state.tailBuffer, at + room + 512) != JitResult::Ok)
      return JitResult::OutOfMemory;
    std::memset(state.tailBuffer.data + at, 0, room);
    std::memcpy(state.tailBuffer.data + at, record.inputs[s], bytes);
    record.inputs[s] = state.tailBuffer.data + at;
    at += room;
  }
  return JitResult::Ok;
}

/// The routine that each group of the run calls for its inputs: the slot's fetch, or for a chained run the program's
/// gather routine for the list's index size and, by the run's operation, whether it came from a strip.
int64_t InputRoutine(const JitState& state, const JitStageProgram& program, const JitSlotProgram& slot) {
  if (state.programSlot < 4) return slot.fetchCode;
  constexpr bool kStripOperations[16] = {false, false, false, false, false, false, true,  false,
                                         true,  false, true,  false, true,  false, false, false};
  uint32_t variant = state.request.indexSize == 2 ? kGatherWordIndices : kGatherLongIndices;
  if (kStripOperations[state.request.operation % 16]) variant |= kGatherStrip;
  return program.gatherCode[variant];
}

/// Runs the slot's generated code over whole groups; false when the interpreter must run them.
bool RunCode(JitState& state, const JitStageProgram& program, const JitSlotProgram& slot, uint32_t vertices) {
  const int64_t input = InputRoutine(state, program, slot);
  if (state.interpreterMode || program.codeOffset < 0 || input < 0 || vertices < state.codeLanes) return false;
  JitRunRecord& record = *state.runRecord[0];
  record.inputRoutine = state.codeHeap.address(input);
  const auto routine = reinterpret_cast<JitStageRoutine>(state.codeHeap.address(program.codeOffset));
  routine(state.registerImage[0], vertices, &record);
  return true;
}

/// The bytes that the program's outputs reach in one vertex of stream s.
uint32_t OutputReach(const JitStageProgram& program, uint32_t s) {
  uint32_t reach = 0;
  for (const JitOutputRecord& output : program.outputs)
    if (output.stream == s && output.fill == JitFill::Stream) reach = std::max(reach, output.offset + 16);
  return reach;
}

/// The last partial group writes four lanes into copies of its vertices, of which only the lanes that hold a vertex
/// go back: nothing past the run's last vertex is written. With `fold`, the run's summaries take the lanes that hold
/// a vertex.
bool RunTailCode(JitState& state, const JitStageProgram& program, const JitSlotProgram& slot, uint32_t tail,
                 bool fold) {
  if (state.interpreterMode || program.codeOffset < 0 || InputRoutine(state, program, slot) < 0) return false;
  JitRunRecord& record = *state.runRecord[0];
  const uint32_t lanes = state.laneCount;
  struct Redirect {
    uint32_t slot;
    std::byte* target;
    uint32_t stride;
    uint32_t bytes;
    std::byte* copy;
  };
  std::array<Redirect, kStreamSlots> redirects{};
  uint32_t redirectCount = 0;
  const bool packed = state.runFlags & kRunPackedOutput;
  std::array<std::byte, kRunLanes * kMaxPackedStride> packedCopy{};
  std::vector<std::byte> copies;
  if (!packed || (state.outputFlags & 2)) {
    size_t total = 0;
    for (uint32_t s = 0; s < kStreamSlots; ++s) {
      if (!record.outputs[s]) continue;
      const uint32_t stride = record.outputStride[s];
      const uint32_t bytes = stride ? stride : OutputReach(program, s);
      redirects[redirectCount++] = {s, record.outputs[s], stride, bytes, nullptr};
      total += size_t{bytes} * lanes;
    }
    copies.assign(total, std::byte{0});
    size_t at = 0;
    for (uint32_t i = 0; i < redirectCount; ++i) {
      Redirect& r = redirects[i];
      std::byte* copy = r.copy = copies.data() + at;
      for (uint32_t l = 0; l < tail; ++l)
        std::memcpy(copy + size_t{l} * r.bytes, r.target + size_t{l} * r.stride, r.bytes);
      record.outputs[r.slot] = copy;
      record.outputStride[r.slot] = r.bytes;
      at += size_t{r.bytes} * lanes;
    }
  }
  std::byte* const packedTarget = record.packedOutput;
  if (packed && packedTarget) record.packedOutput = packedCopy.data();
  if (state.codeLanes < lanes) {
    // Two-lane code sums each pair into the same lanes: the pairs that hold a vertex run one at a time, and the
    // lanes of the padding stay out of the summaries.
    for (uint32_t first = 0; first < tail; first += state.codeLanes) {
      ResetRunSummaries(record);
      RunCode(state, program, slot, state.codeLanes);
      if (fold) FoldResults(state, std::min(state.codeLanes, tail - first));
    }
  } else {
    RunCode(state, program, slot, lanes);
    if (fold) FoldResults(state, tail);
  }
  for (uint32_t i = 0; i < redirectCount; ++i) {
    const Redirect& r = redirects[i];
    for (uint32_t l = 0; l < tail; ++l)
      std::memcpy(r.target + size_t{l} * r.stride, r.copy + size_t{l} * r.bytes, r.bytes);
    record.outputs[r.slot] = r.target + (packed ? 0 : size_t{r.stride} * lanes);
    record.outputStride[r.slot] = r.stride;
  }
  if (packed && packedTarget) {
    std::memcpy(packedTarget, packedCopy.data(), size_t{tail} * record.packedStride);
    record.packedOutput = packedTarget + size_t{lanes} * record.packedStride;
  }
  return true;
}

/// The streams move past the groups at the end of the run that the indexed road skipped: the fetch routine moves
/// them only when it next runs.
void ApplySkippedGroups(JitState& state) {
  JitRunRecord& record = *state.runRecord[0];
  for (uint32_t i = 0; i < state.activeInputCount; ++i) {
    const uint32_t s = state.activeInputs[i];
    if (record.inputs[s]) record.inputs[s] += size_t{record.skippedGroups} * record.inputGroupBytes[s];
  }
  record.skippedGroups = 0;
}

/// Runs the selected program over the run's vertices. The second pass of the two-pass mode keeps the clip codes, and
/// the marks in them, that the first pass and assembly left: its program skips each group that none of them marks.
JitResult RunBatch(JitState& state, bool secondPass) {
  const uint32_t lanes = state.laneCount;
  const uint32_t count = state.vertexCount;
  if (!state.request.program) return JitResult::Unsupported;
  const bool chained = state.programSlot >= 4;
  const uint32_t tail = chained ? 0 : count % lanes;
  const uint32_t full = count - count % lanes;
  const JitSlotProgram& slot = SelectedSlot(state);
  const JitStageProgram* program = chained ? state.request.program->program : slot.program;
  state.outputSelect = state.request.program->outputSlot;
  if (!program) return JitResult::Unsupported;
  if (!state.interpreter) return JitResult::Unsupported;
  LoadProgramLiterals(state, *program);
  JitRunRecord& record = *state.runRecord[0];
  const uint32_t firstVertex = state.request.firstVertex;
  // The vertices that a chained run gathers are as large as the run before it made them.
  const uint32_t gatheredSize = state.outputElementSize;
  state.outputElementSize = program->outputStride;
  PointInputs(state, firstVertex);
  if (chained) {
    // A chained run reads what the run before it left in the output buffer.
    record.inputs = {};
    record.inputs[0] = state.outputBuffer.data;
    record.inputStride[0] = state.requestFlags & kRequestInputsStay ? 0 : gatheredSize;
    record.inputGroupBytes[0] = record.inputStride[0] * state.codeLanes;
    record.chainedIndices = state.request.inputIndices;
    record.chainedRange = state.request.highestIndex - state.request.lowestIndex;
    record.chainedFirstVertex = static_cast<uint32_t>(state.request.vertexOffset);
  } else if (const JitResult result = SubstituteShortInputs(state, slot, false); result != JitResult::Ok) {
    return result;
  }
  if (const JitResult result = PointOutputs(state, count, firstVertex); result != JitResult::Ok) return result;
  const bool scratchAdvances = state.runFlags & (kRunNoTail | kRunScratchAdvances);
  if (JitBufferReserve(state.vertexScratch, scratchAdvances ? size_t{16} * AlignUp(count, lanes) : 16 * lanes) !=
      JitResult::Ok)
    return JitResult::OutOfMemory;
  record.scratch = state.vertexScratch.data;
  record.scratchAdvance = scratchAdvances && !(state.requestFlags & kRequestOutputsStay) ? 16 * lanes : 0;
  record.runFlags = state.runFlags | (state.request.flags & 0x20 ? 0x10 : 0);
  record.instanceNumber = state.request.instanceNumber;
  const size_t flagBytes = size_t{4} * count + 16;
  if (secondPass && state.blockVertexFlags[0].capacity < flagBytes) return JitResult::Unsupported;
  if (!secondPass && JitBufferReserve(state.blockVertexFlags[0], flagBytes) != JitResult::Ok)
    return JitResult::OutOfMemory;
  record.vertexFlags = reinterpret_cast<uint32_t*>(state.blockVertexFlags[0].data);
  record.skippedGroups = 0;
  if (!secondPass) {
    std::memset(record.vertexFlags, 0, flagBytes);
    state.clipAnd = ~0u;
    state.clipOr = 0;
    state.bounds = {std::bit_cast<float>(kBoundsStart),  std::bit_cast<float>(kBoundsStart),
                    std::bit_cast<float>(kBoundsStart),  -std::bit_cast<float>(kBoundsStart),
                    -std::bit_cast<float>(kBoundsStart), -std::bit_cast<float>(kBoundsStart)};
  }
  ResetRunSummaries(record);
  interp::BeginRun(*state.interpreter);
  if (full) {
    if (!RunCode(state, *program, slot, full)) InterpretVertexBatch(state, full);
    if (secondPass)
      ApplySkippedGroups(state);
    else
      FoldResults(state, lanes);
  }
  if (tail && !(state.runFlags & kRunNoTail)) {
    if (state.runFlags & kRunTailOnSlotZero) {
      // The last partial batch runs the first slot's program, on all of that program's inputs.
      state.programSlot = 0;
      if (const JitResult result = SubstituteShortInputs(state, SelectedSlot(state), true); result != JitResult::Ok)
        return result;
    }
    if (const JitResult result = PadTailInputs(state, SelectedSlot(state), tail); result != JitResult::Ok)
      return result;
    ResetRunSummaries(record);
    const JitSlotProgram& tailSlot = SelectedSlot(state);
    const JitStageProgram* tailProgram = chained ? program : tailSlot.program;
    if (!(tailProgram && RunTailCode(state, *tailProgram, tailSlot, tail, !secondPass))) {
      InterpretVertexBatch(state, lanes, tail);
      if (!secondPass) FoldResults(state, tail);
    }
  }
  return JitResult::Ok;
}

}  // namespace

JitResult RunVertexBatch(JitState& state) { return RunBatch(state, false); }

JitResult RunMarkedVertices(JitState& state) {
  // Packed output would copy whole staged groups, over the positions of the first pass.
  if (state.runFlags & (kRunPackedOutput | kRunOutputToBuffer)) return JitResult::Unsupported;
  state.programSlot = kIndexedStage;
  return RunBatch(state, true);
}

}  // namespace vek::jit
