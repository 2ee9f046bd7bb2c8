/*
 * Gives the selected performance counters hardware slots, programs and clears them, has the GPU
 * copy their counts to memory, and hands those counts back per selection. Everything passes
 * through one CounterSet: Assign fills its slots, BuildCounterReadList lays out their result
 * offsets, and the sample and readback functions use both. The read list therefore has to be built
 * again after a selection changes, before the next sample. The CPU side reads result memory
 * directly and does not wait for the GPU.
 */
#include <algorithm>
#include <cstring>

#include "hw/chip/vorn/vorn_counter_registers.h"
#include "hw/vorn/vorn_groups.h"

namespace vek::vorn {

using hw::HwCounterSelection;
using hw::PerfMonitorState;

namespace {

using namespace reg;

// The spacing of results in memory; GetCounterResults reads only the first four bytes of each.
constexpr uint32_t kResultBytes = 16;
constexpr uint32_t kSelectionsPerBlock = 4;

using Group = CounterGroup;
// Sets both the order of the copies and the layout of the results, since BuildCounterReadList
// hands out offsets in this order.
constexpr Group kReadOrder[] = {Group::Assembly,    Group::Setup, Group::Vertex, Group::Color,
                                Group::RegisterBus, Group::Depth, Group::Shared};

// A counter number means something only together with its block, because several blocks can share
// a group's slots.
struct Slot {
  uint32_t block = 0;
  uint32_t counter = 0;
};

class CounterSet final : public PerfMonitorState {
 public:
  hw::ResultMemory results;
  std::array<std::array<Slot, kMaxCounterSlots>, kCounterGroups> slots{};
  // Only the first used[g] entries of slots[g] are valid, and the same indices reach that group's
  // counter registers.
  std::array<uint32_t, kCounterGroups> used{};
  /// For each block and selection, the group's slot that counts it, or none.
  std::array<std::array<int8_t, kSelectionsPerBlock>, kCountedBlocks> countedBy{};
  // Here the counter is a register address, not the counter number that a Slot holds.
  struct Read {
    uint32_t counter = 0;
    uint32_t offset = 0;
  };
  std::vector<Read> readList;
  /// The result offset of each group's slots.
  std::array<std::array<uint32_t, kMaxCounterSlots>, kCounterGroups> offsets{};

