#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "hw/chip/vorn/pixel_words.h"

namespace vek::gpu::vorn {

using vek::vorn::PixelUnitClass;

/// The pixel unit's instruction and constant memories, filled by the register writes that reach them: through the
/// page register and the paged arrays in the base and extended classes, through the index and data port in the
/// unified class. The values stay in the register file too.
class PixelMemory {
 public:
  static constexpr uint32_t kAluSlots = 16 * vek::vorn::pixel::kAluPage;
  static constexpr uint32_t kTextureSlots = 16 * vek::vorn::pixel::kTexturePage;
  static constexpr uint32_t kConstantSlots = 16 * vek::vorn::pixel::kConstantPage;
  static constexpr uint32_t kUnifiedInstructions = 512;
  static constexpr uint32_t kUnifiedConstants = 512;

  explicit PixelMemory(PixelUnitClass unitClass) : class_(unitClass) {}

  /// Takes the value when the register is one of the memories' doors. False when the unified port runs past the
  /// end of its memory; the value is then dropped.
  bool write(uint32_t address, uint32_t value);

  PixelUnitClass unitClass() const { return class_; }
  /// Word w (0-4) of ALU slot i, and texture slot i, of the base and extended classes.
  uint32_t aluWord(uint32_t slot, unsigned w) const { return alu_[slot % kAluSlots][w]; }
  uint32_t textureWord(uint32_t slot) const { return texture_[slot % kTextureSlots]; }
  /// Component c of constant i: a 24-bit float below the unified class, the float's bits in it.
  uint32_t constant(uint32_t i, unsigned c) const { return constants_[i % constants_.size()][c]; }
  /// Word w of unified instruction i.
  uint32_t instructionWord(uint32_t i, unsigned w) const {
    return instructions_[(i % kUnifiedInstructions) * vek::vorn::pixel::kWordsPerUnifiedInstruction + w];
  }
  /// The words of the unified instructions from `first` to the end of the memory.
  std::span<const uint32_t> instructionWords(uint32_t first) const {
    return std::span(instructions_)
        .subspan(size_t{first % kUnifiedInstructions} * vek::vorn::pixel::kWordsPerUnifiedInstruction);
  }
  /// The unified class's integer constant i, and its boolean constants, one bit each.
  uint32_t integerConstant(uint32_t i) const { return integers_[i % vek::vorn::pixel::unified::kIntegerConstants]; }
  uint32_t booleanConstants() const { return integers_[vek::vorn::pixel::unified::kBooleanConstantWord]; }
  /// Counts the writes to the code, so that a decoded program knows when it is stale.
  uint64_t codeVersion() const { return codeVersion_; }
  /// Counts the writes to the float, integer and boolean constants likewise.
  uint64_t constantVersion() const { return constantVersion_; }

 private:
  PixelUnitClass class_;
  uint32_t page_ = 0;
  std::vector<std::array<uint32_t, 5>> alu_ = std::vector<std::array<uint32_t, 5>>(kAluSlots);
  std::vector<uint32_t> texture_ = std::vector<uint32_t>(kTextureSlots);
  std::vector<std::array<uint32_t, 4>> constants_ =
      std::vector<std::array<uint32_t, 4>>(class_ == PixelUnitClass::Unified ? kUnifiedConstants : kConstantSlots);
  std::vector<uint32_t> instructions_ =
      std::vector<uint32_t>(kUnifiedInstructions * vek::vorn::pixel::kWordsPerUnifiedInstruction);
  std::array<uint32_t, vek::vorn::pixel::unified::kIntegerConstants + 1> integers_{};
  bool portToConstants_ = false;
  uint32_t portWord_ = 0;
  uint64_t codeVersion_ = 0;
  uint64_t constantVersion_ = 0;
};

}  // namespace vek::gpu::vorn
