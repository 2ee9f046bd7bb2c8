// The IL interpreter: it runs a stage program over four vertices at a time, one per lane, component by component,
// with per-lane masks for divergent flow.
#pragma once

#include <array>
#include <cstdint>

#include "il/opcode.h"
#include "jit/fetch_format.h"
#include "jit/jit_instruction.h"

namespace vek::jit {

struct JitRunRecord;
struct JitStageProgram;
struct JitState;
struct IlInterpreter;

inline constexpr unsigned kLanes = 4;
using Lanes = std::array<uint32_t, kLanes>;

/// What a handler tells the loop to do next.
enum class IlFlow : uint32_t {
  Next = 0,
  Jump = 1,    ///< To the instruction's jump target.
  Call = 2,    ///< Push the next index, go to the target.
  Return = 3,  ///< Pop; with an empty stack the program ends.
  JumpTo = 4,  ///< To the interpreter's `jumpIndex`.
  End = 5,
};

using IlHandler = IlFlow (*)(IlInterpreter& interpreter, const IlInstruction& instruction);
using IlFetchRoutine = void (*)(IlInterpreter& interpreter, const AttribFetch& input);
using IlOutputRoutine = void (*)(IlInterpreter& interpreter, const JitOutputRecord& output);

inline constexpr unsigned kReturnStackDepth = 16;

struct IlInterpreter {
  std::array<IlFetchRoutine, kVertexFetchFormatCount> inputFetch{};
  std::array<IlOutputRoutine, 4> outputWrite{};
  std::array<IlHandler, il::kOpcodeLimit> handlers{};

  /// The w of the last position written, by lane.
  Lanes positionW{};

  JitState* state = nullptr;
  bool option = false;

  uint32_t loopDepth = 0;
  /// Bit n: loop level n is a while loop.
  uint32_t whileLoops = 0;
  uint32_t callDepth = 0;
  std::array<uint32_t, kReturnStackDepth> returnStack{};
  uint32_t ifDepth = 0;
  Lanes disabled{};
  Lanes ifCounter{};
  Lanes breakCounter{};
  Lanes continueCounter{};
  Lanes returnCounter{};
  /// For lanes that wait in a switch: whether they wait, and the label at which they join.
  Lanes caseWaiting{};
  Lanes caseEntry{};
  uint32_t bank = 0;
  uint32_t jumpIndex = 0;
  uint32_t current = 0;
  /// The lanes of the batch that hold vertices: fewer than four only in a run's last batch.
  uint32_t validLanes = kLanes;
  const JitStageProgram* program = nullptr;  ///< While a run lasts.
};

/// Fills the tables. Every opcode that the tables leave out is refused by the program reader.
void InstallIlHandlers(IlInterpreter& interpreter, JitState& state, bool option);

/// Whether the interpreter computes this opcode.
bool InterpreterRuns(il::Opcode opcode);

/// Runs the current program over the first work block's records for `vertexCount` vertices, a multiple of 4.
/// The last batch holds `validLanes` vertices; only they are written.
void InterpretVertexBatch(JitState& state, uint32_t vertexCount, uint32_t validLanes = kLanes);

}  // namespace vek::jit
