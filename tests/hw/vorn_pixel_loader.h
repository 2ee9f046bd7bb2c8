/*
 * Loads a pixel program section and its constants through the layer, then replays the recorded
 * words into a model of the unit. LoadPixelSection records upload, bind and constants into one
 * stream, in that order, and FeedPixelStream walks the stream and applies its register values to
 * the register file and the memory. Both return an assertion result, so a test can tell a program
 * the layer refused from a write that ran past the memory.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <vector>

#include "gpu/vorn/pixel/pixel_memory.h"
#include "gpu/vorn/vorn_register_file.h"
#include "hw/chip/vorn/vorn_packets.h"
#include "hw/vorn_recorder.h"

namespace vek::test {

/// The pixel unit's memories and registers after the driver's way of loading a program: the layer builds, loads and
/// places the section at ALU base 5 (texture base 3 below the unified class) and loads constants from 0 on.
struct LoadedPixelProgram {
  std::unique_ptr<gpu::vorn::PixelMemory> memory;
  std::unique_ptr<gpu::vorn::RegisterFile> registers;
};

struct PixelConstants {
  std::span<const float> floats;  ///< Four for each register.
  std::span<const uint32_t> integers = {};
  uint32_t booleans = 0;
};

/// Writes what the stream's register packets write, as the command processor does.
inline testing::AssertionResult FeedPixelStream(const Words& stream, LoadedPixelProgram& loaded) {
  for (size_t at = 0; at < stream.size();) {
    const uint32_t header = stream[at];
    const uint32_t length = vorn::pm4::DataDwordsOf(header);
    // Packets of other types write nothing here, but their length still moves the walk on.
    if (vorn::pm4::TypeOf(header) == vorn::pm4::PacketType::Registers) {
      for (uint32_t i = 0; i < length; ++i) {
        const uint32_t address = vorn::pm4::RegisterOfValue(header, i);
        (*loaded.registers)[address] = stream[at + 1 + i];
        // The register file keeps only the last value sent to an address, so the memory has to see
        // each value as it comes.
        if (!loaded.memory->write(address, stream[at + 1 + i]))
          return testing::AssertionFailure() << "the unit's port runs past its memory at register " << address;
      }
    }
    at += 1 + length;
  }
  return testing::AssertionSuccess();
}

inline testing::AssertionResult LoadPixelSection(uint32_t family, std::span<const std::byte> section,
                                                 const PixelConstants& constants, LoadedPixelProgram& loaded) {
  const bool unified = vorn::PixelUnitClassOf(family) == vorn::PixelUnitClass::Unified;
  VornRecorder r(family, VornAdapter(), 1 << 16);
  const hw::PixelShaderEntries& entries = r.layer.pixel;
  std::vector<std::byte> code(entries.getCodeSize(section));
  const auto state = entries.create(*r.context, section, code);
  if (!state) return testing::AssertionFailure() << "the layer refuses the program";
  const hw::ProgramExtent slot{5, unified ? 0u : 3u};
  Words stream = r.record(entries.uploadCode, std::span<const std::byte>(code), state->size, slot);
  const Words control = r.record(entries.bind, *state, hw::ProgramPlace{.slot = slot}, 0u);
  stream.insert(stream.end(), control.begin(), control.end());
  if (!constants.floats.empty()) {
    const Words values = r.record(entries.constants.setAlu, 0u, constants.floats);
    stream.insert(stream.end(), values.begin(), values.end());
  }
  // Integers and booleans reach the unit only in the unified class; for the other classes they are
  // dropped without an error.
  if (unified) {
    const Words loops = r.record(entries.constants.setLoop, 0u, constants.integers);
    const Words bits = r.record(entries.constants.setBool, constants.booleans);
    stream.insert(stream.end(), loops.begin(), loops.end());
    stream.insert(stream.end(), bits.begin(), bits.end());
  }
  // Fresh memories replace whatever the caller passed in. A refused program returns earlier and
  // leaves them as they were.
  loaded.memory = std::make_unique<gpu::vorn::PixelMemory>(vorn::PixelUnitClassOf(family));
  loaded.registers = std::make_unique<gpu::vorn::RegisterFile>();
  return FeedPixelStream(stream, loaded);
}

}  // namespace vek::test
