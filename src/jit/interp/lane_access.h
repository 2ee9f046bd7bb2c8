// What the interpreter's handlers share: reading sources and storing results four lanes at a time.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#include "jit/interp/interpreter.h"
#include "jit/jit_instruction.h"

namespace vek::jit::interp {

/// The values of one source at its four places, four lanes each.
using SourceValues = std::array<Lanes, 4>;

inline constexpr uint32_t kOneBits = 0x3F800000;
inline constexpr uint32_t kDefaultNan = 0x7FC00000;
inline constexpr Lanes kZeroLanes{};
inline constexpr Lanes kOneLanes{kOneBits, kOneBits, kOneBits, kOneBits};

inline float F(uint32_t bits) { return std::bit_cast<float>(bits); }
inline uint32_t B(float value) { return std::bit_cast<uint32_t>(value); }
inline bool IsZero(uint32_t bits) { return (bits & 0x7FFFFFFF) == 0; }
inline bool IsNan(uint32_t bits) { return (bits & 0x7FFFFFFF) > 0x7F800000; }
/// A set sign bit on anything but zero.
inline bool IsNegative(uint32_t bits) { return (bits >> 31) && !IsZero(bits); }

/// Whether the program flushes denormals, and gives NaN where the float rules ask.
bool FloatMode(const IlInterpreter& interpreter);
uint32_t FlushDenormal(const IlInterpreter& interpreter, const IlInstruction* instruction, uint32_t bits);

/// A source at all four places, with its modifiers applied, as the opcode's data type reads it.
SourceValues FetchSource(IlInterpreter& interpreter, const IlInstruction& instruction, unsigned s);
/// Stores the values into component c of the destination, lane by lane, sparing disabled lanes.
/// The constants of the write-0.0 and write-1.0 modes are stored as they are.
void StoreResult(IlInterpreter& interpreter, const IlInstruction& instruction, const Lanes& values, unsigned c,
                 bool computed = true);

/// Lane l of component c of a register, as stored; an operand without storage reads 0.
uint32_t ReadLane(const IlInterpreter& interpreter, JitOperandWord reg, unsigned c, unsigned l);
uint32_t* LaneAddress(const IlInterpreter& interpreter, JitOperandWord reg, unsigned c, unsigned l);

/// The value of component c, or nothing when the destination keeps it.
using Components = std::array<std::optional<Lanes>, 4>;

/// Computes the written components with `compute(c)` and stores every component that changes.
template <class Compute>
IlFlow StoreComponents(IlInterpreter& interpreter, const IlInstruction& instruction, Compute&& compute) {
  Components values;
  for (unsigned c = 0; c < 4; ++c) {
    switch (instruction.dest.mode(c)) {
      case il::WriteMode::Keep: break;
      case il::WriteMode::Zero: values[c] = kZeroLanes; break;
      case il::WriteMode::One: values[c] = kOneLanes; break;
      case il::WriteMode::Write: values[c] = compute(c); break;
    }
  }
  for (unsigned c = 0; c < 4; ++c) {
    if (values[c])
      StoreResult(interpreter, instruction, *values[c], c, instruction.dest.mode(c) == il::WriteMode::Write);
  }
  return IlFlow::Next;
}

/// The shape of nearly every handler: each lane of each written component from the sources at the same place.
template <unsigned Sources, class Op>
IlFlow Lanewise(IlInterpreter& interpreter, const IlInstruction& instruction, Op&& op) {
  std::array<SourceValues, 3> in{};
  for (unsigned s = 0; s < Sources && s < instruction.sourceCount; ++s)
    in[s] = FetchSource(interpreter, instruction, s);
  return StoreComponents(interpreter, instruction, [&](unsigned c) -> std::optional<Lanes> {
    Lanes out;
    for (unsigned l = 0; l < kLanes; ++l) out[l] = op(in[0][c][l], in[1][c][l], in[2][c][l]);
    return out;
  });
}

/// One value per lane, given to every written component.
template <class Op>
IlFlow Uniform(IlInterpreter& interpreter, const IlInstruction& instruction, Op&& op) {
  std::optional<Lanes> value;
  return StoreComponents(interpreter, instruction, [&](unsigned) -> std::optional<Lanes> {
    if (!value) value = op();
    return value;
  });
}

// The handler tables of each family, filled into the interpreter by `InstallIlHandlers`.
void InstallFloatHandlers(IlInterpreter& interpreter);
void InstallIntegerHandlers(IlInterpreter& interpreter);
void InstallTranscendentalHandlers(IlInterpreter& interpreter);
void InstallFlowHandlers(IlInterpreter& interpreter);
void InstallTextureHandlers(IlInterpreter& interpreter);
void InstallStreamRoutines(IlInterpreter& interpreter);

/// What the loop calls before and after each batch.
void BeginRun(IlInterpreter& interpreter);
void BeginBatch(IlInterpreter& interpreter);

}  // namespace vek::jit::interp
