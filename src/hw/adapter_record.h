#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "hw/chip/chip_family.h"

namespace vek::hw {

/// Dword pairs that the kernel driver supplies to be written into one GPU's stream as they are.
struct PeerRegisterList {
  static constexpr uint32_t kMaxPairs = 4;
  uint32_t pairCount = 0;
  std::array<uint32_t, 2 * kMaxPairs> dwords{};
};

/// What the hardware layers need to know of an adapter.
struct DeviceAdapterRecord {
  uint32_t revision = 0;
  /// What the kernel driver and the microcode can do. From 1 on, target changes are announced by
  /// a packet; from 3, copies can count dwords; from 4, indexed draws share one index base.
  uint32_t capabilityLevel = 0;
  /// By table, then by GPU index.
  std::array<std::array<PeerRegisterList, 2>, 2> peerLists{};
  uint64_t videoMemoryBytes = 0;
  uint32_t memoryBusBits = 0;  ///< The width of the memory bus.
  /// The answers to `GetRegisterReadbackTable`, by slot.
  std::array<uint32_t, 32> registerValues{};
};

/// A register that the device reads through the kernel driver before it installs the layer.
struct RegisterReadbackEntry {
  enum class Kind { Read, WriteThenRead };
  Kind kind = Kind::Read;
  uint32_t slot = 0;
  uint32_t indexRegister = 0;  ///< For `WriteThenRead`, which writes `index` there first.
  uint32_t index = 0;
  uint32_t dataRegister = 0;
};

/// Empty for a family that has no layer.
std::span<const RegisterReadbackEntry> GetRegisterReadbackTable(ChipFamily family);

}  // namespace vek::hw
