/*
 * Connects a linked GLSL program to constant registers and attribute locations. BindUniforms lists
 * symbols for both stages but makes constants for the given stage alone, asking FindStateUniform
 * which uniforms take their values from GL state. AssignAttributes hands out 16 locations, fixed
 * ones before free ones, and maps input registers to them. Both only read the linked program and
 * write to what the caller passes in, so neither depends on the other having run.
 */
#include "shader/glsl/stage_bindings.h"

#include <algorithm>
#include <bit>
#include <map>

#include "base/bits.h"
#include "shader/glsl/state_uniforms.h"
#include "shader/tracked_state_layout.h"

namespace vek::shader {
namespace {

using glsl::BasicType;
using glsl::Language;

constexpr int kLocationCount = 16;

// Relies on related enumerators standing in sequence.
SymbolType Offset(SymbolType first, int distance) { return static_cast<SymbolType>(ToUnderlying(first) + distance); }

SymbolType SymbolTypeOf(const glsl::TType& type) {
  using enum SymbolType;
  // The matrix types go by columns, then rows: three columns of two rows is 3 * 1 + 0 = 3 places
  // behind `Mat2`, and a 4 by 4 matrix is 8.
  if (type.isMatrix()) return Offset(Mat2, 3 * (type.columns - 2) + type.size - 2);
  const bool isFloat = type.basic == BasicType::Float, isBool = type.basic == BasicType::Bool;
  // Whatever is neither float nor bool counts as an int.
  if (type.size == 1) return isFloat ? Float : isBool ? Bool : Int;
  return Offset(isFloat ? Vec2 : isBool ? BVec2 : IVec2, type.size - 2);
}

SymbolType SamplerTypeOf(BasicType type) {
  switch (type) {
    case BasicType::Sampler1D: return SymbolType::Sampler1D;
    case BasicType::Sampler3D: return SymbolType::Sampler3D;
    case BasicType::SamplerCube: return SymbolType::SamplerCube;
    case BasicType::Sampler1DShadow: return SymbolType::Sampler1DShadow;
    case BasicType::Sampler2DShadow: return SymbolType::Sampler2DShadow;
    case BasicType::Sampler2DRect: return SymbolType::Sampler2DRect;
    case BasicType::Sampler2DRectShadow: return SymbolType::Sampler2DRectShadow;
    // The comparison needs the types from `SamplerVertex` on to stand last in the enumeration.
    default: return type >= BasicType::SamplerVertex ? SymbolType::SamplerBuffer : SymbolType::Sampler2D;
  }
}

// Integer registers take the bits unchanged, carried in a float, and true becomes 0 - 1, which
// sets all bits. Other registers take the number itself: an int 3 is stored as 3.0.
float RegisterValue(const glsl::ConstUnion& value, bool integerRegisters) {
  if (!integerRegisters) return static_cast<float>(value.value());
  return std::bit_cast<float>(value.type == BasicType::Bool ? 0 - value.bits : value.bits);
}

// State is tested first: such a uniform is marked built-in even when it has a register.
SymbolPlace PlaceOf(const std::optional<glsl::RegisterPlace>& place, bool isState) {
  if (isState) return {SymbolPlace::kBuiltIn};
  return place ? SymbolPlace{place->reg, place->component} : SymbolPlace{};
}

/// `Generic0` for an attribute of the application's.
SymbolKind KindOf(const std::string& name) {
  constexpr std::string_view kTexCoord = "gl_MultiTexCoord";
  constexpr std::pair<std::string_view, SymbolKind> kKinds[] = {
      {"gl_Vertex", SymbolKind::Position},   {"gl_Normal", SymbolKind::Normal},
      {"gl_Color", SymbolKind::Color},       {"gl_SecondaryColor", SymbolKind::SecondaryColor},
      {"gl_FogCoord", SymbolKind::FogCoord}, {"gl_VertexID", SymbolKind::VertexId}};
  for (const auto& [known, kind] : kKinds)
    if (name == known) return kind;
  // The last character is the number of the set, so gl_MultiTexCoord3 gives `TexCoord0` + 3.
  return name.starts_with(kTexCoord) ? SymbolKind::TexCoord0 + (name.back() - '0') : SymbolKind::Generic0;
}

class Locations {
 public:
  // Takes the whole run or nothing. Four columns at 14 would end at 18, past the 16 locations, and
  // are refused, with `taken_` left as it was.
  bool take(int first, int count) {
    const uint64_t wanted = uint64_t{LowMask(count)} << first;
    if (first + count > kLocationCount || taken_ & wanted) return false;
    taken_ |= wanted;
    return true;
  }

  std::optional<int> takeLowest(int count) {
    for (int first = 0; first < kLocationCount; ++first)
      if (take(first, count)) return first;
    return std::nullopt;
  }

