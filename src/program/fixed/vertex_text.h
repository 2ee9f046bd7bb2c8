#pragma once

#include <string>

#include "program/keys/vertex_key.h"
#include "program/text_builder.h"

namespace vek::program {

/// The ARB vertex program that transforms, lights and gives coordinates as `key` asks. With `writesFogCoordinate` it
/// also fills the key's fog slot.
std::string BuildFixedVertexText(const VertexProgramKey& key, bool writesFogCoordinate);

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
