#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "gpu/gpu.h"

namespace vek::gpu {

/// What the walk over a stream does once a packet has been taken.
enum class PacketStep : uint8_t {
  Next,
  /// The packet waits for another stream: the kernel calls again at its position.
  Wait,
  /// The stream cannot go on; a fault says why.
  Stop,
};

/// A command packet whose opcode the chip does not know, or that is shorter than its opcode needs.
inline PacketStep UnknownPacket(Gpu& gpu, size_t position, const std::string& printed) {
  gpu.faults().record("the packet at dword %zu is unknown: %s", position, printed.c_str());
  return PacketStep::Stop;
}

/// How one generation's headers read: their type, how many data dwords follow them, a command's opcode, how many
/// data dwords the opcode needs (0 for one that the chip does not know) and how a packet prints; and the command
/// whose first data dword names the GPUs that run the dwords after it, and how many those are.
template <class PacketType, class Opcode>
struct PacketFormat {
  PacketType (*typeOf)(uint32_t header);
  uint32_t (*dataDwordsOf)(uint32_t header);
  Opcode (*opcodeOf)(uint32_t header);
  size_t (*leastDataOf)(Opcode opcode);
  std::string (*print)(std::span<const uint32_t> packet);
  Opcode predicate;
  uint32_t (*predicatedGpus)(uint32_t data);
  uint32_t (*predicatedDwords)(uint32_t data);
};
template <class PacketType, class Opcode>
PacketFormat(PacketType (*)(uint32_t), uint32_t (*)(uint32_t), Opcode (*)(uint32_t), size_t (*)(Opcode),
             std::string (*)(std::span<const uint32_t>), Opcode, uint32_t (*)(uint32_t), uint32_t (*)(uint32_t))
    -> PacketFormat<PacketType, Opcode>;

/// The walk over a command stream's packets that every generation makes: the length of each header, the packet that
/// the stream's end cuts short, the command that the chip does not know, the dwords that a predicate passes over, and
/// the counts of packets and opcodes. What the packets do is the processor's own: it takes each packet by its type,
/// through `takeRegisters(header, data)`, `takeCommand(opcode, data)` and `takeReserved(header, position)`.
template <const auto& Format, class Processor>
size_t WalkPackets(Gpu& gpu, Processor& processor, std::span<const uint32_t> stream, size_t position) {
  using Type = decltype(Format.typeOf(0));
  // Named as constants so that each is a direct call and inlined: through the format's pointers, every packet paid
  // four calls to read its header. The least data of each opcode is a table made once, in place of a switch a packet.
  constexpr auto typeOf = Format.typeOf;
  constexpr auto dataDwordsOf = Format.dataDwordsOf;
  constexpr auto opcodeOf = Format.opcodeOf;
  static constexpr auto kLeastData = [] {
    std::array<uint8_t, 256> least{};
    for (size_t opcode = 0; opcode < least.size(); ++opcode)
      least[opcode] = static_cast<uint8_t>(Format.leastDataOf(static_cast<decltype(opcodeOf(0))>(opcode)));
    return least;
  }();
  // Found once a walk: the counters of the run on this thread are found through a thread-local list, which costs as
  // much as the rest of a short packet's walk, and a walk stays within one run.
  GpuCounters& counted = gpu.counters();
  while (position < stream.size()) {
    const uint32_t header = stream[position];
    const size_t length = dataDwordsOf(header);
    if (length >= stream.size() - position) {
      gpu.faults().record("the packet 0x%08X at dword %zu is cut short", header, position);
      break;
    }
    const std::span<const uint32_t> data = stream.subspan(position + 1, length);
    PacketStep step = PacketStep::Next;
    size_t passedOver = 0;
    switch (typeOf(header)) {
      case Type::Registers: step = processor.takeRegisters(header, data); break;
      case Type::Filler: break;
      case Type::Reserved: step = processor.takeReserved(header, position); break;
      case Type::Command: {
        const auto opcode = opcodeOf(header);
        const size_t least = kLeastData[static_cast<uint8_t>(opcode)];
        if (least == 0 || length < least) {
          step = UnknownPacket(gpu, position, Format.print(stream.subspan(position, 1 + length)));
          break;
        }
        step = processor.takeCommand(opcode, data);
        if (step == PacketStep::Wait) break;
        ++counted.packetsByOpcode[static_cast<uint8_t>(opcode)];
        if (opcode == Format.predicate && (Format.predicatedGpus(data[0]) >> gpu.config().index & 1) == 0)
          passedOver = Format.predicatedDwords(data[0]);
        break;
      }
    }
    if (step == PacketStep::Wait) return position;
    if (step == PacketStep::Stop) break;
    ++counted.packets;
    position += 1 + length;
    position += std::min(passedOver, stream.size() - position);
  }
  return stream.size();
}

}  // namespace vek::gpu
