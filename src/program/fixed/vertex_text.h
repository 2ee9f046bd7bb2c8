#pragma once

#include <optional>
#include <string>

#include "program/keys/vertex_key.h"
#include "program/text_builder.h"
#include "shader/program_codes.h"

namespace vek::program {

/// A fog factor that the vertex program computes into the secondary colour's alpha.
struct FixedVertexFog {
  shader::FogMode mode = shader::FogMode::Linear;
  bool fromCoordinate = false;
};

/// The ARB vertex program that transforms, lights and gives coordinates as `key` asks. With `writesFogCoordinate` it
/// also fills the key's fog slot, and with `fogFactor` the secondary alpha.
std::string BuildFixedVertexText(const VertexProgramKey& key, bool writesFogCoordinate,
                                 std::optional<FixedVertexFog> fogFactor = std::nullopt);

/// What the sections of that program share. A `need` method computes the temporary of its name, the first time only.
class FixedVertexTextBuilder : public ProgramTextBuilder {
 public:
  explicit FixedVertexTextBuilder(const VertexProgramKey& programKey);

  /// Four dot products with the rows of `matrix`.
  void transform(std::string_view result, std::string_view matrix, std::string_view vector);

  void needVertexInEye();
  /// "normalVertexinEye": from the vertex to the eye, not normalised.
  void needVectorToEye();
  void needComputedNormal();
  void needReflectionVector();
  void needSphereGenVector();

  const VertexProgramKey& key;
  /// Nothing needs the normal in eye space, so the lights come to it instead: they are far fewer than the vertices.
  const bool lightsInObjectSpace;
};

void EmitLighting(FixedVertexTextBuilder& text);

}  // namespace vek::program
