// What a vertex program's instructions contribute to: the position, the other outputs, or nothing. The analysis
// drops what reaches no output, narrows write masks to the components that are read, merges runs of dot products
// against consecutive registers into matrix products, and lists the instructions of the position part and of the
// rest, so that positions can be computed (and primitives culled) before anything else.
#pragma once

#include <cstdint>
#include <span>

#include "jit/allocator.h"
#include "jit/jit_instruction.h"
#include "jit/jit_memory.h"

namespace vek::jit {

/// `JitIlAnalysis::options`.
enum JitAnalysisOption : uint32_t {
  kAnalysisMatrixCombining = 0x08,
  /// The descriptor's flag that keeps dot products apart.
  kAnalysisNoMatrixCombining = 0x400000,
};

struct JitIlAnalysis {
  /// Matrix combining is on unless the descriptor's flags keep dot products apart.
  JitIlAnalysis(const JitCallbacks& callbacks, uint32_t descriptorFlags);

  uint32_t options = 0;
  const JitCallbacks* callbacks = nullptr;
  /// Set by the last analysis when the position depends on a comparison's outcome, which then must be computed alike
  /// by every stage that recomputes it.
  bool positionUsesComparisons = false;
  uint32_t keptCount = 0;
  /// Indices, after compaction, of the instructions that the position needs and of those that the other outputs need;
  /// an instruction that both need is in both.
  JitVector<uint32_t> positionList;
  JitVector<uint32_t> remainingList;
};

/// Analyses `instructions` and compacts them in place (the caller relinks their flow targets). 0 on success; 1 when
/// the program cannot be analysed (structures nested deeper than 55, calls deeper than 56, a closer without an open
/// structure, a program whose calls would take the walks too long, or a form whose liveness this analysis does not
/// follow: switches, conditional returns from the main program, relative output writes, instructions with effects
/// but no destination); 2 for no instructions;
/// 3 when memory runs out. On any failure the instructions are left as they were.
JitResult JitAnalyseIl(JitIlAnalysis& analysis, JitVector<IlInstruction>& instructions, uint32_t positionIndex,
                       uint32_t positionMask);

/// Whether a position that this instruction computes depends on the outcome of a comparison.
bool JitPositionComparison(const IlInstruction& ins);

/// Whether any of `instructions` may read a component of `components` of register `index` of `file`; a relative read
/// may read any register of the range it reaches.
bool JitReadsRegister(std::span<const IlInstruction> instructions, uint32_t file, uint32_t index, uint32_t components);

/// The components that an instruction changes: those that its modes write, less those that its opcode leaves.
uint32_t JitWrittenComponents(const IlInstruction& ins);

}  // namespace vek::jit
