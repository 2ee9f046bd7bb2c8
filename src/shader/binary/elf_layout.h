/*
 * Defines the records of the container: a file header, a program header and section headers, whose
 * type tells how the bytes at `offset` and `size` are to be parsed. The reader loads these structs
 * whole, so the order and width of their members are the file format. It also takes the expected
 * identification, flavour and type from a default FileHeader, so changing those defaults changes
 * which files it accepts.
 */
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace vek::shader::elf {

static_assert(std::endian::native == std::endian::little, "records are stored as they lie in memory");

/// The flavour of a container is told by its OS ABI byte: ours keeps its tables in sections, the other in notes.
inline constexpr uint8_t kSectionedFlavour = 0x63;
inline constexpr uint8_t kNotedFlavour = 0x62;

struct FileHeader {
  std::array<uint8_t, 7> identification{0x7F, 'E', 'L', 'F', 1, 1, 1};
  uint8_t flavour = kSectionedFlavour;
  std::array<uint8_t, 8> abiVersion{1};
  uint16_t type = 2;
  uint16_t machine = 0;
  uint32_t version = 1;
  uint32_t entry = 0;
  uint32_t programHeaderOffset = sizeof(FileHeader);
  uint32_t sectionHeaderOffset = 0;
  uint32_t stage = 0;
  uint16_t headerSize = sizeof(FileHeader);
  uint16_t programHeaderSize = 32;
  uint16_t programHeaderCount = 1;
  uint16_t sectionHeaderSize = 40;
  uint16_t sectionCount = 0;
  uint16_t nameSection = 0;
};

struct ProgramHeader {
  uint32_t type = 1;
  uint32_t offset = 0;
  uint32_t virtualAddress = 0;
  uint32_t physicalAddress = 0;
  uint32_t fileSize = 0;
  uint32_t memorySize = 0;
  uint32_t flags = 0;
  uint32_t alignment = 0;
};

enum class SectionType : uint32_t {
  Code = 1,
  Names = 3,
  // The types from here on count up from this value. A new one belongs at the end, since one put
  // in between would renumber those behind it and files already written would be misread.
  Constants = 0x80000001,
  Inputs,
  Outputs,
  Info,
  Symbols,
  ScalarConstants,
  Il,
  FetchInputs,
  SoftwareVertex,
  SoftwareInputMap,
  PatchedIl,
  PassThroughCode,
  LoopConstants,
};

struct SectionHeader {
  uint32_t name = 0;
  SectionType type{};
  uint32_t flags = 0;
  uint32_t address = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
  uint32_t link = 0;
  uint32_t info = 0;
  uint32_t alignment = 0;
  uint32_t entrySize = 0;
};

static_assert(sizeof(FileHeader) == 52 && sizeof(ProgramHeader) == 32 && sizeof(SectionHeader) == 40);

}  // namespace vek::shader::elf
