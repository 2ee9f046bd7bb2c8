/*
 * Unpacks a compiled binary into tables that callers can look things up in. The constructor reads
 * the container, derives the vertex input layout, moves the tables out and then notes the highest
 * registers and parameter indices in use. An unreadable binary or a fetch program ends this early
 * and leaves the defaults. A separate helper turns loop constants into integers.
 */
#include "shader/compiled_program.h"

#include <algorithm>

#include "base/bits.h"

namespace vek::shader {
namespace {

int HighestRegister(const std::vector<ConstantRecord>& constants) {
  int highest = -1;
  for (const ConstantRecord& constant : constants) highest = std::max(highest, static_cast<int>(constant.slot));
  return highest;
}

std::optional<int> AttributeOf(SymbolKind kind) {
  switch (kind) {
    case SymbolKind::Uniform:
    case SymbolKind::VertexId: return std::nullopt;
    case SymbolKind::Position: return VertexInputLayout::kPosition;
    case SymbolKind::Normal: return VertexInputLayout::kNormal;
    case SymbolKind::Color: return VertexInputLayout::kColor;
    case SymbolKind::SecondaryColor: return VertexInputLayout::kSecondaryColor;
    case SymbolKind::FogCoord: return VertexInputLayout::kFogCoord;
    default: break;
  }
  if (kind > SymbolKind::VertexId) return std::nullopt;
  // Relies on the texture-coordinate and generic kinds being numbered in sequence: two past
  // `TexCoord0` gives 3 + 2 = 5, and three past `Generic0` gives 15 + 3 = 18.
  const int number = static_cast<int>(kind);
  return kind < SymbolKind::Generic0 ? VertexInputLayout::kTexCoord0 + number - static_cast<int>(SymbolKind::TexCoord0)
                                     : VertexInputLayout::kGeneric0 + number - static_cast<int>(SymbolKind::Generic0);
}

VertexInputLayout InputLayoutOf(const ShaderContents& contents) {
  VertexInputLayout layout;
  for (const InputRecord& input : contents.inputs) {
    if (input.kind == InputKind::VertexAttribute) layout.inputs.push_back({input.index, input.slot});
  }
  for (const SymbolRecord& symbol : contents.symbols) {
    const auto attribute = AttributeOf(symbol.kind);
    if (!attribute || symbol.vertex.slot < 0 || symbol.vertex.slot >= VertexInputLayout::kAttributeCount) continue;
    // A matrix takes one location per register: four registers at attribute 17 and slot 5 fill
    // locations 17 to 20 with 5 to 8. The minimum keeps the writes inside the array.
    const int columns = std::min(RegisterCountOf(symbol.type), VertexInputLayout::kAttributeCount - *attribute);
    for (int column = 0; column < columns; ++column)
      layout.locations[*attribute + column] = symbol.vertex.slot + column;
    // Both entries are set whichever of the two the program reads, as they name the same input.
    if (attribute == VertexInputLayout::kPosition || attribute == VertexInputLayout::kGeneric0) {
      layout.locations[VertexInputLayout::kPosition] = symbol.vertex.slot;
      layout.locations[VertexInputLayout::kGeneric0] = symbol.vertex.slot;
    }
  }
  return layout;
}

}  // namespace

CompiledProgram::CompiledProgram(CompileStatusRecord record) : CompileStatusRecord(std::move(record)) {
  // `record` has been moved from, so this reads the base's own `binary`.
  auto contents = ReadShaderBinary(binary);
  if (!contents || contents->stage == BinaryStage::Fetch) return;

  // Has to come before the symbols are moved away below.
  inputLayout = InputLayoutOf(*contents);
  constants = std::move(contents->constants);
  scalarConstants = std::move(contents->scalarConstants);
  loopConstants = std::move(contents->loopConstants);
  symbols = std::move(contents->symbols);
  il = std::move(contents->il);

  highestConstantRegister = HighestRegister(constants);
  highestLoopRegister = HighestRegister(loopConstants);
  for (const ScalarConstantRecord& scalar : scalarConstants) {
    if (scalar.kind == ParameterKind::Local) {
      // The starting value is 511, so local 20 changes nothing and local 600 raises it to 600.
      highestLocalParameter = std::max(highestLocalParameter, static_cast<int>(scalar.index));
    }
  }
  for (const OutputRecord& output : contents->outputs) {
    if (output.kind == OutputKind::TexCoord) {
      info.exportedOutputs = std::max(info.exportedOutputs, static_cast<int>(output.index + 1));
    }
  }
}

std::array<int32_t, 4> LoopConstantValues(const ConstantRecord& constant) {
  std::array<int32_t, 4> values;
  std::transform(constant.value.begin(), constant.value.end(), values.begin(), [](float value) {
    // Converting a float outside the integer's range is undefined, so such values become
    // `INT32_MIN`, as does NaN, which fails both comparisons. Others lose their fraction: 2.7
    // gives 2.
    return value >= -0x1p31f && value < 0x1p31f ? static_cast<int32_t>(value) : INT32_MIN;
  });
  return values;
}

}  // namespace vek::shader
