#pragma once

#include <cstdint>

namespace vek {

/// The number by which the kernel driver names a GPU design, 0 to 22.
using ChipFamily = uint32_t;

constexpr bool IsYoltFamily(ChipFamily family) { return family == 13 || (family >= 16 && family <= 22); }

constexpr bool IsVornFamily(ChipFamily family) { return family <= 15 && family != 13; }

/// Families 9-12: wider Vorn chips, whose vertex unit has room for 1024 instructions and keeps more in flight.
constexpr bool IsWideVornFamily(ChipFamily family) { return family >= 9 && family <= 12; }

/// The second wave of Yolt chips: a third program stage, a copy packet, wider unit masks.
constexpr bool IsLateYoltFamily(ChipFamily family) { return family == 19 || family == 21 || family == 22; }

/// The families whose command streams and programs one GPU runs alike: each generation, parted where its register
/// layout changes.
enum class RegisterDesign { Vorn, WideVorn, Yolt, LateYolt, None };

constexpr RegisterDesign RegisterDesignOf(ChipFamily family) {
  if (IsWideVornFamily(family)) return RegisterDesign::WideVorn;
  if (IsVornFamily(family)) return RegisterDesign::Vorn;
  if (IsLateYoltFamily(family)) return RegisterDesign::LateYolt;
  if (IsYoltFamily(family)) return RegisterDesign::Yolt;
  return RegisterDesign::None;
}

}  // namespace vek
