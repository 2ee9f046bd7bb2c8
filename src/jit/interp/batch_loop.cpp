// The interpreter's batch loop: inputs, the program's instructions by their flow codes, outputs, then the streams
// move on by one batch.
#include <cstring>
#include <span>

#include "jit/interp/lane_access.h"
#include "jit/jit_operand.h"
#include "jit/state.h"
#include "jit/variant.h"

namespace vek::jit {
namespace {

/// Runs the instructions of one batch from the first.
void RunInstructions(IlInterpreter& in, const JitStageProgram& program) {
  const auto count = static_cast<uint32_t>(program.instructions.size());
  uint32_t index = 0;
  // A batch can end with calls still open, for instance by running past the last instruction, so
  // the depth starts from zero each time.
  in.callDepth = 0;
  while (index < count) {
    const IlInstruction& instruction = program.instructions[index];
    // Set before the handler runs: Switch compares it with the owners of case entries, and
    // CaseLabel with the entry that a lane waits for.
    in.current = index;
    // The remainder keeps the lookup inside the table. An opcode without a handler does nothing
    // and the stream goes on to the next instruction.
    const IlHandler handler = in.handlers[static_cast<unsigned>(instruction.opcode) % il::kOpcodeLimit];
    const IlFlow flow = handler ? handler(in, instruction) : IlFlow::Next;
    switch (flow) {
      case IlFlow::Jump: index = instruction.jumpTarget; break;
      case IlFlow::Call:
        // The reader refuses programs whose calls nest deeper than the stack.
        in.returnStack[in.callDepth++] = index + 1;
        index = instruction.jumpTarget;
        break;
      case IlFlow::Return:
        // A return with no call open ends the batch; otherwise the stream goes back to the
        // instruction after the call.
        if (in.callDepth == 0) return;
        index = in.returnStack[--in.callDepth];
        break;
      case IlFlow::JumpTo: index = in.jumpIndex; break;
      case IlFlow::End: return;
      default: ++index; break;
    }
  }
}

/// A chained run's inputs: each lane's from the processed vertex that the next entry of the index list names, biased
/// and taken at the bound when beyond it, as the gather routines of the code road read them.
void GatherChainedInputs(IlInterpreter& in, const JitState& state, JitRunRecord& record,
                         const JitStageProgram& program) {
  const uint32_t size = state.request.indexSize;
  const auto* indices = static_cast<const std::byte*>(record.chainedIndices);
  for (uint32_t l = 0; l < state.laneCount; ++l) {
    uint32_t index = 0;
    // Two-byte indices are widened; for any other size four bytes are read, while the step at the
    // end uses the size itself, so the size has to be 2 or 4.
    if (size == 2) {
      uint16_t word = 0;
      std::memcpy(&word, indices + 2 * l, 2);
      index = word;
    } else {
      std::memcpy(&index, indices + 4 * l, 4);
    }
    index += record.chainedFirstVertex;
    // With a first vertex of 5 and a range of 12, index 10 becomes 15 and is taken as 12, while
    // index 3 becomes 8 and stays.
    if (index > record.chainedRange) index = record.chainedRange;
    const std::byte* vertex = record.inputs[0] + size_t{index} * record.inputStride[0];
    for (const JitInputUse& input : program.inputs) {
      const JitOperandWord reg = input.reg;
      if (reg.file() != kVertexFile || reg.index() >= 32) continue;
      // A processed vertex holds 16 bytes per register and 4 per component, so component 2 of
      // register 3 lies at byte 56. The bits are copied without conversion.
      std::memcpy(interp::LaneAddress(in, reg.withComponent(0), reg.component(), l),
                  vertex + 16 * reg.index() + 4 * reg.component(), 4);
    }
  }
  record.chainedIndices = indices + size_t{size} * state.laneCount;
}

}  // namespace

void InterpretVertexBatch(JitState& state, uint32_t vertexCount, uint32_t validLanes) {
  IlInterpreter& in = *state.interpreter;
  const JitProgramSet& set = *state.request.program;
  // Slots 0 to 3 have programs and fetches of their own; from 4 on the run is chained and takes
  // the set's program. Slot 0 is then bound only to give the reference an object, as its fetches
  // are not used.
  const JitSlotProgram& slot = set.slots[state.programSlot < 4 ? state.programSlot : 0];
  const JitStageProgram* program = state.programSlot < 4 ? slot.program : set.program;
  if (!program) return;
  in.program = program;
  in.bank = 0;
  JitRunRecord& record = *state.runRecord[0];
  const uint32_t lanes = state.laneCount;
  // Only whole batches run. With four lanes, 8 vertices and 3 valid lanes, the first batch counts
  // 4 lanes as valid and the second 3.
  for (uint32_t done = 0; done + lanes <= vertexCount; done += lanes) {
    in.validLanes = done + lanes == vertexCount ? validLanes : lanes;
    interp::BeginBatch(in);
    const bool chained = state.programSlot >= 4;
    if (chained) GatherChainedInputs(in, state, record, *program);
    for (const AttribFetch& input : chained ? std::span<const AttribFetch>() : slot.fetches) {
      if (const IlFetchRoutine fetch = in.inputFetch[(input.format & kFetchFormatMask) % kVertexFetchFormatCount])
        fetch(in, input);
    }
    RunInstructions(in, *program);
    for (const JitOutputRecord& output : program->outputs) {
      in.outputWrite[static_cast<unsigned>(output.kind) % in.outputWrite.size()](in, output);
    }
    // A chained run moves through its index list instead, so its vertex base must stay where it
    // is.
    for (uint32_t i = 0; i < state.activeInputCount && !chained; ++i) {
      const uint8_t s = state.activeInputs[i];
      if (record.inputs[s]) record.inputs[s] += size_t{record.inputStride[s]} * lanes;
    }
    for (uint32_t s = 0; s < kStreamSlots; ++s) {
      if (record.outputs[s] && !(state.runFlags & kRunPackedOutput))
        record.outputs[s] += size_t{record.outputStride[s]} * lanes;
    }
    if (state.runFlags & kRunPackedOutput) {
      // Only the valid lanes are copied out of staging, so a short last batch writes nothing
      // behind its last vertex, though the pointer moves by a full batch.
      const size_t bytes = size_t{in.validLanes} * record.packedStride;
      if (record.packedOutput) std::memcpy(record.packedOutput, record.staging.data(), bytes);
      if (record.packedOutput) record.packedOutput += size_t{lanes} * record.packedStride;
    }
    if (record.vertexFlags) record.vertexFlags += lanes;
  }
  in.program = nullptr;
}

}  // namespace vek::jit
