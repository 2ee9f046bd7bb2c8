#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vek::context {

/// A GL command's place in every dispatch table.
enum class Slot : uint16_t {
#define CMD(slot, name, ...) name = slot,
#include "context/table/commands.def"
#undef CMD
};

inline constexpr size_t kSlotCount = 689;
/// The OpenGL 1.1 commands, which the runtime exports itself, come first.
inline constexpr size_t kRuntimeSlotCount = 336;

constexpr size_t SlotIndex(Slot slot) { return static_cast<size_t>(slot); }

/// The name that applications use, such as "glClear".
const char* SlotName(Slot slot);

/// An entry function without its type. Only `EraseEntry` makes one and only `Call` calls one.
using EntryFunction = void (*)();
using Entries = std::array<EntryFunction, kSlotCount>;

}  // namespace vek::context
