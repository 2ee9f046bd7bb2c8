#include "program/vertex_inputs.h"

#include <algorithm>

#include "program/program_object.h"

namespace vek::program {

using shader::VertexInputLayout;

namespace {

constexpr uint32_t kCornerCount = 3;

/// The location of gl_BarycentricCoord. The linker gives it the first location, ahead of the corners, but only
/// when the shader reads it.
std::optional<uint32_t> BarycentricLocation(std::span<const shader::SymbolRecord> symbols) {
  for (const shader::SymbolRecord& symbol : symbols)
    if (symbol.name == "gl_BarycentricCoord" && symbol.vertex.slot >= 0) return symbol.vertex.slot;
  return std::nullopt;
}

/// Each sampler's three corners lie at consecutive locations, in the order of their corners, after the barycentric
/// coordinate if the shader reads it. A corner that the shader never reads has no input.
VertexProgramInputs GroupInputs(std::span<const shader::ProgramInput> inputs, std::span<const int> groupAttributes,
                                std::optional<uint32_t> barycentric) {
  shader::FetchStreamTable corners = {
      .tessellated = 1, .cornerCount = kCornerCount, .indexRegister = shader::FetchStreamTable::kUnused};
  const uint32_t firstCorner = barycentric ? *barycentric + 1 : 0;
  uint32_t groupCount = 1;
  for (const shader::ProgramInput& input : inputs) {
    if (input.location == barycentric) {
      corners.indexRegister = input.inputRegister;
      continue;
    }
    if (input.location < firstCorner) continue;
    const uint32_t group = (input.location - firstCorner) / kCornerCount;
    if (group >= corners.streams.size()) continue;
    corners.streams[group].registers[(input.location - firstCorner) % kCornerCount] = input.inputRegister;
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
  return GroupInputs(layout.inputs, program.owner().groupAttributes, BarycentricLocation(program.compiled().symbols));
}

}  // namespace vek::program
