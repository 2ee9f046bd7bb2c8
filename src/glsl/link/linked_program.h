#pragma once

#include <array>
#include <string>
#include <vector>

#include "glsl/resources.h"
#include "glsl/types/constant.h"
#include "il/program.h"

namespace vek::glsl {

// No type in these records is an array or a structure: elements and members are listed one by one, in the order of
// their variables' names.

/// One value for each stage.
template <class T>
struct PerStage : std::array<T, 2> {
  T& operator[](Language stage) { return this->at(static_cast<size_t>(stage)); }
  const T& operator[](Language stage) const { return this->at(static_cast<size_t>(stage)); }
};
inline constexpr Language kStages[] = {Language::Vertex, Language::Fragment};

struct LinkedUniform {
  /// As the application asks for it: "light[1].color".
  std::string name;
  TType type;
  /// The first constant register, and for a scalar its component. Nothing in a stage that does not use the variable.
  PerStage<std::optional<RegisterPlace>> places;
  /// For an element of an array: the array, and how many of its elements are listed.
  std::string arrayName;
  int arraySize = 1;
  /// Empty when there is no initialiser.
  std::vector<ConstUnion> initialValues;
};

struct LinkedSampler {
  std::string name;
  BasicType type;
  /// The resource number in each stage's IL.
  PerStage<std::optional<int>> numbers;
  std::string arrayName;
  int arraySize = 1;
};

struct LinkedAttribute {
  std::string name;
  TType type;
  /// The first of one input register for each column.
  int inputRegister = 0;
};

struct LinkedVarying {
  std::string name;
  il::Register reg;
};

struct LinkedStage {
  il::Program program;
  /// The uniforms' registers, and after them those that the program defines.
  int constantCount = 0;
  bool hasLoop = false;
};

struct LinkedGlslProgram {
  PerStage<std::optional<LinkedStage>> stages;
  std::vector<LinkedUniform> uniforms;
  std::vector<LinkedSampler> samplers;
  std::vector<LinkedAttribute> attributes;
  /// What the fragment stage reads.
  std::vector<LinkedVarying> varyings;
  /// The samplers of vertexFetchQELX, by slot.
  std::vector<std::string> vertexSamplers;
  /// The vertex stage runs behind the tessellator.
  bool tessellated = false;
  /// The fragment stage writes gl_FragData, so that each colour buffer gets its own output.
  bool writesFragData = false;
};

}  // namespace vek::glsl
