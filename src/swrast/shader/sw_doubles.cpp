/*
 * Runs the double instructions of the IL on registers that hold two doubles as four floats. Words
 * are joined into doubles bit for bit and split again after the arithmetic, so the floats carry
 * bits and not numbers. `ApplyDoubleModifiers` changes a source before `ComputeDoubles` takes it,
 * and touches sign bits alone.
 */
#include <cmath>

#include "swrast/shader/sw_arithmetic.h"

namespace vek::swrast {
namespace {

using enum il::Opcode;

constexpr uint32_t kSignBit = 0x80000000;

/// The double whose low word is at `low`, and the high word after it.
double DoubleAt(const Vec4& words, unsigned low) {
  return std::bit_cast<double>(std::array{words[low], words[low + 1]});
}

void PutDouble(Vec4& words, unsigned low, double value) {
  const auto pair = std::bit_cast<std::array<float, 2>>(value);
  words[low] = pair[0];
  words[low + 1] = pair[1];
}

float Mask(bool holds) { return std::bit_cast<float>(holds ? ~0u : 0u); }

}  // namespace

bool IsDoubleOperation(const il::OpcodeInfo& info) {
  return info.sourceType == il::DataType::Double || info.resultType == il::DataType::Double;
}

void ApplyDoubleModifiers(const il::Source& source, Vec4& words) {
  // The sign of a double is the top bit of its high word, in y or w, so the bits of `negate` for x
  // and z are not looked at. Clearing comes before flipping, so that both together give -|x|.
  for (unsigned high : {1u, 3u}) {
    uint32_t bits = std::bit_cast<uint32_t>(words[high]);
    if (source.absolute) bits &= ~kSignBit;
    if (source.negate >> high & 1) bits ^= kSignBit;
    words[high] = std::bit_cast<float>(bits);
  }
}

Vec4 ComputeDoubles(const il::Instruction& instruction, const Vec4& a, const Vec4& b, const Vec4& c) {
  Vec4 result{};
  // Both halves of the result come from the first double: 8.0 puts the exponent 4, as integer
  // bits, in x and y, and the fraction 0.5 in z and w.
  if (instruction.opcode == DFrexp) {
    int exponent = 0;
    const double fraction = std::frexp(DoubleAt(a, 0), &exponent);
    result[0] = result[1] = std::bit_cast<float>(exponent);
    PutDouble(result, 2, fraction);
    return result;
  }
  for (unsigned low : {0u, 2u}) {
    const double x = DoubleAt(a, low), y = DoubleAt(b, low), z = DoubleAt(c, low);
    switch (instruction.opcode) {
      case DAdd: PutDouble(result, low, x + y); break;
      case DMul: PutDouble(result, low, x * y); break;
      case DMad: PutDouble(result, low, x * y + z); break;
      case DDiv: PutDouble(result, low, x / y); break;
      // Rounding down keeps negative values from giving a negative fraction: -1.25 gives 0.75.
      case DFrc: PutDouble(result, low, x - std::floor(x)); break;
      case DLdexp: PutDouble(result, low, std::ldexp(x, std::bit_cast<int32_t>(b[low]))); break;
      // The floats are taken from x and z; y and w are not converted.
      case FToD: PutDouble(result, low, a[low]); break;
      case DToF: result[low] = result[low + 1] = static_cast<float>(x); break;
      case DEq: result[low] = result[low + 1] = Mask(x == y); break;
      case DNe: result[low] = result[low + 1] = Mask(x != y); break;
      case DGe: result[low] = result[low + 1] = Mask(x >= y); break;
      case DLt: result[low] = result[low + 1] = Mask(x < y); break;
      default: break;
    }
  }
  return result;
}

}  // namespace vek::swrast
