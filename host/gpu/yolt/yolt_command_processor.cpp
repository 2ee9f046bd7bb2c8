/*
 * Executes the command stream of the chip packet by packet, against one register file that the
 * draw engine shares. WalkPackets splits the stream and calls back takeRegisters, takeReserved or
 * takeCommand, and commands are carried out in execute. Register writes from packets pass through
 * writeRegisters, which stores a value and at once performs what that register triggers, such as a
 * copy or a display flip. The index base, index type and instance count stay in force for later
 * draws until another packet changes them. A faulty packet is recorded and passed over, while an
 * unmet wait makes the walk stop at its packet.
 */
#include <array>
#include <cstring>

#include "gpu/packet_walker.h"
#include "gpu/yolt/draw_engine.h"
#include "gpu/yolt/yolt_processors.h"
#include "hw/chip/counter_registers.h"
#include "hw/chip/packet_printer.h"
#include "hw/chip/packets.h"

namespace vek::gpu {
namespace {

namespace reg = yolt::reg;
using pm4::Opcode;
using Data = std::span<const uint32_t>;

/// What the opcode of a register packet sets or loads: a space of `pm4::kRegisterSpaces`, or none.
struct RegisterPacket {
  // The count itself, being no valid space, marks an opcode that is not a register packet.
  uint32_t space = pm4::kSpaceCount;
  bool load = false;
};

/// By opcode, as every packet asks.
constexpr auto kRegisterPackets = [] {
  // Two opcodes are filled in for each space, and the rest keep the default that means none.
  std::array<RegisterPacket, 256> packets{};
  for (uint32_t space = 0; space < pm4::kSpaceCount; ++space) {
    packets[static_cast<uint8_t>(pm4::kRegisterSpaces[space].set)] = {space, false};
    packets[static_cast<uint8_t>(pm4::kRegisterSpaces[space].load)] = {space, true};
  }
  return packets;
}();

// Room for eight 64-bit values, of which StatisticsSample fills the first four and leaves the
// others zero.
constexpr uint32_t kStatisticsBytes = 64;

/// The display status that a write of `reg::kPollControl` waits on, through `reg::kPollMask` and
/// `reg::kPollReference`.
namespace display_status {
constexpr uint32_t kNoFlipPending = 0x4;
constexpr uint32_t kBlankBegun = 0x10;  ///< A blank has begun since the poll began.
/// What the status becomes once one blank has begun.
constexpr uint32_t kAfterBlank = kNoFlipPending | kBlankBegun;
}  // namespace display_status

// Addresses have 40 bits: the low dword, then the lowest 8 bits of the next. The upper bits of
// that dword are masked off because some packets keep flags there, as MemSemaphore and CpDma do.
GpuAddress AddressAt(Data data, size_t low) { return GpuAddress{data[low + 1] & 0xFF} << 32 | data[low]; }

/// How many data dwords a packet must have; 0 for an opcode that the chip does not know.
constexpr size_t LeastDataOf(Opcode opcode) {
  // The cases in execute index their data without testing its size and rely on these minimums, so
  // a case that comes to read another dword needs its number raised here. EventWrite asks for 1
  // because signal tests for the longer form itself.
  switch (opcode) {
    case Opcode::Nop:
    case Opcode::PredExec:
    case Opcode::Start3dCmdbuf:
    case Opcode::IndexType:
    case Opcode::NumInstances:
    case Opcode::EventWrite:
    case Opcode::SurfaceBaseUpdate:
    case Opcode::SetContextRegAlt: return 1;
    case Opcode::IndexBase:
    case Opcode::ContextControl:
    case Opcode::DrawIndexAuto:
    case Opcode::DrawIndexImmediate:
    case Opcode::MemSemaphore: return 2;
    case Opcode::DrawIndexOffset:
    case Opcode::IndirectBuffer: return 3;
    case Opcode::DrawIndex:
    case Opcode::MemWrite: return 4;
    case Opcode::CopyData:
    case Opcode::CpDma:
    case Opcode::EventWriteEop: return 5;
    case Opcode::WaitRegMem: return 6;
    default:
      // Within the range of register opcodes the loads come before the sets. A load needs the two
      // dwords of an address, a set the one that holds its offset; outside the range the opcode is
      // unknown.
      return opcode < Opcode::LoadConfigReg || opcode > Opcode::SetCtlConst ? 0 : opcode < Opcode::SetConfigReg ? 2 : 1;
  }
}

constexpr PacketFormat kPackets{pm4::TypeOf,      pm4::DataDwordsOf, pm4::OpcodeOf,      LeastDataOf,
                                pm4::PrintPacket, Opcode::PredExec,  pm4::PredicateMask, pm4::PredicateDwords};

/// Work is done as its packet arrives, so everything that flushes a cache or waits for the pipeline does nothing.
class YoltCommandProcessor final : public CommandProcessor {
 public:
  explicit YoltCommandProcessor(Gpu& gpu) : CommandProcessor(gpu), gpu_(gpu), draws_(gpu, registers_) {}

