#pragma once

#include <array>
#include <cstdint>

#include "sc/ir/channels.h"

namespace vek::sc {

class ValueNumberRecord;

/// The smallest k from 0 to 31 with value <= 2^k; 32 when there is none.
int CeilLog2(uint32_t value);

/// How n / d is computed for n of `bits` bits: (n * multiplier) >> (32 + shift), or n >> log for a power of two.
struct DivisionMagic {
  int log = 0;
  bool powerOfTwo = false;
  /// Up to 33 bits.
  uint64_t multiplier = 0;
  int shift = 0;
};
DivisionMagic ComputeDivisionMagic(uint32_t d, int bits);

/// The value rules of UDIV_PREVN and UMOD_PREVN: they answer as the other value rules' hooks.
int SimplifyUnsignedDivision(ValueNumberRecord& record, std::array<uint32_t, kChannels>& results);
int SimplifyUnsignedRemainder(ValueNumberRecord& record, std::array<uint32_t, kChannels>& results);

}  // namespace vek::sc
