#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "hw/chip/vorn/vorn_registers.h"

namespace vek::gpu::vorn {

namespace reg = vek::vorn::reg;

/// Every register that a Vorn context's type-0 packets reach, by byte address.
class RegisterFile {
 public:
  static constexpr uint32_t kDwords = reg::kRegisterDwords;

  static constexpr bool Holds(uint32_t address) { return reg::DwordIndex(address) < kDwords; }
  uint32_t& operator[](uint32_t address) { return words_[reg::DwordIndex(address)]; }
  uint32_t operator[](uint32_t address) const { return words_[reg::DwordIndex(address)]; }

 private:
  std::vector<uint32_t> words_ = std::vector<uint32_t>(kDwords);
};

}  // namespace vek::gpu::vorn
