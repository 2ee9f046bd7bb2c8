#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "hw/chip/chip_family.h"
#include "hw/chip/vorn/tiling.h"

/// How the colour and depth units find a target that has a large layout. Its layout registers hold the layout's
/// words, and its base register holds the address shifted right by the family's target shift; a target without one
/// has zeros there, but for the unit's own control bits, and its plain address.
namespace vek::vorn {

/// 0 on families 0-3 and 15; 11 on 4-8 and 14, as the device groups them; 6 on 9-12.
constexpr uint32_t TargetAddressShiftOf(ChipFamily family) {
  if (IsWideVornFamily(family)) return 6;
  if ((family >= 4 && family <= 8) || family == 14) return 11;
  return 0;
}

/// The whole value is address, in units of 2^shift bytes: a shifted target lies on such a boundary, which the large
/// layouts' alignments keep.
constexpr uint32_t TargetBaseValue(uint64_t address, uint32_t shift) { return static_cast<uint32_t>(address >> shift); }
constexpr uint64_t TargetBaseAddress(uint32_t value, uint32_t shift) { return uint64_t{value} << shift; }

/// The unit's own bits in the first word of each form: the first form's lowest two, the second form's lowest one.
inline constexpr uint32_t kFirstFormControlBits = 3;
inline constexpr uint32_t kSecondFormControlBits = 1;
inline constexpr uint32_t kFirstFormWords = 7;
inline constexpr uint32_t kSecondFormWords = 10;

/// Whether the first word of a form's registers holds a layout: every layout's first word has bits above the
/// unit's own.
constexpr bool FirstFormHoldsLayout(uint32_t firstWord) { return (firstWord & ~kFirstFormControlBits) != 0; }
constexpr bool SecondFormHoldsLayout(uint32_t firstWord) { return (firstWord & ~kSecondFormControlBits) != 0; }

/// A layout's words as the layer's layout block holds them, from the registers of either form; nothing when neither
/// holds one. Word 10 takes the target shift.
std::optional<AddressDescriptor> TargetLayoutFromRegisters(std::span<const uint32_t, kFirstFormWords> firstForm,
                                                           std::span<const uint32_t, kSecondFormWords> secondForm,
                                                           uint32_t shift);

/// Whether a layout block's words describe a large layout: word 11 marks the first form, word 12 the second.
constexpr bool IsLargeLayout(const AddressDescriptor& words) { return words[11] != 0 || words[12] != 0; }

/// In a large layout a pixel's samples lie in the address bits that it leaves free between its neighbours.
constexpr uint64_t LargeLayoutSampleStride(uint32_t elementBytes) { return 4ull * elementBytes; }

/// The samples for which those free bits suffice: a six-sample layout of the second form has no such room.
constexpr bool LargeLayoutHoldsSamples(uint32_t samples) { return samples == 1 || samples == 2 || samples == 4; }

}  // namespace vek::vorn
