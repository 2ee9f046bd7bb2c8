// The entries of the constant pool that generated code reads: 16 bytes each, the value in every lane, at
// [EBX + JitDecodeOperand(pool file, entry)].
#pragma once

#include <cstdint>

namespace vek::jit::x86 {

enum class PoolEntry : uint16_t {
  /// Written by generated code: the routine keeps its MXCSR image here.
  Scratch = 0,
  /// Two entries through which the SSE-only set moves values between MMX and XMM registers.
  Transfer = 1,
  /// From here on, program constants splatted across the lanes.
  FirstSplat = 7,
  MinusOne = 72,
  MinusHalf = 73,
  Zero = 74,
  Half = 75,
  Quarter = 76,
  Eighth = 77,
  One = 78,
  Two = 79,
  Three = 80,
  Log2E = 81,
  F127 = 82,
  MinusF127 = 83,
  F2Pow24 = 84,
  MinusF2Pow24 = 85,
  /// Doubles, one per pair of lanes.
  MinusD2Pow31 = 86,
  D2Pow31 = 87,
  FloatMax = 88,
  MinusFloatMax = 89,
  Infinity = 90,
  MinusInfinity = 91,
  DefaultNan = 92,
  MantissaMask = 93,
  AllOnes = 94,
  AbsMask = 95,
  SignMask = 96,
  IntOne = 97,
  Int127 = 98,
  ByteMask = 99,
  /// -(L + 1) and L + 1, L being the size of the file that relative addressing indexes.
  MinusRelativeLimit = 106,
  RelativeLimit = 107,
  RoundingMagic = 108,
  /// The largest float below 2^31, -2^31 and the largest float below 2^32: the conversion clamps.
  IntMaxFloat = 109,
  MinusF2Pow31 = 110,
  UintMaxFloat = 111,
  Pi = 112,
  HalfPi = 113,
  TwoPi = 114,
  InverseTwoPi = 115,
  F255 = 116,
  InverseF255 = 117,
  InverseF32767 = 118,
  InverseF65535 = 119,
  InverseF511 = 120,
  TenBits = 121,
  HalfExponentBias = 122,
  FifteenBits = 123,
  /// Seven coefficients.
  ExpSeries = 124,
  /// Nine coefficients.
  LogSeries = 131,
  /// Seven coefficients.
  SineSeries = 140,
  /// The clip-code bits 2 << n, n = 0..15, as integers; the first is also the step of two vertex numbers.
  ClipBits = 147,
  IntTwo = ClipBits,
  /// 0x400, one step of a half float's exponent field.
  HalfExponentStep = ClipBits + 9,
  F2PowMinus32 = 168,
  F2Pow31Word = 169,
  /// Integers: each lane's number, then the lanes that one group holds.
  LaneNumbers = 170,
  GroupLanes = 171,
  /// Doubles, one per pair of lanes: what 32-bit normalised integers are scaled by, and 1.0.
  DInverse2Pow32Less1 = 172,
  DOne = 173,
};

}  // namespace vek::jit::x86
