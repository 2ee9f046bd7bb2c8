/*
 * Writes the declared channels of one output to the stream-out buffers. RunsOf cuts the
 * declarations into runs that a single write can cover, and EmitStreamOut adds one flow word for
 * each, turning the register before and back after where needed.
 */
#include "sc/targets/yolt/asm/stream_out.h"

#include "sc/targets/yolt/asm/clause_writer.h"

namespace vek::sc {
namespace {

using namespace yolt;

/// Neighbouring channels that go to neighbouring words of one buffer.
struct Run {
  int buffer;
  int offset;
  int firstChannel;
  int length;
};

std::vector<Run> RunsOf(const StreamOutSetup& setup, int output) {
  std::vector<Run> runs;
  for (const StreamOutEntry& entry : setup.entries) {
    if (static_cast<int>(entry.output) != output) continue;
    const int buffer = static_cast<int>(entry.buffer % setup.strides.size());
    int offset = static_cast<int>(entry.offset);
    // Channels x, y and w from offset 2 make two runs: x and y at 2 and 3, then w alone at 4,
    // because z is missing between them.
    for (int c : ChannelSet::fromBits(entry.channelMask)) {
      Run* last = runs.empty() ? nullptr : &runs.back();
      if (last && last->buffer == buffer && last->offset + last->length == offset &&
          last->firstChannel + last->length == c) {
        ++last->length;
      } else {
        runs.push_back({buffer, offset, c, 1});
      }
      ++offset;
    }
  }
  return runs;
}

void RotateChannels(ClauseWriter& clauses, int reg, int by) {
  // All four moves share one group, so each reads the value from before the turn.
  MachineGroup group;
  for (int c = 0; c < kChannels; ++c)
    group.slots[c] = MachineOp::move(reg, c, MachineOperand::ofRegister(reg, (c + by) % kChannels));
  clauses.addGroup(group);
}

}  // namespace

/// A write puts channel c at its base plus c. Where that would need a base below zero, the register is turned first.
void EmitStreamOut(CodeBuilder& code, ClauseWriter& clauses, const StreamOutSetup& setup, int output, int reg) {
  if (!setup.enabled) return;
  for (const Run& run : RunsOf(setup, output)) {
    // Channels z and w bound for offset 1 are turned by 2 into x and y, and the base becomes 1
    // instead of -1.
    const int turn = run.offset < run.firstChannel ? run.firstChannel : 0;
    const int first = run.firstChannel - turn;
    if (turn) RotateChannels(clauses, reg, turn);
    clauses.close();
    code.addFlow(MemoryWord{.op = static_cast<FlowOp>(ToUnderlying(FlowOp::StreamOut0) + run.buffer),
                            .base = static_cast<uint16_t>(run.offset - first),
                            .dataRegister = static_cast<uint8_t>(reg),
                            .arraySize = static_cast<uint16_t>(first + run.length - 1),
                            .channelMask = static_cast<uint8_t>(LowMask(run.length) << first)});
    // Completes the full circle, so later readers find the register as it was.
    if (turn) RotateChannels(clauses, reg, kChannels - turn);
  }
}

}  // namespace vek::sc
