/*
 * Maps the attributes that a vertex program reads to input locations and formats. Generic
 * attributes claim the locations of their own numbers first; the conventional ones then take
 * either a fixed location or the lowest one left, and the position stays at 0.
 */
#include "shader/arb/input_locations.h"

#include <bit>

namespace vek::shader {
namespace {

int Distance(SymbolKind first, SymbolKind kind) { return static_cast<int>(kind) - static_cast<int>(first); }

int FixedLocation(SymbolKind kind) {
  switch (kind) {
    case SymbolKind::Normal: return 1;
    case SymbolKind::Color: return 2;
    case SymbolKind::SecondaryColor: return 11;
    case SymbolKind::FogCoord: return 12;
    // Meant for the texture coordinates: TexCoord0 gives 3, and the kind seven further on gives
    // 10, just below SecondaryColor.
    default: return 3 + Distance(SymbolKind::TexCoord0, kind);
  }
}

SymbolType FormatOf(SymbolKind kind) {
  return kind == SymbolKind::Normal     ? SymbolType::Vec3
         : kind == SymbolKind::FogCoord ? SymbolType::Float
                                        : SymbolType::Vec4;
}

}  // namespace

std::optional<VertexInputMap> MapVertexInputs(const ArbParseResult& program, const ProgramCompileRecord& record,
                                              int locationCount) {
  // Location 0 is the position's, and a generic attribute has the location of its own number.
  uint64_t taken = 1;
  // This pass comes first so that no conventional attribute takes the number of a generic one
  // later in the list. Without fixed assignment, generic 1 and the color leave the bits 0b11, and
  // the color gets location 2.
  for (SymbolKind kind : program.vertexAttributes) {
    if (kind >= SymbolKind::Generic0) taken |= uint64_t{1} << Distance(SymbolKind::Generic0, kind);
  }

  VertexInputMap map;
  const auto place = [&](SymbolKind kind) {
    int location = 0;
    if (kind >= SymbolKind::Generic0) {
      location = Distance(SymbolKind::Generic0, kind);
    } else if (kind != SymbolKind::Position) {
      location = record.fixedInputAssignment ? FixedLocation(kind) : std::countr_one(taken);
      if (location >= locationCount) return false;
      taken |= uint64_t{1} << location;
    }
    map.append({kind, FormatOf(kind), {location}});
    return true;
  };

  for (SymbolKind kind : program.vertexAttributes) {
    if (!place(kind)) return std::nullopt;
  }
  if (!map.position) place(SymbolKind::Position);
  if (record.vertexFog && !map.fogCoordinate) place(SymbolKind::FogCoord);
  return map;
}

}  // namespace vek::shader
