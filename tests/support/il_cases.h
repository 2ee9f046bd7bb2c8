#pragma once

#include <ostream>
#include <span>

#include "base/vec4.h"
#include "il/program.h"

namespace vek::test {

/// A small program that leaves a value, worked out by hand, in r0. Everything that runs IL must pass them all.
struct IlCase {
  const char* body;
  Vec4 expected;
};

std::span<const IlCase> IlCases();

/// The values of c0 to c7 for every case.
inline constexpr std::array<Vec4, 8> kIlCaseConstants{{
    {1, 2, 3, 4},
    {-0.5f, 0.25f, -8, 2.5f},
    {0, -1, 2, 0.5f},
    {3, 0, 4, 0},
    {2, 0, 0, 1},
    {0, 3, 1, 0},
    {1, 0, 1, 0},
    {0, 2, 0, 4},
}};

/// The whole program: r0 starts as (9, 9, 9, 9) and ends up in `IlCaseOutput`. The constants from c8 on are the case's.
il::Program IlCaseProgram(const IlCase& ilCase, il::Stage stage);

constexpr il::Register IlCaseOutput(il::Stage stage) {
  return {stage == il::Stage::Vertex ? il::RegisterType::Pos : il::RegisterType::PColor};
}

/// The words of two doubles: the first in x and y, the second in z and w.
Vec4 DoubleWords(double first, double second);

/// Programs of double-precision operations that leave their result in r0, to be run on `DoubleIlConstants` in c0 on
/// and compared bit for bit with the IL reference.
std::span<const char* const> DoubleIlCases();
std::span<const Vec4> DoubleIlConstants();

/// Within the error that approximations of the transcendental functions may have.
bool NearlyEqual(const Vec4& a, const Vec4& b);

inline std::ostream& operator<<(std::ostream& out, const IlCase& ilCase) { return out << ilCase.body; }

}  // namespace vek::test