 private:
  // Returns the position that the walk reached. In call() a position short of the stream's size
  // means that a packet had to wait.
  size_t runStream(Data stream, size_t position) override {
    return WalkPackets<kPackets>(gpu_, *this, stream, position);
  }

  template <const auto& Format, class Processor>
  friend size_t gpu::WalkPackets(Gpu&, Processor&, Data, size_t);

  PacketStep takeRegisters(uint32_t header, Data values) {
    writeRegisters(pm4::FirstRegisterOf(header), values);
    return PacketStep::Next;
  }

  /// A reserved header is taken as a command, which no data follows and so none is whole.
  PacketStep takeReserved(uint32_t header, size_t position) {
    return UnknownPacket(gpu_, position, pm4::PrintPacket({&header, 1}));
  }

  PacketStep takeCommand(Opcode opcode, Data data) {
    return execute(opcode, data) ? PacketStep::Next : PacketStep::Wait;
  }

  /// False when the packet has to wait.
  bool execute(Opcode opcode, Data data) {
    switch (opcode) {
      case Opcode::WaitRegMem: return waitIsOver(data);
      // The two waiting packets return their own result. The other cases break out and end in
      // true, even after a fault.
      case Opcode::MemSemaphore:
        return UseSemaphore(gpu_, AddressAt(data, 0),
                            (data[1] & pm4::kSemaphoreOperationMask) == pm4::kSemaphoreSignal);
      case Opcode::IndexBase: indexBase_ = AddressAt(data, 0); break;
      case Opcode::IndexType: wideIndices_ = (data[0] & 1) != 0; break;
      // A count of 0 draws one instance.
      case Opcode::NumInstances: instances_ = std::max(1u, data[0]); break;
      case Opcode::DrawIndexAuto: draws_.draw({.count = data[0], .instances = instances_}, IsGrouped(data[1])); break;
      case Opcode::DrawIndexOffset:
        // The offset counts indices, not bytes: 6 with 16-bit indices starts 12 bytes past the
        // base. It is multiplied in 64 bits so that a large one does not wrap.
        drawIndexed(indexBase_ + uint64_t{data[0]} * indexBytes(), data[1], IsGrouped(data[2]));
        break;
      case Opcode::DrawIndex: drawIndexed(AddressAt(data, 0), data[2], IsGrouped(data[3])); break;
      case Opcode::ContextControl:
        // Each dword carries its own update flag beside the bits of the spaces, and without the
        // flag the earlier mask stays.
        if (data[0] & pm4::kContextControlUpdate) loadedSpaces_ = data[0];
        if (data[1] & pm4::kContextControlUpdate) shadowedSpaces_ = data[1];
        break;
      case Opcode::MemWrite: store(AddressAt(data, 0), data.subspan(2, 2)); break;
      case Opcode::EventWriteEop:
        // The flag chooses between a 64-bit and a 32-bit value, so one or two dwords are written.
        signalAtEnd(AddressAt(data, 1), data.subspan(3, (data[2] & pm4::kEopWrite64) ? 2 : 1));
        break;
      case Opcode::Nop: NoteTransferMark(gpu_.link(), data); break;
      case Opcode::EventWrite: signal(static_cast<pm4::Event>(data[0]), data); break;
      case Opcode::CopyData: copyData(data); break;
      case Opcode::CpDma:
        // The count is in bytes unless a flag beside the source address says dwords; then it is
        // multiplied by 4.
        CopyBytes(gpu_, AddressAt(data, 0), AddressAt(data, 2),
                  (data[4] & pm4::cp_dma::kCountMask) * ((data[1] & pm4::cp_dma::kCountsDwords) ? 4 : 1));
        break;
      case Opcode::IndirectBuffer: call(AddressAt(data, 0), data[2] & 0xFFFFF); break;
      case Opcode::SetContextRegAlt: setRegisters(ToUnderlying(pm4::Space::Context), data); break;
      default: {
        const RegisterPacket& packet = kRegisterPackets[static_cast<uint8_t>(opcode)];
        // Known opcodes that need no work here, such as SurfaceBaseUpdate, end up at this line.
        if (packet.space == pm4::kSpaceCount) break;
        packet.load ? loadRegisters(packet.space, data) : setRegisters(packet.space, data);
      }
    }
    return true;
  }

