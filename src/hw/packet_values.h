#pragma once

#include <bit>
#include <cstdint>

#include "hw/chip/relocation.h"
#include "hw/surface_description.h"

/// What both layers put into their packets.
namespace vek::hw {

constexpr uint32_t Low32(uint64_t value) { return static_cast<uint32_t>(value); }
constexpr uint32_t High32(uint64_t value) { return static_cast<uint32_t>(value >> 32); }
constexpr uint32_t FloatBits(float value) { return std::bit_cast<uint32_t>(value); }

/// The relocation entry for an address in `memory`.
constexpr RelocationEntry Relocation(const SurfaceAddressRef& memory, RelocationKind kind, uint32_t value,
                                     uint32_t slot = 0, bool written = false) {
  return {.handle = memory.handle,
          .kind = kind,
          .slot = slot,
          .written = written,
          .allocationWord = memory.allocationWord,
          .value = value};
}

}  // namespace vek::hw
