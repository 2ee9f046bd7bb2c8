#pragma once

#include "base/vec4.h"
#include "il/program.h"

namespace vek::swrast {

/// The result of an instruction that computes with its sources alone. Integers are held as the floats with their bits.
Vec4 ComputeInstruction(const il::Instruction& instruction, const Vec4& a, const Vec4& b, const Vec4& c);

using ComputeFunction = Vec4 (*)(const il::Instruction& instruction, const Vec4& a, const Vec4& b, const Vec4& c);
/// The order in which a dot product adds its products: a GPU whose adders are chained from the last component adds
/// them so, and a vertex that the processor places beside the GPU's must round as it does.
enum class DotOrder : uint8_t { FromFirst, FromLast };
/// What `ComputeInstruction` does for this instruction, found once so that many runs skip the search.
ComputeFunction ResolveCompute(const il::Instruction& instruction, DotOrder order = DotOrder::FromFirst);

/// A register holds two doubles, each with its low word first: in x and y, and in z and w.
bool IsDoubleOperation(const il::OpcodeInfo& info);
Vec4 ComputeDoubles(const il::Instruction& instruction, const Vec4& a, const Vec4& b, const Vec4& c);
/// Negation and absolute value act on whole doubles, as the high words' modifiers say.
void ApplyDoubleModifiers(const il::Source& source, Vec4& words);

/// The components that such an instruction gives a value.
unsigned ProducedComponents(const il::Instruction& instruction, const Vec4& a);

float DotProduct(const Vec4& a, const Vec4& b, unsigned count = 4, bool ieee = false,
                 DotOrder order = DotOrder::FromFirst);
float Determinant(const std::array<Vec4, 4>& rows);

/// Gradient noise in [-1, 1] of the first `dimensions` components, at four places.
Vec4 SwNoiseVector(unsigned dimensions, Vec4 position);

/// To [0, 1]; a NaN gives 0.
inline float Saturated(float value) { return value > 0 ? (value < 1 ? value : 1) : 0; }
inline Vec4 Saturated(const Vec4& v) { return {Saturated(v[0]), Saturated(v[1]), Saturated(v[2]), Saturated(v[3])}; }

}  // namespace vek::swrast