  uint32_t indexBytes() const { return wideIndices_ ? 4 : 2; }

  /// A grouped draw goes through the tessellator.
  static bool IsGrouped(uint32_t initiator) { return (initiator & pm4::kInitiatorGrouped) != 0; }

  void drawIndexed(GpuAddress address, uint32_t count, bool grouped) {
    // Left before the read, so an empty draw with a stray address records no fault.
    if (count == 0) return;
    if (const std::byte* indices = ReadOrFault(gpu_, address, uint64_t{count} * indexBytes(), "an index list")) {
      draws_.draw({.count = count, .instances = instances_, .indices = indices, .wideIndices = wideIndices_}, grouped);
    }
  }

  bool fitsSpace(uint32_t space, uint64_t offset, uint64_t count) {
    // The sum is made in 64 bits, so a huge offset cannot wrap round and pass.
    if (offset + count <= pm4::kRegisterSpaces[space].count) return true;
    gpu_.faults().record("a packet runs past the registers from 0x%X", pm4::kRegisterSpaces[space].base);
    return false;
  }

  // The first dword is an offset into the space and the rest are values. A packet that does not
  // fit is dropped whole, before its shadow or its registers change.
  void setRegisters(uint32_t space, Data data) {
    const Data values = data.subspan(1);
    if (!fitsSpace(space, data[0], values.size())) return;
    // A shadowed space is mirrored in memory, where register n of the space lies 4 * n bytes past
    // the shadow's address. A later load can then bring the values back.
    if ((shadowedSpaces_ >> space & 1) != 0 && !values.empty()) store(shadows_[space] + 4 * data[0], values);
    writeRegisters(pm4::kRegisterSpaces[space].base + data[0], values);
  }

  /// Also tells where the space's shadow lies.
  void loadRegisters(uint32_t space, Data data) {
    // Kept even when loading is off for the space, since setRegisters writes the shadow there.
    shadows_[space] = AddressAt(data, 0);
    // After the address come pairs of offset and count. An odd dword at the end is ignored.
    for (size_t i = 2; (loadedSpaces_ >> space & 1) != 0 && i + 1 < data.size(); i += 2) {
      const uint32_t offset = data[i];
      const uint32_t count = data[i + 1];
      // Skips this pair alone; the ones after it are still loaded.
      if (count == 0 || !fitsSpace(space, offset, count)) continue;
      // Copied straight into the register file, past act: loading a value into kCopyCommand starts
      // no copy, and one into a display address causes no flip.
      if (const std::byte* from = ReadOrFault(gpu_, shadows_[space] + 4 * offset, 4 * count, "a register load"))
        std::memcpy(&registers_[pm4::kRegisterSpaces[space].base + offset], from, 4 * count);
    }
  }

  void writeRegisters(uint32_t first, Data values) {
    // Tested for the whole run, so a packet that is too long writes nothing at all.
    if (first + values.size() > RegisterFile::kCount)
      return gpu_.faults().record("a packet runs past the last register");
    for (uint32_t i = 0; i < values.size(); ++i) {
      registers_[first + i] = values[i];
      // Acts before the next register is stored. A register that triggers something sees the
      // values ahead of it in the same packet but not those after it.
      act(first + i, values[i]);
    }
  }

  /// The few registers that do something when they are written.
  void act(uint32_t written, uint32_t value) {
    switch (written) {
      case reg::kClearInputSemantics:
        // Each set bit clears the semantic of its number: 0b101 clears 0 and 2.
        for (unsigned i : SetBits(value)) registers_[reg::kInputSemantics + i] = reg::kNoSemantic;
        break;
      case reg::kCopyCommand:
        // Source and destination are taken as they stand, so they have to be written before the
        // command.
        CopyBytes(gpu_, registers_[reg::kCopySource], registers_[reg::kCopyDestination],
                  value & pm4::cp_dma::kCountMask);
        break;
      case reg::kDisplayAddressLow:
      // Just the low half of the address triggers the flip, so the high half must be in place by
      // then. The comparison gives display 0 or 1.
      case reg::kDisplayAddressLow + reg::kDisplayStride: flip(written != reg::kDisplayAddressLow); break;
      case reg::kPollControl: pollDisplay(); break;
      default: break;
    }
  }

