/*
 * Stores register writes in the pixel unit's instruction and constant memories and counts each
 * stored word, so that a decoded program can tell whether it still fits. In the unified class a
 * write to the index register aims the data port, and each data write moves it on by a word. In
 * the other classes the page register picks which sixteenth of a memory the paged arrays reach, so
 * it must be set before the data it steers.
 */
#include "gpu/vorn/pixel/pixel_memory.h"

#include "hw/chip/vorn/vorn_registers.h"

namespace vek::gpu::vorn {

namespace reg = vek::vorn::reg;
namespace pixel = vek::vorn::pixel;

namespace {

/// The index of `address` in a run of `count` registers from `first`, or -1.
int64_t IndexIn(uint32_t address, uint32_t first, uint32_t count, uint32_t stride = 4) {
  // The lower bound comes first because the unsigned subtraction would wrap below it.
  if (address < first || (address - first) % stride != 0 || (address - first) / stride >= count) return -1;
  return (address - first) / stride;
}

}  // namespace

bool PixelMemory::write(uint32_t address, uint32_t value) {
  if (class_ == PixelUnitClass::Unified) {
    if (address == reg::kPixelInstructionIndex) {
      portToConstants_ = (value & reg::kPixelConstantPort) != 0;
      // The port counts in words: constant 3 starts at word 12, instruction 3 at word 18.
      portWord_ = (value & 0x1FF) * (portToConstants_ ? 4 : pixel::kWordsPerUnifiedInstruction);
    } else if (address == reg::kPixelInstructionData) {
      // The port moves on even when the word is then dropped.
      const uint32_t at = portWord_++;
      if (portToConstants_) {
        if (at >= constants_.size() * 4) return false;
        constants_[at / 4][at % 4] = value;
        ++constantVersion_;
      } else {
        if (at >= instructions_.size()) return false;
        instructions_[at] = value;
        ++codeVersion_;
      }
    } else if (const int64_t i = IndexIn(address, reg::kPixelConstants, pixel::unified::kIntegerConstants + 1);
               i >= 0) {
      integers_[static_cast<size_t>(i)] = value;
      ++constantVersion_;
    }
    return true;
  }
  if (address == reg::kPixelPageSelect) {
    page_ = value & 15;
    return true;
  }
  for (unsigned w = 0; w < 5; ++w) {
    if (const int64_t i = IndexIn(address, reg::kPixelAluCode[w], pixel::kAluPage); i >= 0) {
      alu_[page_ * pixel::kAluPage + static_cast<uint32_t>(i)][w] = value;
      ++codeVersion_;
      return true;
    }
  }
  if (const int64_t i = IndexIn(address, reg::kPixelTextureCode, pixel::kTexturePage); i >= 0) {
    texture_[page_ * pixel::kTexturePage + static_cast<uint32_t>(i)] = value;
    ++codeVersion_;
  } else if (const int64_t j = IndexIn(address, reg::kPixelConstants, 4 * pixel::kConstantPage); j >= 0) {
    constants_[page_ * pixel::kConstantPage + static_cast<uint32_t>(j) / 4][j % 4] = value;
    ++constantVersion_;
  }
  return true;
}

}  // namespace vek::gpu::vorn
