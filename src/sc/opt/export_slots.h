#pragma once

#include <array>
#include <vector>

#include "sc/ir/inst_data.h"

namespace vek::sc {

class FlowGraph;
class IRInst;

/// A value as an export reads it in one channel: the same definition, component and modifiers are the same value.
struct ExportedValue {
  const IRInst* def = nullptr;  ///< Null for a channel that is not written.
  int component = 0;
  bool neg = false;
  bool abs = false;

  bool operator==(const ExportedValue&) const = default;
};

/// One export of a vertex program to the pixel stage, with the value of each channel it writes.
struct ExportSlot {
  IRInst* exported;
  std::array<ExportedValue, kChannels> values{};
  /// The export whose register this one writes too, in channels that the other leaves free; null for none.
  IRInst* sharesRegisterWith = nullptr;
};

/// Where a channel that the pixel stage reads by its usage ends up: in which export, and in which of its channels.
struct OutputChannelRecord {
  InputUsage usage = InputUsage::Generic;
  int usageIndex = 0;
  int channel = 0;  ///< As the program wrote it.
  IRInst* holder = nullptr;
  int outputChannel = 0;
};

struct ExportSlots {
  /// Every export but the position and the point size.
  std::vector<ExportSlot> slots;
  std::vector<OutputChannelRecord> channels;
};

/// The exports of the exit block. One that writes no channel leaves the program.
ExportSlots CollectExportSlots(FlowGraph& graph);
/// Makes each value that the exports hand on take one channel of one export: a channel that repeats one of its own
/// export, and an export whose values another one writes too, are dropped, and their records point to where the value
/// is. Then each export's channels move to its first ones, and exports that `mayShare` lets share a register do so
/// when their channels fit together. An export that `mayShare` refuses keeps its register and its channels as written.
void PackExportSlots(ExportSlots& slots, bool (*mayShare)(const IRInst& exported));

/// Where a colour goes in the block of four colour outputs: front primary, back primary, front secondary, back
/// secondary; -1 for other exports.
int ColorOrderKey(const IRInst& exported);

}  // namespace vek::sc
