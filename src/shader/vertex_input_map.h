#pragma once

#include <optional>
#include <vector>

#include "shader/binary/records.h"

namespace vek::shader {

/// Which attribute feeds each of a vertex program's input registers.
struct VertexInputMap {
  /// The location of each input register; -1 for a register that has none.
  std::vector<int> locations;
  /// The attributes, for the binary's symbol table.
  std::vector<SymbolRecord> attributes;
  /// The input registers of the position and of the fog coordinate.
  std::optional<int> position;
  std::optional<int> fogCoordinate;

  /// Gives the attribute the next input register.
  void append(SymbolRecord attribute) {
    const int input = static_cast<int>(locations.size());
    if (attribute.kind == SymbolKind::Position || attribute.kind == SymbolKind::Generic0) position = input;
    if (attribute.kind == SymbolKind::FogCoord) fogCoordinate = input;
    locations.push_back(attribute.vertex.slot);
    attributes.push_back(std::move(attribute));
  }
};

}  // namespace vek::shader
