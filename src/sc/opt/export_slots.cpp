#include "sc/opt/export_slots.h"

#include <algorithm>

#include "sc/ir/flow_graph.h"

namespace vek::sc {
namespace {

ExportSlot SlotOf(IRInst& exported) {
  ExportSlot slot{&exported};
  const IROperand& value = exported.source(1);
  for (int c : exported.writtenChannels()) slot.values[c] = {value.def(), value.swizzle[c], value.neg, value.abs};
  return slot;
}

void Drop(ExportSlot& slot, int channel) {
  slot.exported->dest.mask = slot.exported->dest.mask.restricted(~ChannelSet::only(channel));
  slot.values[channel] = {};
}

void Redirect(std::vector<OutputChannelRecord>& channels, const IRInst* from, int fromChannel, IRInst* to,
              int toChannel) {
  for (OutputChannelRecord& record : channels) {
    if (record.holder != from || record.outputChannel != fromChannel) continue;
    record.holder = to;
    record.outputChannel = toChannel;
  }
}

/// The channel of `slot` that holds `value`, or -1.
int ChannelHolding(const ExportSlot& slot, const ExportedValue& value) {
  for (int c = 0; c < kChannels; ++c) {
    if (slot.values[c].def && slot.values[c] == value) return c;
  }
  return -1;
}

bool ContainedIn(const ExportSlot& inner, const ExportSlot& outer) {
  for (const ExportedValue& value : inner.values) {
    if (value.def && ChannelHolding(outer, value) < 0) return false;
  }
  return true;
}

int WrittenCount(const ExportSlot& slot) { return slot.exported->writtenChannels().count(); }

/// Channel `from` of the export's value goes to channel `to`, which it does not write.
void MoveChannel(ExportSlot& slot, int from, int to, std::vector<OutputChannelRecord>& channels) {
  IRInst& exported = *slot.exported;
  IROperand value = exported.source(1);
  value.swizzle.set(to, value.swizzle[from]);
  value.swizzle.set(from, Swizzle::kUnused);
  exported.setSource(1, value);
  exported.dest.mask = (exported.writtenChannels() - ChannelSet::only(from)) | ChannelSet::only(to);
  std::swap(slot.values[from], slot.values[to]);
  Redirect(channels, &exported, from, &exported, to);
}

/// The written channels move to the front, so that the free ones of a register are its last.
void MoveChannelsDown(ExportSlot& slot, std::vector<OutputChannelRecord>& channels) {
  for (int c = 0; c < kChannels; ++c) {
    if (slot.exported->writesChannel(c)) continue;
    int next = c + 1;
    while (next < kChannels && !slot.exported->writesChannel(next)) ++next;
    if (next == kChannels) return;
    MoveChannel(slot, next, c, channels);
  }
}

/// The guest's channels, which are its first ones, follow the host's.
void ShareRegister(ExportSlot& host, int hostChannels, ExportSlot& guest, std::vector<OutputChannelRecord>& channels) {
  for (int c = WrittenCount(guest) - 1; c >= 0; --c) MoveChannel(guest, c, c + hostChannels, channels);
  guest.sharesRegisterWith = host.exported;
}

}  // namespace

int ColorOrderKey(const IRInst& exported) {
  const bool primary = exported.dest.file == RegFile::PrimaryColor;
  if (!primary && exported.dest.file != RegFile::SecondaryColor) return -1;
  const int index = exported.io().number;
  return index <= 1 ? 2 * !primary + index : 4 + index;
}

ExportSlots CollectExportSlots(FlowGraph& graph) {
  ExportSlots found;
  std::vector<IRInst*> exports;
  for (IRInst* inst : graph.exit()->instructions()) {
    if (inst->isExport() && inst != graph.exports.position && inst != graph.exports.pointSize) exports.push_back(inst);
  }
  for (IRInst* inst : exports) {
    if (inst->writtenChannels().empty()) {
      inst->remove();
      continue;
    }
    found.slots.push_back(SlotOf(*inst));
    for (int c : inst->writtenChannels()) {
      const ChannelDeclaration& declared = inst->io().channels[c];
      found.channels.push_back({declared.usage, declared.index, c, inst, c});
    }
  }
  return found;
}

void PackExportSlots(ExportSlots& found, bool (*mayShare)(const IRInst& exported)) {
  std::vector<ExportSlot>& slots = found.slots;
  // An export that keeps a register of its own keeps all of its channels there too: the rasteriser reads them in
  // place.
  for (ExportSlot& slot : slots) {
    if (!mayShare(*slot.exported)) continue;
    for (int c = 1; c < kChannels; ++c) {
      if (!slot.values[c].def) continue;
      const auto earlier = std::find(slot.values.begin(), slot.values.begin() + c, slot.values[c]);
      if (earlier == slot.values.begin() + c) continue;
      Redirect(found.channels, slot.exported, c, slot.exported, static_cast<int>(earlier - slot.values.begin()));
      Drop(slot, c);
    }
  }
  // The widest exports are kept first, so that a narrower one drops into the first that holds all it writes.
  for (int written = kChannels; written >= 1; --written) {
    for (size_t a = 0; a < slots.size(); ++a) {
      if (slots[a].exported->writtenChannels().count() != written) continue;
      for (size_t b = 0; b < slots.size();) {
        if (b == a || !mayShare(*slots[b].exported) || !ContainedIn(slots[b], slots[a])) {
          ++b;
          continue;
        }
        for (int c = 0; c < kChannels; ++c) {
          if (slots[b].values[c].def)
            Redirect(found.channels, slots[b].exported, c, slots[a].exported,
                     ChannelHolding(slots[a], slots[b].values[c]));
        }
        slots[b].exported->remove();
        slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(b));
        if (b < a) --a;
      }
    }
  }
  // The partly used registers take, first fit, the exports that fit into what they leave free.
  for (ExportSlot& slot : slots)
    if (mayShare(*slot.exported)) MoveChannelsDown(slot, found.channels);
  for (size_t host = 0; host < slots.size(); ++host) {
    if (slots[host].sharesRegisterWith || !mayShare(*slots[host].exported)) continue;
    int used = WrittenCount(slots[host]);
    for (size_t guest = host + 1; guest < slots.size() && used < kChannels; ++guest) {
      ExportSlot& candidate = slots[guest];
      const bool isHost = std::any_of(slots.begin(), slots.end(), [&](const ExportSlot& other) {
        return other.sharesRegisterWith == candidate.exported;
      });
      if (candidate.sharesRegisterWith || isHost || !mayShare(*candidate.exported)) continue;
      if (used + WrittenCount(candidate) > kChannels) continue;
      ShareRegister(slots[host], used, candidate, found.channels);
      used += WrittenCount(candidate);
    }
  }
}

}  // namespace vek::sc
