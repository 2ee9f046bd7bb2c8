/*
 * Maps the names of built-in GLSL uniforms to numbered entries of tracked GL state. The table is
 * filled once, keyed by names without a subscript, and only read after that. A lookup cuts the
 * subscript out of the name, finds the row, and steps from its first entry by the row's stride.
 * For a matrix the result is the entry of the first column, from which the caller counts on.
 */
#include "shader/glsl/state_uniforms.h"

#include <charconv>
#include <map>
#include <string>

#include "base/bits.h"
#include "shader/tracked_state_layout.h"

namespace vek::shader {
namespace {

using enum TrackedGroup;

struct StateRow {
  uint32_t first;
  /// From one element of an array to the next.
  uint32_t stride;
};

/// By name, without the subscript.
class StateTable : public std::map<std::string, StateRow> {
 public:
  StateTable() {
    addMatrices();
    addLighting();
    add("gl_NormalMatrix", NormalMatrix);
    add("gl_NormalScale", NormalRescale);
    add("gl_ClipPlane", ClipPlane);
    add("gl_TextureEnvColor", TexEnv);
    add("gl_Fog.color", Fog);
    // Entry 0 of the group is the color; these four share entry 1.
    addMembers("gl_Fog.", {"density", "start", "end", "scale"}, Fog, 1);
    addMembers("gl_DepthRange.", {"near", "far", "diff"}, DepthRange);
    addMembers("gl_Point.", {"size", "sizeMin", "sizeMax", "fadeThresholdSize"}, PointSize);
    addMembers("gl_Point.distance", {"ConstantAttenuation", "LinearAttenuation", "QuadraticAttenuation"},
               PointAttenuation);
    for (int coordinate = 0; coordinate < 4; ++coordinate) {
      add(std::string("gl_EyePlane") + "STRQ"[coordinate], TexGenEye, coordinate);
      add(std::string("gl_ObjectPlane") + "STRQ"[coordinate], TexGenObject, coordinate);
    }
  }

 private:
  // The stride is measured, as the distance to the same offset `instanceStep` instances further
  // on, so callers needn't know how many entries an instance has. If a name comes twice, `insert`
  // keeps the first row.
  void add(const std::string& name, TrackedGroup group, int offset = 0, int instance = 0, int instanceStep = 1) {
    const uint32_t first = TrackedEntry(group, instance, offset);
    insert({name, {first, TrackedEntry(group, instance + instanceStep, offset) - first}});
  }

  /// They share one entry.
  void addMembers(const std::string& prefix, std::initializer_list<const char*> members, TrackedGroup group,
                  int offset = 0) {
    for (const char* member : members) add(prefix + member, group, offset);
  }

  /// A register holds a column, and an entry a row: so each form is read from its transpose.
  void addMatrices() {
    using enum MatrixVariant;
    for (const auto& [form, variant] : {std::pair("", Transpose),
                                        {"Transpose", Plain},
                                        {"Inverse", InverseTranspose},
                                        {"InverseTranspose", Inverse}}) {
      // A variant spans four entries, one for each column of the uniform.
      const int offset = 4 * ToUnderlying(variant);
      add(std::string("gl_ModelViewMatrix") + form, Modelview, offset);
      add(std::string("gl_ProjectionMatrix") + form, Projection, offset);
      add(std::string("gl_ModelViewProjectionMatrix") + form, ModelviewProjection, offset);
      add(std::string("gl_TextureMatrix") + form, TextureMatrix, offset);
    }
  }

  void addLighting() {
    const std::string light = "gl_LightSource.";
    // The order of the names is the order of the entries: ambient is 0, position is 3.
    int offset = 0;
    for (const char* member : {"ambient", "diffuse", "specular", "position"}) add(light + member, Light, offset++);
    add(light + "halfVector", HalfVector);
    addMembers(light, {"spotDirection", "spotCosCutoff"}, Light, ToUnderlying(LightEntry::SpotDirection));
    addMembers(light, {"spotCutoff"}, Light, ToUnderlying(LightEntry::SpotCutoff));
    addMembers(light, {"constantAttenuation", "linearAttenuation", "quadraticAttenuation", "spotExponent"}, Light,
               ToUnderlying(LightEntry::Attenuation));
    add("gl_LightModel.ambient", LightModelAmbient);

    // The face serves as the instance: 0 for front, 1 for back.
    for (int face = 0; face < 2; ++face) {
      const std::string side = face == 0 ? "gl_Front" : "gl_Back";
      offset = 0;
      for (const char* member : {"emission", "ambient", "diffuse", "specular", "shininess"})
        add(side + "Material." + member, Material, offset++, face);
      offset = 0;
      // Front and back take turns from light to light, so the step is two instances:
      // gl_BackLightProduct[3].diffuse starts from instance 1 and moves on by 3 * 2 to instance 7,
      // at offset 1.
      for (const char* member : {"ambient", "diffuse", "specular"})
        add(side + "LightProduct." + member, LightProduct, offset++, face, 2);
      add(side + "LightModelProduct.sceneColor", SceneColor, 1, face);
    }
  }
};

}  // namespace

std::optional<uint32_t> FindStateUniform(std::string_view name) {
  // Never destroyed, so that a thread still compiling during exit can read it.
  static const auto* const table = new StateTable();
  if (!name.starts_with("gl_")) return std::nullopt;
  std::string plain(name);
  uint32_t element = 0;
  // gl_LightSource[2].diffuse becomes element 2 of gl_LightSource.diffuse. Without a subscript the
  // element stays 0, and the result is the row's first entry.
  if (const size_t open = name.find('['); open != name.npos) {
    std::from_chars(name.data() + open + 1, name.data() + name.size(), element);
    plain.erase(open, name.find(']') + 1 - open);
  }
  const auto row = table->find(plain);
  return row == table->end() ? std::nullopt : std::optional(row->second.first + element * row->second.stride);
}

}  // namespace vek::shader
