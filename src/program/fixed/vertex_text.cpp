/*
 * Writes the text of an ARB vertex program, section by section, into one builder: position,
 * colours, texture coordinates, fog and point size. Sections get shared intermediate values from
 * the need methods, which append the computing code at their first call and nothing later. A
 * section must therefore call them before it adds the line that reads the value. The register
 * scratch is shared by several steps, so nothing in it may be expected to outlast a call to
 * another method.
 */
#include "program/fixed/vertex_text.h"

#include <algorithm>

#include "base/bits.h"

namespace vek::program {
namespace {

// One index serves both strings: coordinate 2 is z in a register and r in the texgen state.
constexpr char kComponents[] = "xyzw", kCoordinates[] = "strq";

bool CanLightInObjectSpace(const VertexProgramKey& key) {
  if (key.localViewer || key.normalize) return false;
  for (const LightKey& light : key.lights)
    if (light.enabled && (light.positional || light.spot)) return false;
  // Lighting and coordinate generation share the single computedNormal temporary, so one unit that
  // needs the normal in eye space decides for the lights too.
  for (int unit : SetBits(key.fragment.texCoordMask))
    if (key.units[unit].needsNormal()) return false;
  return true;
}

void EmitPosition(FixedVertexTextBuilder& text) {
  // Under this option the fixed transform supplies the position, and the program may not write
  // result.position itself.
  if (text.key.fragment.positionSlot == kNoSlot) return text.add("OPTION ARB_position_invariant;\n\n");
  text.declareScratch();
  text.transform("scratch", "state.matrix.mvp", "vertex.position");
  text.add("MOV result.position, scratch;\n");
}

void EmitColors(FixedVertexTextBuilder& text) {
  const FragmentInterface& fragment = text.key.fragment;
  if (!fragment.readsPrimaryColor && !fragment.readsSecondaryColor) return;
  if (text.key.lighting) return EmitLighting(text);
  if (fragment.readsPrimaryColor) text.add("MOV result.color, vertex.color;\n\n");
  if (fragment.readsSecondaryColor) text.add("MOV result.color.secondary, vertex.color.secondary;\n\n");
}

// Writes one component of `result`. For unit 1, coordinate 2 and object-linear mode without a
// matrix, the line is "DP4 result.texcoord[1].z, state.texgen[1].object.r, vertex.position;". In
// mode None nothing is written, so the component keeps what EmitTexCoords copied there.
void EmitTexGen(FixedVertexTextBuilder& text, int unit, int coordinate, const std::string& result) {
  const auto emit = [&](const char* mode, const char* line) {
    text.add("# generate %1 component using %2\n", kCoordinates[coordinate], mode);
    text.add(line, result + '.' + kComponents[coordinate], unit, kCoordinates[coordinate]);
  };
  switch (text.key.units[unit].texGen[coordinate]) {
    case TexGenMode::None: return;
    case TexGenMode::ObjectLinear:
      return emit("OBJECT_LINEAR", "DP4 %1, state.texgen[%2].object.%3, vertex.position;\n\n");
    case TexGenMode::EyeLinear:
      text.needVertexInEye();
      return emit("EYE_LINEAR", "DP4 %1, state.texgen[%2].eye.%3, vertexInEye;\n\n");
    // The destination names a single component, so the MOV takes the same component of the vector:
    // .y receives sphereGenVector.y.
    case TexGenMode::SphereMap: text.needSphereGenVector(); return emit("SPHERE_MAP", "MOV %1, sphereGenVector;\n\n");
    case TexGenMode::NormalMap: text.needComputedNormal(); return emit("NORMAL_MAP", "MOV %1, computedNormal;\n\n");
    case TexGenMode::ReflectionMap:
      text.needReflectionVector();
      return emit("REFLECT_MAP", "MOV %1, reflectionVector;\n\n");
  }
}

void EmitTexCoords(FixedVertexTextBuilder& text, int unit) {
  const auto& [hasMatrix, texGen] = text.key.units[unit];
  const std::string input = Fill("vertex.texcoord[%1]", unit), output = Fill("result.texcoord[%1]", unit),
                    matrix = Fill("state.matrix.texture[%1]", unit);
  const auto passedThrough = std::ranges::count(texGen, TexGenMode::None);
  text.add("# Perform texture calculations for texture unit %1\n\n", unit);
  if (hasMatrix && passedThrough == context::kTexGenCoordCount) return text.transform(output, matrix, input);

  // A result register can't be read back, so coordinates that still have to go through the matrix
  // are gathered in a temporary first.
  const std::string generated = hasMatrix ? "texgenTemp" : output;
  if (hasMatrix) text.declareTemp(generated);
  // Copies all four components, and the generated ones then overwrite theirs, so this must come
  // first. With s and t generated, r and q remain from the input; with all four generated the copy
  // is left out.
  if (passedThrough != 0) text.add("MOV %1, %2;\n\n", generated, input);
  for (int coordinate = 0; coordinate < context::kTexGenCoordCount; ++coordinate)
    EmitTexGen(text, unit, coordinate, generated);
  if (hasMatrix) text.transform(output, matrix, generated);
}

/// The depth keeps its sign: it is interpolated first, and the fragment stage takes the magnitude.
void EmitFogCoordinate(FixedVertexTextBuilder& text) {
  // The slot goes straight into the register's index, so the key must have a fog slot when this is
  // called.
  const int slot = text.key.fragment.fogSlot;
  if (text.key.fogFromCoordinate) return text.add("MOV result.texcoord[%1], vertex.fogcoord;\n\n", slot);
  text.needVertexInEye();
  text.add("SWZ result.texcoord[%1], vertexInEye, z,0,0,1;\n\n", slot);
}

// Computes size / sqrt(a + b*d + c*d*d), with d the distance to the eye. For d*d = 25, RSQ and RCP
// give d = 5; with a = 1, b = 0, c = 0.12 the sum is 4, its RSQ 0.5, and a size of 10 becomes 5.
// With `whole` the result is clamped to the minimum and maximum size before rounding, so 2.4 gives
// 2 and 2.5 gives 3.
void EmitAttenuatedPointSize(FixedVertexTextBuilder& text, bool whole) {
  text.needVertexInEye();
  text.declareTemp("attenTemp");
  text.add(
      "DP3 attenTemp.x, vertexInEye, vertexInEye;\n"
      "RSQ attenTemp.w, attenTemp.x;\n"
      "MAD attenTemp.z, attenTemp.x, state.point.attenuation.z, state.point.attenuation.x;\n"
      "RCP attenTemp.w, attenTemp.w;\n"
      "MUL attenTemp.y, attenTemp.w, state.point.attenuation.y;\n"
      "ADD attenTemp.x, attenTemp.y, attenTemp.z;\n"
      "RSQ attenTemp.x, attenTemp.x;\n"
      "MUL attenTemp.x, attenTemp.x, state.point.size.x;\n");
  // The rasteriser draws a point of the size given; an aliased one is first clamped and rounded.
  if (whole)
    text.add(
        "MAX attenTemp.x, attenTemp.x, state.point.size.y;\n"
        "MIN attenTemp.x, attenTemp.x, state.point.size.z;\n"
        "ADD attenTemp.x, attenTemp.x, 0.5;\n"
        "FLR attenTemp.x, attenTemp.x;\n");
  text.add("MOV result.pointsize, attenTemp.x;\n");
}

}  // namespace

// The builder keeps a reference, so the key must outlive it. `key` must also stay declared ahead
// of lightsInObjectSpace, whose initialiser reads it.
FixedVertexTextBuilder::FixedVertexTextBuilder(const VertexProgramKey& programKey)
    : ProgramTextBuilder("!!ARBvp1.0\n\n"), key(programKey), lightsInObjectSpace(CanLightInObjectSpace(key)) {}

// Writes `result` one component at a time, so it must not be the same register as `vector`: row 1
// would already read the new x.
void FixedVertexTextBuilder::transform(std::string_view result, std::string_view matrix, std::string_view vector) {
  for (int row = 0; row < 4; ++row) add("DP4 %1.%2, %3.row[%4], %5;\n", result, kComponents[row], matrix, row, vector);
  add("\n");
}

void FixedVertexTextBuilder::needVertexInEye() {
  if (declareTemp("vertexInEye")) transform("vertexInEye", "state.matrix.modelview", "vertex.position");
}

// Scales by -1/w, which divides and turns the direction round at once: (2, 0, -4, 2) becomes (-1,
// 0, 2, -1).
void FixedVertexTextBuilder::needVectorToEye() {
  if (!declareTemp("normalVertexinEye")) return;
  needVertexInEye();
  add("RCP normalVertexinEye.w, vertexInEye.w;\n"
      "MUL normalVertexinEye, vertexInEye, -normalVertexinEye.w;\n");
}

// The normal is in object space or eye space depending on lightsInObjectSpace, and readers must
// take it accordingly.
void FixedVertexTextBuilder::needComputedNormal() {
  if (!declareTemp("computedNormal")) return;
  if (lightsInObjectSpace) {
    add("MOV computedNormal, vertex.normal;\n");
  } else {
    // The rows below fill only x, y and z; this gives w a defined value, which later
    // four-component operations read.
    add("MOV computedNormal, 0.0;\n");
    for (int row = 0; row < 3; ++row)
      add("DP3 computedNormal.%1, state.matrix.modelview.invtrans.row[%2], vertex.normal;\n", kComponents[row], row);
  }
  add("\n");

  // DP3 and RSQ yield one over the length: for (0, 0, 2) that is 4, then 0.5, and the normal
  // becomes (0, 0, 1).
  if (key.normalize) {
    declareScratch();
    add("DP3 scratch, computedNormal, computedNormal;\n"
        "RSQ scratch, scratch.x;\n"
        "MUL computedNormal, scratch, computedNormal;\n\n");
  } else if (key.rescaleNormal) {
    add("MUL computedNormal, state.tesk.normal.scale, computedNormal;\n\n");
  }
}

void FixedVertexTextBuilder::needReflectionVector() {
  if (!declareTemp("reflectionVector")) return;
  needVertexInEye();
  for (const char* name : {"vertexRange", "inverseVertexRange", "normalizedVertex"}) declareTemp(name);
  add("DP3 vertexRange, vertexInEye, vertexInEye;\n\n"
      "RSQ inverseVertexRange, vertexRange.x;\n\n"
      "MUL normalizedVertex, inverseVertexRange, vertexInEye;\n\n");
  // Has to come before the dot product below, because normalising the normal overwrites scratch.
  needComputedNormal();
  declareScratch();
  // Reflects the view direction u as u - 2(n.u)n. For u = (0, 0, -1) and n = (0, 0, 1), scratch is
  // -1, then -2, and the result is (0, 0, 1).
  add("DP3 scratch, normalizedVertex, computedNormal;\n"
      "MUL scratch, scratch, 2;\n"
      "MAD reflectionVector, scratch, -computedNormal, normalizedVertex;\n\n");
}

void FixedVertexTextBuilder::needSphereGenVector() {
  if (!declareTemp("sphereGenVector")) return;
  needReflectionVector();
  // The first MAD makes 2 * (x, y, z + 1), whose length is the m of GL's sphere map formula, so
  // RSQ gives 1/m and the last MAD x/m + 0.5. For a reflection of (0, 0, 1) the squared length is
  // 16 and 1/m is 0.25, which gives (0.5, 0.5). scratch was declared by needReflectionVector, now
  // or at an earlier call.
  add("MAD sphereGenVector, 2, reflectionVector, {0,0,2,0};\n"
      "DP3 scratch, sphereGenVector, sphereGenVector;\n"
      "RSQ scratch, scratch.x;\n"
      "MOV scratch.zw, 0;\n"
      "MAD sphereGenVector, scratch, reflectionVector, {0.5,0.5,0,0.5};\n\n");
}

/// The factor of GL's formulas, from the magnitude of the eye-space depth or from the fog coordinate. The terms are
/// (density log2 e, density sqrt(log2 e), -1 / (end - start), end / (end - start)).
void EmitFogFactor(FixedVertexTextBuilder& text, const FixedVertexFog& fog) {
  text.declareTemp("fogFactor");
  text.add("PARAM fogTerms = state.tesk.fog;\n");
  if (fog.fromCoordinate) {
    text.add("MOV fogFactor.x, vertex.fogcoord.x;\n");
  } else {
    text.needVertexInEye();
    text.add("ABS fogFactor.x, vertexInEye.z;\n");
  }
  if (fog.mode == shader::FogMode::Linear) {
    // With start 10 and end 30, a depth of 15 gives 15 * -0.05 + 1.5 = 0.75.
    text.add("MAD fogFactor.x, fogFactor.x, fogTerms.z, fogTerms.w;\n");
  } else {
    text.add("MUL fogFactor.x, fogFactor.x, fogTerms.%1;\n", fog.mode == shader::FogMode::Exp ? "x" : "y");
    // Squaring after the multiplication turns the sqrt(log2 e) in the term into log2 e, and
    // squares density and depth with it.
    if (fog.mode == shader::FogMode::Exp2) text.add("MUL fogFactor.x, fogFactor.x, fogFactor.x;\n");
    text.add("EX2 fogFactor.x, -fogFactor.x;\n");
  }
  // The linear formula leaves the range outside start and end: in the example above, depth 40
  // gives -0.5 and depth 5 gives 1.25.
  text.add(
      "MAX fogFactor.x, fogFactor.x, 0;\n"
      "MIN fogFactor.x, fogFactor.x, 1;\n"
      "MOV result.color.secondary.w, fogFactor.x;\n");
  if (text.key.twoSided && !text.key.backColorInSecondary)
    text.add("MOV result.color.back.secondary.w, fogFactor.x;\n");
  text.add("\n");
}

std::string BuildFixedVertexText(const VertexProgramKey& key, bool writesFogCoordinate,
                                 std::optional<FixedVertexFog> fogFactor) {
  FixedVertexTextBuilder text(key);
  EmitPosition(text);
  if (key.positionOnly) return text.finish();

  EmitColors(text);
  for (int unit : SetBits(key.fragment.texCoordMask)) EmitTexCoords(text, unit);
  if (writesFogCoordinate) EmitFogCoordinate(text);
  // Must follow EmitColors, whose copy of the secondary colour writes all four components and
  // would replace the factor in w.
  if (fogFactor) EmitFogFactor(text, *fogFactor);
  if (key.pointAttenuation) EmitAttenuatedPointSize(text, key.wholePointSizes);
  return text.finish();
}

}  // namespace vek::program
