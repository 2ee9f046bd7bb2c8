#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "hw/chip/chip_family.h"
#include "hw/chip/vorn/vorn_registers.h"

namespace vek::vorn {

/// The packets that write the whole register state of a context, and where each register's value lies in them.
/// Each context keeps a copy and changes its values through `positionOf`; attaching a command buffer sends the copy.
class RegisterImage {
 public:
  /// The packets, then one sink dword that takes the registers which the image does not hold.
  std::span<const uint32_t> dwords() const { return dwords_; }
  std::span<const uint32_t> packets() const { return std::span(dwords_).first(length_); }
  uint32_t positionOf(uint32_t address) const { return slots_[reg::DwordIndex(address) % reg::kRegisterDwords]; }
  /// The first of the indexed port's data dwords.
  uint32_t portDataPosition() const { return portData_; }

 private:
  friend class RegisterImageBuilder;

  std::vector<uint32_t> dwords_;
  std::array<uint32_t, reg::kRegisterDwords> slots_{};
  uint32_t length_ = 0;
  uint32_t portData_ = 0;
};

RegisterImage BuildRegisterImage(ChipFamily family);

/// The one-register writes that start every command buffer, as {header, value} pairs.
using RegisterDefaults = std::vector<uint32_t>;

/// `pipeConfig` is the value that the adapter read from the pipe configuration register.
RegisterDefaults BuildRegisterDefaults(ChipFamily family, uint32_t pipeConfig);

/// The pipe configuration as the command buffer's prologue writes it back.
uint32_t AdjustPipeConfigWord(uint32_t pipeConfig);

}  // namespace vek::vorn