  /// The address takes effect at the next blank unless the display is set to flip at once.
  void flip(unsigned display) {
    const uint32_t first = display * reg::kDisplayStride;
    const GpuAddress address = AddressAt(registers_.range(reg::kDisplayAddressLow + first, 2), 0);
    if (registers_[reg::kDisplayFlipAtOnce + first] != 0)
      gpu_.setScanOutAddress(display, address);
    else
      gpu_.flipAtNextBlank(display, address);
  }

  /// The stream stops until the display status meets the reference, blank by blank.
  void pollDisplay() {
    const uint32_t mask = registers_[reg::kPollMask];
    const uint32_t reference = registers_[reg::kPollReference];
    // Once a blank has begun the status settles at 0x14. A reference that this cannot meet is
    // refused here, because the loop below might not end: 0x1 under the mask 0x1 is an example.
    if ((display_status::kAfterBlank & mask) != reference)
      return gpu_.faults().record("a poll waits for a display status 0x%X under the mask 0x%X that never comes",
                                  reference, mask);
    // Taken before the first look at the status, so a blank from before the poll does not count.
    const uint32_t since = gpu_.blankCount();
    const auto status = [&] {
      return (gpu_.flipPending() ? 0 : display_status::kNoFlipPending) |
             (gpu_.blankCount() != since ? display_status::kBlankBegun : 0);
    };
    while ((status() & mask) != reference) gpu_.waitForBlank();
  }

  void store(GpuAddress address, Data values) {
    if (std::byte* to = WriteOrFault(gpu_, address, values.size_bytes(), "a write"))
      std::memmove(to, values.data(), values.size_bytes());
  }

  /// The write that the end of the pipeline makes is how one linked GPU signals the other.
  void signalAtEnd(GpuAddress address, Data values) {
    // The value is stored before the watch hears of it, so it is in memory by the time the signal
    // counts.
    store(address, values);
    if (LinkWatch* watch = gpu_.link())
      if (const std::byte* place = gpu_.memory().resolve(address, values.size_bytes()))
        watch->signalled(gpu_.config().index, place);
  }

  // The low bits of the first dword choose the function, the value is masked with data[4], and
  // data[3] is the reference. Reading 0x105 with the mask 0xFF and the reference 5 ends a wait for
  // Equal.
  bool waitIsOver(Data data) {
    // The function is numbered as the relations that end the wait: always, less, less or equal...
    constexpr Compare kFunctions[] = {Compare::Always,   Compare::Less,         Compare::LessEqual, Compare::Equal,
                                      Compare::NotEqual, Compare::GreaterEqual, Compare::Greater,   Compare::Always};
    uint32_t value = 0;
    if (data[0] & pm4::wait::kMemory) {
      const std::byte* place = ResolveOrFault(gpu_, AddressAt(data, 1), 4, "a wait");
      // A stray address lets the stream go on, as its value could not be expected to change.
      if (place == nullptr) return true;
      value = LoadUnaligned<uint32_t>(place);
      if (!Passes(kFunctions[data[0] & pm4::wait::kFunctionMask], value & data[4], data[3])) return false;
      // Told after the comparison has passed, so a failed try leaves no trace in the watch.
      if (LinkWatch* watch = gpu_.link()) watch->waited(gpu_.config().index, place);
      return true;
    }
    return Passes(kFunctions[data[0] & pm4::wait::kFunctionMask], value & data[4], data[3]);
  }

  void copyData(Data data) {
    // The remainder keeps the index inside the register file. With kCopyFromMemory the value is
    // replaced below, and data[1] is then the low half of an address.
    uint32_t value = registers_[data[1] % RegisterFile::kCount];
    if (data[0] & pm4::kCopyFromMemory) {
      const std::byte* from = ReadOrFault(gpu_, AddressAt(data, 1), 4, "a read");
      // Memory that cannot be read counts as 0, and the destination is still written.
      value = from != nullptr ? LoadUnaligned<uint32_t>(from) : 0;
    }
    if (data[0] & pm4::kCopyToMemory)
      store(AddressAt(data, 3), {&value, 1});
    else
      writeRegisters(data[3] % RegisterFile::kCount, {&value, 1});
  }

