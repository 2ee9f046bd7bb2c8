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
};

SourceRead PlanSourceRead(const il::Instruction& instruction, const il::Source& source);

/// The value of a source, from the register that it reads.
Vec4 ReadSource(const il::Source& source, const SourceRead& read, const Vec4& held);

/// Puts a result through the destination's modifiers into the register, in the components that the instruction gave
/// a value.
void WriteResult(const il::Dest& dest, Vec4 value, unsigned produced, Vec4& held);

/// The result of `dsx`, `dsy` or `fwidth`. The IL's y runs down the window.
Vec4 DerivativeOf(il::Opcode opcode, const Gradients& change);

inline int32_t IntegerOf(float bits) { return std::bit_cast<int32_t>(bits); }

}  // namespace vek::swrast
