#pragma once

#include <algorithm>
#include <optional>

#include "hw/chip/program_record.h"
#include "hw/yolt/core/yolt_packet_writer.h"

/// What the three program stages do alike.
namespace vek::yolt {

template <class Record>
uint32_t GetCodeSize(hw::ProgramSection bytes) {
  const auto section = ReadCodeSection<Record>(bytes);
  return section ? section->record.head.codeBytes : 0;
}

/// Copies the machine code out of a section and returns the record; nothing when either is too short.
template <class Record>
std::optional<Record> ExtractProgram(hw::ProgramSection bytes, std::span<std::byte> code) {
  const auto section = ReadCodeSection<Record>(bytes);
  if (!section || code.size() < section->record.head.codeBytes) return std::nullopt;
  std::copy_n(section->code.begin(), section->record.head.codeBytes, code.begin());
  return section->record;
}

/// The registers that follow a program's address.
struct ProgramRegisters {
  ProgramRegisters() = default;
  ProgramRegisters(const ProgramHead& head, uint32_t resources)
      : values{0, head.sectionEnds[0], head.sectionEnds[1], head.sectionEnds[2], resources},
        flowOffset(head.flowOffset) {}

  uint32_t registerCount() const { return program_resources::RegisterCount::get(values[reg::kProgramResources]); }

  /// The pixel stage has one register more than the others.
  void emit(PacketWriter& out, uint32_t first, const hw::SurfaceAddressRef& code, RelocationKind kind) const {
    uint32_t* place = out.write(first, std::span(values).first(first == reg::kPixelProgram ? 6 : 5));
    *place = code.in256Bytes();
    out.buffer().relocate(hw::Relocation(code, kind, *place), place);
  }

  std::array<uint32_t, 6> values{};
  uint32_t flowOffset = 0;
};

}  // namespace vek::yolt
