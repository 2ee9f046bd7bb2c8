// Peephole passes over an instruction list, between translation and assembly. They read only the records and the
// templates' dataflow columns, never machine code.
#pragma once

#include <cstdint>

#include "jit/x86/x86_emitter.h"

namespace vek::jit::x86 {

enum OptimizerPass : uint32_t {
  kPassRemoveDead = 0x01,
  kPassSchedule = 0x02,
  kPassForwardStores = 0x04,
  kPassPackTemporaries = 0x08,
  kPassMoveStores = 0x10,
};

/// Compile-flag bits that switch the optimizer or some of its passes on or off.
enum OptimizerProgramFlag : uint32_t {
  kProgramNoOptimizer = 0x4000000,
  kProgramSchedule = 0x8000000,
  kProgramHoistStores = 0x10000000,
  kProgramSortStores = 0x20000000,
};

/// A byte range of the register-file image, as offsets from EBX.
struct ImageRange {
  int32_t begin = 0;
  int32_t end = 0;
  bool contains(int32_t disp) const { return disp >= begin && disp < end; }
};

struct OptimizeRequest {
  uint32_t passes = 0;
  uint32_t programFlags = 0;
  /// The temporaries, which packing renumbers.
  ImageRange temps;
  /// The outputs: stores there are seen after the routine, so forwarding and removal leave them.
  ImageRange outputs;
};

/// What packing did: the slots used of those in the range.
struct PackResult {
  bool packed = false;
  bool refused = false;
  uint32_t slotsUsed = 0;
  uint32_t slotsInRange = 0;
};

/// Runs the requested passes in the order packing, forwarding, removal, store moves, scheduling. Running out of
/// memory sets the emitter's status.
PackResult JitOptimizeList(JitEmitter& e, JitBuffer& list, const OptimizeRequest& request);

/// Record indices where blocks start, ascending, ending with the record count: after every barrier, at every
/// branch target.
JitResult JitFindBlocks(JitEmitter& e, const JitBuffer& list);
/// Removes one record; later records, boundaries at or above it and branch targets above it move down by one.
void JitDeleteInstr(JitBuffer& list, std::span<uint32_t> boundaries, uint32_t index);
/// The same for several records at once, named by ascending indices, in one pass over the list.
void JitDeleteInstrs(JitBuffer& list, std::span<uint32_t> boundaries, std::span<const uint32_t> indices);

}  // namespace vek::jit::x86
