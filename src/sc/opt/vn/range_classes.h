#pragma once

#include <cstdint>

/// What value numbering knows of a value's range besides its number: a sign class and a
/// magnitude class, each a small lattice whose code 0 means nothing is known.
namespace vek::sc {

class CompilerContext;
class IRInst;
class ValueNumberRecord;

enum class SignClass : uint8_t {
  Unknown = 0,
  Negative = 1,
  NotPositive = 2,
  Zero = 3,
  NotZero = 4,
  NotNegative = 5,
  Positive = 6,
};
inline constexpr int kSignClasses = 7;

enum class MagnitudeClass : uint8_t {
  Unknown = 0,
  One = 1,
  Zero = 2,
  MinusOne = 3,
  UnitInterval = 4,          ///< Within [0, 1].
  NegativeUnitInterval = 5,  ///< Within [-1, 0].
};
inline constexpr int kMagnitudeClasses = 6;

struct RangeClasses {
  SignClass sign = SignClass::Unknown;
  MagnitudeClass magnitude = MagnitudeClass::Unknown;
  constexpr bool operator==(const RangeClasses&) const = default;
};

/// How the bits of an operand are read.
enum class ValueType : uint8_t { Unknown = 0, Integer = 1, Float = 2 };

/// The operations whose tables combine the classes of their operands.
enum class RangeOperation : uint8_t { Add, Mul, Max, Min, Select };
enum class RangeMap : uint8_t { Abs, Neg, Clamp };

/// The tables of one lattice: five binary operations and three unary maps.
template <class Class, int N>
struct RangeLattice {
  Class binary[5][N][N];
  Class unary[3][N];

  constexpr Class combine(RangeOperation op, Class a, Class b) const {
    return binary[static_cast<int>(op)][static_cast<int>(a)][static_cast<int>(b)];
  }
  constexpr Class map(RangeMap map, Class a) const { return unary[static_cast<int>(map)][static_cast<int>(a)]; }
};

extern const RangeLattice<SignClass, kSignClasses> kSignLattice;
extern const RangeLattice<MagnitudeClass, kMagnitudeClasses> kMagnitudeLattice;

/// Of source i of `inst` (0: its result) in `channel`, found by following moves, phis and literals.
ValueType ValueTypeOfOperand(const IRInst& inst, int i, int channel);
SignClass SignClassOfConstant(uint32_t value, const IRInst& inst, int i, int channel);
MagnitudeClass MagnitudeClassOfConstant(uint32_t value, const IRInst& inst, int i, int channel);

/// The classes of a channel that is not a known constant, stored in the channel's own entry. The
/// magnitude step answers whether the clamp modifier changed the class, so that it matters.
void ComputeSignClass(ValueNumberRecord& record, int channel);
bool ComputeMagnitudeClass(ValueNumberRecord& record, int channel);
/// The classes of every written channel of the record's result, from constants or entries.
void SetResultSignClasses(ValueNumberRecord& record);
void SetResultMagnitudeClasses(ValueNumberRecord& record);
/// The ranges that FRACT_V, the float SETs and the squares of DOT3_V and DOT4_V have by themselves.
void MarkRangeIntrinsics(ValueNumberRecord& record);

}  // namespace vek::sc
