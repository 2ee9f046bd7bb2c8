#pragma once

#include <span>
#include <string>

#include "hw/chip/vorn/pixel_code.h"
#include "hw/chip/vorn/pixel_words.h"

namespace vek::vorn::pixel {

/// One instruction as text. An ALU instruction lists its sources, then each unit's operation on its arguments (s0-s2
/// the slots, p the pre-subtract) and where the result goes:
/// "r4 r5 c3 | r4 r5 r6: MAD s0.xyz, -s1.yzx, 0.5 > r7.xyz o0.xyz; MIN s0.w, s1.x > o0.w".
std::string PrintAlu(std::span<const uint32_t, 5> words, bool extended);
std::string PrintTexture(uint32_t word);
std::string PrintUnified(std::span<const uint32_t, 6> words);

/// Numbered records of a program in the compilers' format, for the unit of `unitClass`.
std::string PrintPixelProgram(std::span<const PixelInstruction> records, PixelUnitClass unitClass);

}  // namespace vek::vorn::pixel