  uint32_t slotTotal() const {
    uint32_t total = 0;
    for (uint32_t n : used) total += n;
    return total;
  }
  // Also the offset of the completion dword: three slots take 48 bytes, and the dword lies at byte
  // 48.
  uint32_t resultBytes() const { return kResultBytes * slotTotal(); }
};

// The most slots that a group may have in use once all selections are placed.
struct Limits {
  uint32_t registerBus, vertex, others;
};
constexpr Limits kCreateLimits{2, 2, 3};
constexpr Limits kReconfigureLimits{2, 3, 4};

/// Gives each selection a slot of its block's group. Fails when the shared groups are asked for too much, or a group
/// holds more than the limits allow.
bool Assign(const Device& device, CounterSet& set, const HwCounterSelection& selection, const Limits& limits) {
  set.slots = {};
  set.used = {};
  // Minus one marks a selection without a slot, which GetCounterResults leaves at zero.
  for (auto& block : set.countedBy) block.fill(-1);
  uint32_t sharedSelections = 0, colorSelections = 0;
  for (uint32_t block = 0; block < kCountedBlocks; ++block) {
    const auto group = static_cast<size_t>(CounterGroupOfBlock(block));
    for (uint32_t i = 0; i < kSelectionsPerBlock; ++i) {
      const uint32_t counter = selection[block * hw::kCounterSelectionSlots + i];
      if (counter == hw::kNoCounter) continue;
      // Counted before the search for duplicates, so selecting one counter twice uses two of the
      // shared allowance but only one slot.
      if (block >= 4 && block <= 7) ++sharedSelections;
      if (block == 9 || block == 10) ++colorSelections;
      // Equal counters of one block share a slot. If selections 0 and 2 both ask for counter 5,
      // both point at the same slot and the group grows by one.
      const auto held = std::find_if(set.slots[group].begin(), set.slots[group].begin() + set.used[group],
                                     [&](const Slot& s) { return s.block == block && s.counter == counter; });
      if (held != set.slots[group].begin() + set.used[group]) {
        set.countedBy[block][i] = static_cast<int8_t>(held - set.slots[group].begin());
        continue;
      }
      if (set.used[group] == CounterRegistersOf(Group{static_cast<uint8_t>(group)}).slots)
        continue;  // a full group drops it
      set.countedBy[block][i] = static_cast<int8_t>(set.used[group]);
      set.slots[group][set.used[group]++] = {block, counter};
    }
  }
  if (sharedSelections > (device.traits.wide ? 3u : 4u) || colorSelections > 4) return false;
  const auto over = [&](Group group, uint32_t limit) { return set.used[static_cast<size_t>(group)] > limit; };
  if (over(Group::RegisterBus, limits.registerBus) || over(Group::Vertex, limits.vertex)) return false;
  for (Group group : {Group::Assembly, Group::Setup, Group::Shared, Group::Depth, Group::Color})
    if (over(group, limits.others)) return false;
  return true;
}

hw::MemoryNeed GetCounterResultSize(LayerContext&, uint32_t registers) {
  // The extra unit leaves room for the completion dword behind the results: three registers need
  // 64 bytes.
  return {(uint64_t{registers} + 1) * kResultBytes, kResultBytes};
}

std::unique_ptr<PerfMonitorState> CreateCounterSet(LayerContext& context, const HwCounterSelection& selection,
                                                   const hw::ResultMemory& results) {
  auto set = std::make_unique<CounterSet>();
  set->results = results;
  if (!Assign(context.device, *set, selection, kCreateLimits)) return nullptr;
  set->registerCount = set->slotTotal();
  return set;
}

bool ReconfigureCounterSet(LayerContext& context, PerfMonitorState& state, const HwCounterSelection& selection) {
  auto& set = static_cast<CounterSet&>(state);
  // Assign overwrites the slots as it goes, so a refused selection does not bring the previous one
  // back.
  if (!Assign(context.device, set, selection, kReconfigureLimits)) {
    set.registerCount = 0;
    return false;
  }
  set.registerCount = set.slotTotal();
  return true;
}

void BuildCounterReadList(LayerContext&, PerfMonitorState& state) {
  auto& set = static_cast<CounterSet&>(state);
  set.readList.clear();
  uint32_t offset = 0;
  // With two Assembly slots and one Setup slot, the offsets are 0 and 16, then 32.
  for (Group group : kReadOrder) {
    const auto g = static_cast<size_t>(group);
    for (uint32_t slot = 0; slot < set.used[g]; ++slot) {
      set.offsets[g][slot] = offset;
      set.readList.push_back({CounterRegistersOf(group).counters[slot], offset});
      offset += kResultBytes;
    }
  }
}

/// The select word of one register: each slot's counter number with its two enable bits.
uint32_t SelectWord(const Device& device, const CounterSet& set, uint32_t block, uint32_t address) {
  // Several slots can share a select register, so the word gathers all slots of this block that
  // map to the address. With first 0, step 8 and enable bits, counter 5 in slot 1 adds 0xC500.
  const auto group = static_cast<size_t>(CounterGroupOfBlock(block));
  const CounterSelectField field = CounterSelectFieldOf(device.family, block);
  uint32_t word = 0;
  for (uint32_t slot = 0; slot < set.used[group]; ++slot) {
    const Slot& s = set.slots[group][slot];
    if (s.block != block || CounterSelectRegister(device.family, block, slot) != address) continue;
    const uint32_t position = field.first + field.step * slot;
    // Slots of a byte each carry their enable bits above the number.
    const uint32_t enable = field.hasEnableBits() ? 0xC0u << position : 0;
    // The mask keeps a large counter number out of the neighbouring fields.
    word |= (s.counter & LowMask(field.width)) << position | enable;
  }
  return word;
}

void StartCounters(LayerContext& context, const PerfMonitorState& state) {
  const auto& set = static_cast<const CounterSet&>(state);
  PacketWriter out(context);
  out.reserve(96);
  out.write(kColorCacheControl, color_cache::kFlushAndFree);
  out.write(kWaitUntil, wait_until::kThreeDIdle | wait_until::kTwoDIdle);
  std::vector<uint32_t> written;
  for (uint32_t block = 0; block < kCountedBlocks; ++block) {
    const auto group = static_cast<size_t>(CounterGroupOfBlock(block));
    for (uint32_t slot = 0; slot < set.used[group]; ++slot) {
      if (set.slots[group][slot].block != block) continue;
      const uint32_t address = CounterSelectRegister(context.device.family, block, slot);
      // SelectWord already holds every slot of the register, so one write is enough.
      if (std::ranges::find(written, address) != written.end()) continue;
      written.push_back(address);
      out.set(address, SelectWord(context.device, set, block, address));
    }
  }
  // The counters are cleared after the selects are written, so that they start from zero with the
  // new selection.
  for (size_t group = 0; group < set.used.size(); ++group)
    for (uint32_t slot = 0; slot < set.used[group]; ++slot)
      out.write(CounterRegistersOf(Group{static_cast<uint8_t>(group)}).counters[slot], 0);
}

/// The place just after the results, where the GPU signals that the copies are done.
uint64_t CompletionAddress(const CounterSet& set) { return set.results.gpu.gpuAddress() + set.resultBytes(); }

// Mark, signal and wait must all name the same scratch register.
constexpr uint32_t kScratch = 254;

void EmitMark(PacketWriter& out) {
  out.write(kScratchSelect, kScratch);
  out.write(kScratchValue, 1);
}

// The memset runs on the CPU while the packets are recorded; the GPU copies the scratch value over
// that zero when it gets there.
void EmitSignal(PacketWriter& out, const CounterSet& set) {
  out.write(kScratchSelect, kScratch);
  std::memset(set.results.cpu + set.resultBytes(), 0, sizeof(uint32_t));
  out.write(kCopyRegisterControl, {hw::Low32(CompletionAddress(set)), kScratchValue, pm4::kCopyScratchToMemory});
}

void EmitWait(PacketWriter& out) { out.packet(pm4::Opcode::Wait, {kScratch, 0}); }

// The signal and wait come before the switch, so that earlier work is done with the old pipes. The
// mark then loads the scratch value again for the next signal.
void EmitPipeSelect(PacketWriter& out, const CounterSet& set, uint32_t pipes) {
  EmitSignal(out, set);
  EmitWait(out);
  out.write(kPipeSelect, pipes);
  EmitMark(out);
}

void ReadCounters(LayerContext& context, const PerfMonitorState& state) {
  const auto& set = static_cast<const CounterSet&>(state);
  if (set.slotTotal() == 0) return;
  PacketWriter out(context);
  // The fixed packets take 156 dwords and each read takes six, two for the select and four for the
  // copy, so this bound has to grow with any packet added below.
  out.reserve(200 + 8 * set.readList.size(), set.readList.size());
  out.write(kColorCacheControl, color_cache::kFlushAndFree);
  out.write(kWaitUntil, wait_until::kThreeDIdle | wait_until::kTwoDIdle);
  // Writes to the 2D engine's idle register that let the pipes drain before the counters are read.
  constexpr uint32_t kDrainWrites = 108;
  // The header announces this many values, so the loop must put exactly as many, or the next
  // header would be taken for data.
  out.buffer().put(pm4::RegisterHeader(kTwoDDestinationTiling, kDrainWrites, true));
  for (uint32_t i = 0; i < kDrainWrites; ++i) out.buffer().put(0);
  EmitMark(out);
  EmitPipeSelect(out, set, 1);
  const hw::SurfaceAddressRef& memory = set.results.gpu;
  // Only the GPUs that draw under the select mask write what they counted: linked GPUs that take turns at frames
  // would each write over the other's counts.
  for (const CounterSet::Read& read : set.readList) {
    const uint32_t address = hw::Low32(memory.gpuAddress() + read.offset);
    // Covers the copy's header and its three values; a copy of another length needs another count.
    out.select(4);
    const uint32_t* place = out.write(kCopyRegisterControl, {read.counter, address, pm4::kCopyRegisterToMemory});
    // The address is the second value of the copy, one past the returned place.
    out.relocate(hw::Relocation(memory, RelocationKind::CounterReadback, address, 0, true), place + 1);
  }
  // Turns on one bit per pipe again: a pipe class of 2 gives 3, and 4 gives 15.
  EmitPipeSelect(out, set, (1u << context.pipeClass) - 1);
  EmitSignal(out, set);
  EmitWait(out);
}

void GetCounterResults(LayerContext&, const PerfMonitorState& state, hw::CounterResults& results) {
  const auto& set = static_cast<const CounterSet&>(state);
  results.fill(0);
  for (uint32_t block = 0; block < kCountedBlocks; ++block) {
    const auto group = static_cast<size_t>(CounterGroupOfBlock(block));
    for (uint32_t i = 0; i < kSelectionsPerBlock; ++i) {
      const int8_t slot = set.countedBy[block][i];
      if (slot < 0) continue;
      uint32_t value;
      // Selections that share a slot each receive the same count.
      std::memcpy(&value, set.results.cpu + set.offsets[group][slot], sizeof value);
      results[block * hw::kCounterSelectionSlots + i] = value;
    }
  }
}

}  // namespace

void InstallCounterEntries(hw::CounterEntries& entries) {
  entries.getResultBufferSize = hw::Bind<GetCounterResultSize>;
  entries.createPerfMonitor = hw::Bind<CreateCounterSet>;
  entries.reselectCounters = hw::Bind<ReconfigureCounterSet>;
  entries.assignResultOffsets = hw::Bind<BuildCounterReadList>;
  entries.emitCounterStart = hw::Bind<StartCounters>;
  entries.emitCounterSample = hw::Bind<ReadCounters>;
  entries.readCounterResults = hw::Bind<GetCounterResults>;
}

}  // namespace vek::vorn
