#include "program/vertex_inputs.h"

#include <algorithm>

#include "program/program_object.h"

namespace vek {
namespace {

constexpr uint32_t kCornerCount = 3;

/// The first input is the position within the primitive. The others come in threes, one for each corner.
VertexProgramInputs GroupInputs(std::span<const ProgramInput> inputs, std::span<const int> groupAttributes) {
  FetchStreamTable corners = {.tessellated = 1, .cornerCount = kCornerCount, .indexRegister = inputs[0].inputRegister};
  std::array<uint32_t, std::tuple_size_v<decltype(corners.streams)>> filled{};
  uint32_t groupCount = 1;
  for (const ProgramInput& input : inputs.subspan(1)) {
    const uint32_t group = (input.location - 1) / kCornerCount;
    if (group >= filled.size() || filled[group] == kCornerCount) continue;
    corners.streams[group].registers[filled[group]++] = input.inputRegister;
    groupCount = std::max(groupCount, group + 1);
  }

  VertexInputLayout layout;
  for (uint32_t group = 0; group < groupCount; ++group) {
    layout.inputs.push_back({group, group});
    if (group >= groupAttributes.size() || groupAttributes[group] < 0) continue;
    layout.locations[VertexInputLayout::kGeneric0 + groupAttributes[group]] = static_cast<int>(group);
    if (groupAttributes[group] == 0) layout.locations[VertexInputLayout::kPosition] = static_cast<int>(group);
  }
  return {std::move(layout), corners};
}

}  // namespace

VertexProgramInputs DescribeVertexInputs(const ProgramObject& program) {
  const VertexInputLayout& layout = program.compiled().inputLayout;
  if (!program.info().groupedInputs || layout.inputs.empty()) return {layout, std::nullopt};
  return GroupInputs(layout.inputs, program.owner().groupAttributes);
}

}  // namespace vek