 private:
  uint64_t taken_ = 0;
};

}  // namespace

void BindUniforms(const glsl::LinkedGlslProgram& linked, Language stage, bool integerRegisters, StageProgram& program) {
  // Keyed by register, so uniforms packed into one register share a record, and the constants come
  // out in register order.
  std::map<uint32_t, ConstantRecord> registers;
  for (const glsl::LinkedUniform& uniform : linked.uniforms) {
    const std::optional<uint32_t> entry = FindStateUniform(uniform.name);
    program.symbols.push_back({SymbolKind::Uniform, SymbolTypeOf(uniform.type),
                               PlaceOf(uniform.places[Language::Vertex], entry.has_value()),
                               PlaceOf(uniform.places[Language::Fragment], entry.has_value()),
                               static_cast<uint32_t>(uniform.arraySize), uniform.name, uniform.arrayName});
    const auto& place = uniform.places[stage];
    // A matrix takes a register for each column; a uniform without a place in this stage adds no
    // constant.
    for (uint32_t column = 0; place && column < uniform.type.columns; ++column) {
      const uint32_t slot = place->reg + column;
      ConstantRecord& record = registers[slot];
      // The old value is carried over, or else a second uniform in the same register would clear
      // the components of the first. A state matrix steps through the entries as it steps through
      // the registers.
      record = {entry ? ParameterKind::State : ParameterKind::Local,
                entry ? kFirstTrackedBindingCode + *entry + column : slot, slot, record.value};
      // Initial values run column by column: in a mat3, row 2 of column 1 is value 1 * 3 + 2 = 5.
      for (uint32_t row = 0; row < uniform.type.size && !uniform.initialValues.empty(); ++row)
        record.value[place->component + row] =
            RegisterValue(uniform.initialValues[column * uniform.type.size + row], integerRegisters);
    }
  }
  for (const auto& [slot, record] : registers) program.constants.push_back(record);

  for (const glsl::LinkedSampler& sampler : linked.samplers) {
    program.symbols.push_back({SymbolKind::Uniform,
                               SamplerTypeOf(sampler.type),
                               {sampler.numbers[Language::Vertex].value_or(SymbolPlace::kUnused)},
                               {sampler.numbers[Language::Fragment].value_or(SymbolPlace::kUnused)},
                               static_cast<uint32_t>(sampler.arraySize),
                               sampler.name,
                               sampler.arrayName});
  }
  int32_t slot = 0;
  for (const std::string& name : linked.vertexSamplers)
    program.symbols.push_back({.type = SymbolType::SamplerBuffer, .vertex = {slot++}, .name = name});
}

bool AssignAttributes(const glsl::LinkedGlslProgram& linked, const ProgramCompileRecord& record,
                      VertexInputMap& inputs) {
  // What only the driver's additions to the program read comes last.
  std::vector<glsl::LinkedAttribute> attributes = linked.attributes;
  int registerCount = 0;
  for (const auto& attribute : attributes)
    registerCount = std::max(registerCount, attribute.inputRegister + attribute.type.columns);
  // Adds a float input in the register behind the last one used, unless the program reads that
  // name already.
  const auto require = [&](const char* name, uint8_t size) {
    if (std::ranges::count(attributes, name, &glsl::LinkedAttribute::name) == 0)
      attributes.push_back({name, {BasicType::Float, size}, registerCount++});
  };
  if (attributes.empty()) require("gl_Vertex", 4);
  if (record.vertexFog) require("gl_FogCoord", 1);

  Locations locations;
  std::vector<std::optional<int>> assigned(attributes.size());
  // Fixed locations are claimed before any free one is picked, or a picked one could sit where a
  // binding has to go. gl_Vertex gets 0 whatever its binding says, so another attribute bound to 0
  // beside it makes the call fail.
  for (size_t i = 0; i < attributes.size(); ++i) {
    const auto binding = record.attributeBindings.find(attributes[i].name);
    if (binding != record.attributeBindings.end()) assigned[i] = binding->second;
    if (KindOf(attributes[i].name) == SymbolKind::Position) assigned[i] = 0;
    if (assigned[i] && !locations.take(*assigned[i], attributes[i].type.columns)) return false;
  }

  // The -1 stays for registers that get no location, such as that of gl_VertexID.
  inputs.locations.assign(registerCount, -1);
  // The application's attributes first, so that one of them is attribute 0 when gl_Vertex is not used.
  for (const bool generic : {true, false}) {
    for (size_t i = 0; i < attributes.size(); ++i) {
      const auto& [name, type, input] = attributes[i];
      const SymbolKind kind = KindOf(name);
      if ((kind == SymbolKind::Generic0) != generic || kind == SymbolKind::VertexId) continue;
      const std::optional<int> location = assigned[i] ? assigned[i] : locations.takeLowest(type.columns);
      if (!location) return false;
      for (int column = 0; column < type.columns; ++column) inputs.locations[input + column] = *location + column;
      inputs.attributes.push_back(
          {.kind = generic ? kind + *location : kind, .type = SymbolTypeOf(type), .vertex = {*location}, .name = name});
      // The two conditions never pick different attributes: when gl_Vertex is present it holds
      // location 0, which keeps the application's attributes out of it.
      if (kind == SymbolKind::Position || (generic && location == 0)) inputs.position = input;
      if (kind == SymbolKind::FogCoord) inputs.fogCoordinate = input;
    }
  }
  return true;
}

}  // namespace vek::shader