  // The order matters: latchCounters picks from it by number, and the statistics record stores it
  // as it is.
  std::array<uint64_t, 4> work() {
    const GpuCounters& counters = gpu_.counters();
    return {counters.draws, counters.vertices, counters.primitives, counters.fragments};
  }

  void signal(pm4::Event event, Data data) {
    // Later samples of the counters are differences from this point.
    if (event == pm4::Event::CountersStart) workAtStart_ = work();
    if (event == pm4::Event::CountersSample) latchCounters();
    // The two counter events need no more than the event itself. The ones below write to memory
    // and need the address in the next two dwords.
    if (data.size() < 3) return;
    if (event == pm4::Event::SampleCount) {
      // One back end does all the work; the driver has cleared the others' counts.
      store(AddressAt(data, 1), std::bit_cast<std::array<uint32_t, 2>>(draws_.passedSamples()));
    } else if (event == pm4::Event::StatisticsSample) {
      // Totals, unlike the latched counters, which start from CountersStart.
      const auto done = work();
      const std::array<uint64_t, kStatisticsBytes / 8> record{done[0], done[1], done[2], done[3]};
      store(AddressAt(data, 1), std::bit_cast<std::array<uint32_t, kStatisticsBytes / 4>>(record));
    }
  }

  /// Counter n of any block counts draws, vertices, primitives or fragments, by n modulo 4.
  void latchCounters() {
    // Read once, so that the counters latched together agree with one another.
    const auto now = work();
    for (uint32_t index = 0; index < yolt::kCounterBlockCount; ++index) {
      const yolt::CounterBlock block = yolt::CounterBlockAt(gpu_.config().chipFamily, index);
      for (uint32_t slot = 0; slot < block.slots; ++slot) {
        // The comparison is a shift by 0 or 1. A select of 6 picks 6 % 4 = 2, primitives; in a
        // Doubled block it is halved to 3 first and picks fragments.
        const uint32_t kind =
            (registers_[block.select.at(slot)] >> (block.kind == yolt::CounterSelect::Doubled)) % now.size();
        const uint64_t count = now[kind] - workAtStart_[kind];
        // The 64-bit count is split over a low and a high register.
        registers_[block.low.at(slot)] = static_cast<uint32_t>(count);
        registers_[block.high.at(slot)] = static_cast<uint32_t>(count >> 32);
      }
    }
  }

  void call(GpuAddress address, uint32_t dwords) {
    // One level of calls is allowed. The buffer below is shared, so a nested call would overwrite
    // the stream that is being run.
    if (inCall_) return gpu_.faults().record("an indirect buffer calls another");
    const std::byte* from = dwords != 0 ? ReadOrFault(gpu_, address, 4 * dwords, "an indirect buffer") : nullptr;
    if (from == nullptr) return;
    // Runs from a copy, so packets that write over the buffer's own memory do not change what is
    // left to run. The vector keeps its storage for the next call.
    called_.resize(dwords);
    std::memcpy(called_.data(), from, 4 * dwords);
    inCall_ = true;
    // A wait inside the buffer is not taken up again later: the rest of the buffer is dropped with
    // a fault, and the calling stream continues.
    if (run(called_, 0) != called_.size()) gpu_.faults().record("an indirect buffer waits for another stream");
    inCall_ = false;
  }

  Gpu& gpu_;
  // Declared before draws_, which is constructed with a reference to it.
  RegisterFile registers_;
  DrawEngine draws_;
  GpuAddress indexBase_ = 0;
  bool wideIndices_ = false;
  uint32_t instances_ = 1;
  // One bit for each register space, as ContextControl gave them: loadRegisters copies values just
  // for spaces whose bit is set.
  uint32_t loadedSpaces_ = 0;
  // Laid out the same way, for the spaces whose sets are mirrored in memory.
  uint32_t shadowedSpaces_ = 0;
  // Filled in by load packets, so a space needs one before its shadowing writes to a meaningful
  // place.
  std::array<GpuAddress, pm4::kSpaceCount> shadows_{};
  std::array<uint64_t, 4> workAtStart_{};
  std::vector<uint32_t> called_;
  bool inCall_ = false;
};

}  // namespace

std::unique_ptr<CommandProcessor> CreateYoltCommandProcessor(Gpu& gpu) {
  return std::make_unique<YoltCommandProcessor>(gpu);
}

}  // namespace vek::gpu
