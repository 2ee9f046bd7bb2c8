#pragma once

#include "base/bits.h"
#include "base/vec4.h"
#include "il/program.h"

namespace vek::swrast {

/// How a value changes from one pixel to the next, to the right and upwards.
struct Gradients {
  Vec4 x{};
  Vec4 y{};
};

/// The arithmetic that a source's modifiers ask for after its swizzle, which depends on the type that it is read as.
enum class SourceModifiers : uint8_t { None, Float, Integer, Double };

/// How a source is read, worked out once for the program: for each component, which of x, y, z, w, 0, 1 and 0 (for a
/// component that is not used) it takes, and its modifiers.
struct SourceRead {
  std::array<uint8_t, 4> select = {0, 1, 2, 3};
  SourceModifiers modifiers = SourceModifiers::None;
  /// The register as it stands.
  bool whole = true;
};

SourceRead PlanSourceRead(const il::Instruction& instruction, const il::Source& source);

/// How a destination takes results, worked out once for the program.
struct DestWrite {
  /// The components that take the result.
  uint8_t mask = il::kMaskXYZW;
  /// No modifier, constant component or rounding applies: the components of the mask take the result as it stands.
  bool plain = true;
};

DestWrite PlanDestWrite(const il::Dest& dest);

Vec4 ReadModifiedSource(const il::Source& source, const SourceRead& read, const Vec4& held);
void WriteModifiedResult(const il::Dest& dest, Vec4 value, unsigned produced, Vec4& held);

/// The value of a source, from the register that it reads.
inline Vec4 ReadSource(const il::Source& source, const SourceRead& read, const Vec4& held) {
  if (read.whole) return held;
  if (read.modifiers != SourceModifiers::None) return ReadModifiedSource(source, read, held);
  const float choices[] = {held[0], held[1], held[2], held[3], 0, 1, 0};
  return {choices[read.select[0]], choices[read.select[1]], choices[read.select[2]], choices[read.select[3]]};
}

/// Puts a result through the destination's modifiers into the register, in the components that the instruction gave
/// a value.
inline void WriteResult(const il::Dest& dest, const DestWrite& write, const Vec4& value, unsigned produced,
                        Vec4& held) {
  if (!write.plain) return WriteModifiedResult(dest, value, produced, held);
  const unsigned mask = write.mask & produced;
  if (mask == il::kMaskXYZW) {
    held = value;
    return;
  }
  for (unsigned c = 0; c < 4; ++c) held[c] = mask >> c & 1 ? value[c] : held[c];
}

/// The result of `dsx`, `dsy` or `fwidth`. The IL's y runs down the window.
Vec4 DerivativeOf(il::Opcode opcode, const Gradients& change);

inline int32_t IntegerOf(float bits) { return std::bit_cast<int32_t>(bits); }

}  // namespace vek::swrast
