#pragma once

#include <cstdint>

#include "context/table/slot.h"

/// What the driver and the OpenGL runtime agree on, beyond the driver's exported functions.
namespace vek::context {

using RuntimeEntries = std::array<EntryFunction, kRuntimeSlotCount>;

/// The OpenGL 1.1 entries of a context, as the runtime receives them.
struct ProcTable {
  uint32_t entryCount = 0;
  RuntimeEntries entries{};
};

/// Makes the table the calling thread's.
using SetProcTableCallback = void (*)(const ProcTable*);

/// Gives the array through which the calling thread's GL calls jump, or null when the driver may not write it.
inline constexpr char kThreadEntriesExport[] = "vekRuntimeThreadEntries";
using ThreadEntriesQuery = RuntimeEntries*();

/// On whose behalf the calling thread is calling GL.
enum class RuntimeCaller { Application, Swap, ProcLookup };

inline constexpr char kCallerExport[] = "vekRuntimeCaller";
using CallerQuery = RuntimeCaller();

}  // namespace vek::context
