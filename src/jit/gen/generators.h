// The four-lane generators: the sequences longer than one template that the handlers, the output writers and the
// code builder call, chosen once per template set.
#pragma once

#include <cstdint>

#include "jit/lane/translator.h"

namespace vek::jit::gen {

/// The generator set of the emitter's ISA word (SSE2 before SSE), or null when the translator has none for it.
const GeneratorSet* FourLaneGenerators(uint32_t isa);
/// The two-lane set's generators, for an ISA word with the two-lane set and no SSE; null otherwise.
const GeneratorSet* TwoLaneGenerators(uint32_t isa);

/// A matrix product against a constant matrix read whole, one row at a time; false (with nothing emitted) when the
/// handler's general road must run.
bool GenMatrixFast(JitTranslator& t, const IlInstruction& ins);
/// A move of four components picked from one constant register, read once; SSE2 only.
bool GenSwizzleSelect(JitTranslator& t, const IlInstruction& ins);

enum class Rounding : uint8_t { Floor, Ceiling, Zero, NearestEven };
/// Rounds each lane to a whole number in place; values of 2^24 and beyond, and NaNs, are whole already.
void GenRound(JitTranslator& t, LaneOperand& value, Rounding mode);

// The run record's fields as generated code addresses them.
inline constexpr int32_t kInputBase = 0;
inline constexpr int32_t kInputStride = 256;
inline constexpr int32_t kInputGroupBytes = 384;
inline constexpr int32_t kOutputBase = 512;
inline constexpr int32_t kOutputStride = 768;
inline constexpr int32_t kStaging = 896;
inline constexpr int32_t kViewport = 0xB80;
inline constexpr int32_t kPlanes = 0xC20;
inline constexpr int32_t kClipAnd = 0xDA0;
inline constexpr int32_t kClipOr = 0xDB0;
inline constexpr int32_t kBounds = 0xDC0;
/// Flow control's counters, one float per lane: open ifs, breaks, continues and returns the lane waits on.
inline constexpr int32_t kIfDepth = 0xE20;
inline constexpr int32_t kBreakDepth = 0xE30;
inline constexpr int32_t kContinueDepth = 0xE40;
inline constexpr int32_t kReturnDepth = 0xE50;
/// All ones in a lane that some counter disables.
inline constexpr int32_t kDisabledLanes = 0xE60;
inline constexpr int32_t kLaneVertexNumbers = 0xE70;
inline constexpr int32_t kInputRoutine = 0xEB0;
inline constexpr int32_t kPackedOutput = 0xEB8;
inline constexpr int32_t kVertexFlags = 0xEC0;
/// A chained run's index cursor, the largest vertex it may name, and the bias added to each index.
inline constexpr int32_t kChainedIndices = 0xED0;
inline constexpr int32_t kChainedRange = 0xFF0;
inline constexpr int32_t kChainedFirstVertex = 0xFF4;
inline constexpr int32_t kPackedStride = 0xFC8;
inline constexpr int32_t kPlaneCount = 0xFCC;
inline constexpr int32_t kRunFlags = 0xFD0;
inline constexpr int32_t kInstanceNumber = 0xFD8;
/// The number of open counted and while loops.
inline constexpr int32_t kLoopDepth = 0xFDC;
inline constexpr int32_t kSkippedGroups = 0xFE0;
inline constexpr int32_t kSavedMxcsr = 0xFE4;
inline constexpr int32_t kMxcsrChanged = 0xFE8;
inline constexpr int32_t kGroupsLeft = 0xFEC;

/// `runFlags` as generated code reads them at run time.
inline constexpr uint32_t kRunFlagPacked = 0x1;
inline constexpr uint32_t kRunFlagBounds = 0x20;

/// The fetch of one input as the interpreter does it, for the formats that the table serves; false for a format with
/// no generator.
bool HasFetchGenerator(uint32_t format);

}  // namespace vek::jit::gen
