/*
 * Builds the list of counter blocks that a device offers. Each row of the table becomes one
 * record, sized by the device's counter class, and a last block carries three constants whose
 * values are filled in here instead of being counted.
 */
#include "hw/vorn/vorn_groups.h"

namespace vek::vorn {
namespace {

// The table's eleven rows take the ids 1 to 11, so this id stays clear of them.
constexpr uint32_t kConstantsBlockId = 127;

/// Counters and slots of each class: the oldest chips, families 4-8, families 9-12.
struct BlockRow {
  const char* name;
  std::array<uint32_t, 3> counters;
  std::array<uint32_t, 3> slots;
};

constexpr BlockRow kBlocks[] = {
    {"RBBM", {12, 12, 12}, {2, 2, 2}}, {"VAP", {16, 48, 48}, {3, 3, 3}},  {"GA", {24, 24, 24}, {4, 3, 3}},
    {"SU", {14, 14, 14}, {4, 4, 3}},   {"SC", {33, 33, 33}, {4, 4, 3}},   {"RS", {9, 9, 9}, {4, 4, 3}},
    {"TX", {23, 67, 67}, {4, 4, 3}},   {"US", {30, 30, 39}, {4, 4, 3}},   {"ZB", {9, 15, 25}, {4, 4, 4}},
    {"FG", {26, 26, 32}, {4, 4, 4}},   {"RB3D", {41, 46, 64}, {4, 4, 4}},
};

}  // namespace

std::vector<hw::CounterBlockRecord> BuildVornCounterBlocks(const Device& device) {
  // Indexes the three-entry arrays of each row, so it must be 0, 1 or 2.
  const auto counterClass = static_cast<size_t>(device.traits.counters);
  std::vector<hw::CounterBlockRecord> records;
  for (uint32_t i = 0; i < std::size(kBlocks); ++i) {
    const BlockRow& row = kBlocks[i];
    // Family 10 counts nothing in its shader unit.
    const bool none = device.family == 10 && std::string_view(row.name) == "US";
    records.push_back(hw::MakeCounterBlock(i + 1, row.name, none ? 0 : row.slots[counterClass],
                                           none ? 0 : row.counters[counterClass]));
  }
  const uint32_t pipeMask = device.readback(Readback::PipeMask);
  // A mask of 0b0101 gives two pipes; an empty mask says nothing, so the pipe class stands in.
  const uint32_t pipeCount = pipeMask != 0 ? static_cast<uint32_t>(std::popcount(pipeMask)) : device.pipeClass;
  const uint32_t constants[] = {device.family, device.pipeClass, pipeCount};
  records.push_back(hw::MakeCounterBlock(kConstantsBlockId, "GPIN", std::size(constants), std::size(constants)));
  // Needs the constants block to be the last record pushed.
  for (size_t i = 0; i < std::size(constants); ++i) records.back().counters[i].value = constants[i];
  return records;
}

}  // namespace vek::vorn
