/*
 * Feeds pseudo-random fixed-function keys through the text builders, then through the parser and
 * the compiler, to show that a key gives a valid program. RandomKeys fills a key field by field
 * and passes it through the reduction before handing it out, so the builders see reduced keys. Two
 * further tests check that numbers keep their exact value in the text, and that the reduction
 * erases settings whose feature is off.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <random>

#include "program/fixed/fragment_text.h"
#include "program/fixed/reduced_keys.h"
#include "program/fixed/vertex_text.h"
#include "program/keys/variant_keys.h"
#include "shader/arb/parse.h"
#include "shader/compile.h"
#include "shader/test_limits.h"

namespace vek::test {

using program::FragmentProgramKey;
using program::VertexProgramKey;
using shader::TargetClass;

namespace {

// Both kinds of key draw from one generator with a fixed seed, so a failure repeats on the next
// run. Adding, removing or reordering a draw changes the keys that follow it.
class RandomKeys {
 public:
  // Fields are drawn independently, so a unit may carry settings although its mask bit is clear;
  // the reduction at the end sorts that out. A unit's format is drawn again until it is something
  // other than None.
  FragmentProgramKey fragment() {
    FragmentProgramKey key;
    flip(key.colorSum, key.fog, key.fogPerFragment);
    pick(key.fogMode, shader::FogMode::Exp2);
    pick(key.options.clamp, context::ColorClamp::FixedOnly);
    pick(key.unitMask, uint8_t{0xFF});
    for (int index = 0; index < context::kMaxTextureCoordUnits; ++index) {
      program::FragmentUnitKey& unit = key.units[index];
      pick(unit.envMode, program::TexEnvMode::Combine);
      pick(unit.target, shader::TextureTarget::CubeMap);
      pick(unit.bumpTarget, uint8_t{context::kMaxTextureCoordUnits - 1});
      while (unit.format == context::BaseFormat::None) pick(unit.format, context::BaseFormat::Depth);
      for (program::CombinerKey* half : {&unit.rgb, &unit.alpha}) {
        pick(half->function, program::CombineFunction::BumpEnvmap);
        // The code of the last texture source ends the range, so a source may name a texture unit
        // other than its own.
        for (program::CombineSource& source : half->sources) pick(source, program::kCombineSources.code(GL_TEXTURE7));
        for (program::CombineOperand& operand : half->operands)
          pick(operand, program::CombineOperand::OneMinusSrcColor);
      }
      for (shader::DepthTextureState& depth : key.options.shadows[index]) {
        flip(depth.compare);
        pick(depth.mode, shader::DepthTextureMode::Alpha);
      }
    }
    return program::ReduceFragmentKey(key);
  }

  VertexProgramKey vertex() {
    VertexProgramKey key;
    flip(key.fragment.readsPrimaryColor, key.fragment.readsSecondaryColor, key.normalize, key.rescaleNormal,
         key.pointAttenuation, key.fogFromCoordinate, key.lighting, key.localViewer, key.separateSpecular, key.twoSided,
         key.backColorInSecondary, key.colorMaterial);
    pick(key.fragment.texCoordMask, uint8_t{0xFF});
    // Half of the keys get a slot for fog, and independently half get one for the position; the
    // others keep the default. The builder's second argument later depends on the fog slot.
    if (random_() % 2) key.fragment.fogSlot = 3;
    if (random_() % 2) key.fragment.positionSlot = 7;
    pick(key.colorMaterialFace, context::FaceSelection::FrontAndBack);
    pick(key.colorMaterialMode, program::ColorMaterialMode::AmbientAndDiffuse);
    // 31 is five set bits, so each combination of the five inputs can occur.
    for (uint8_t& inputs : key.perVertexMaterial) pick(inputs, uint8_t{31});
    for (program::LightKey& light : key.lights) {
      flip(light.enabled, light.positional, light.unitW, light.spot, light.hasSpotExponent, light.attenuated);
      for (program::LightColorClass* color : {&light.ambient, &light.diffuse, &light.specular})
        pick(*color, program::LightColorClass::Other);
    }
    for (program::VertexUnitKey& unit : key.units) {
      flip(unit.hasMatrix);
      for (program::TexGenMode& mode : unit.texGen) pick(mode, program::TexGenMode::ReflectionMap);
    }
    return program::ReduceVertexKey(key);
  }

 private:
  // Draws from zero up to and including the last value: true gives a remainder by 2, 0xFF one by
  // 256. An enumeration must run from zero without gaps, or the cast makes values without a name.
  // The last value must stay below the largest unsigned number, where adding one would wrap to a
  // division by zero.
  template <class T>
  void pick(T& field, T last) {
    field = static_cast<T>(random_() % (static_cast<unsigned>(last) + 1));
  }
  // The fold runs from left to right with one draw per field, which keeps the sequence fixed. The
  // fields must be plain bool, because pick needs the same type for both arguments.
  void flip(auto&... fields) { (pick(fields, true), ...); }

  std::mt19937 random_{7};
};

// Raises the accepted attributes to 32 on a copy, which matches the limits of the compile test
// below.
shader::ArbParseResult Parse(il::Stage stage, const std::string& text) {
  shader::ProgramLimitsRecord limits = kRoomyLimits;
  limits.attributes.accepted = 32;
  return shader::ParseArbProgram(stage, text, limits, true);
}

TEST(FixedText, EveryKeyGivesAProgramThatParses) {
  RandomKeys keys;
  for (int round = 0; round < 200; ++round) {
    const std::string fragment = program::BuildFixedFragmentText(keys.fragment());
    ASSERT_EQ(Parse(il::Stage::Fragment, fragment).message, "") << fragment;
    // The key is kept in a variable because the builder needs it twice: whole, and for whether it
    // has a fog slot.
    const VertexProgramKey key = keys.vertex();
    const std::string vertex = program::BuildFixedVertexText(key, key.fragment.fogSlot != program::kNoSlot);
    ASSERT_EQ(Parse(il::Stage::Vertex, vertex).message, "") << vertex;
  }
}

// As the fixed function compiles its texts: with the driver's own bindings, 32 attributes, and the conventional
// attributes in fixed places. More inputs than the hardware has send a vertex program to software, which is no failure.
TEST(FixedText, EveryKeyGivesAProgramThatCompiles) {
  shader::ProgramLimitsRecord limits = kRoomyLimits;
  limits.attributes.accepted = 32;
  for (const TargetClass chip : {TargetClass::Yolt70, TargetClass::Yolt71A}) {
    shader::ShaderCompileState compiler{shader::InitShaderCompiler({chip}, limits, limits), limits, limits, {}};
    // Starting afresh for each chip gives both the same keys. They are also the keys of the parse
    // test, which draws in the same order, so a text that fails only here did parse.
    RandomKeys keys;
    for (int round = 0; round < 200; ++round) {
      const FragmentProgramKey fragmentKey = keys.fragment();
      shader::ProgramCompileRecord record{.internalBindings = true};
      program::AddToCompileRecord(fragmentKey.options, record);
      // The record has to describe the same key as the text, so what the key says beyond the text
      // is copied into it.
      record.backColorInSecondary = fragmentKey.backColorInSecondary;
      const std::string fragment = program::BuildFixedFragmentText(fragmentKey);
      const shader::CompiledProgram fragmentProgram =
          shader::CompileProgramObject(compiler, record, {.type = shader::ProgramType::ArbFragment, .text = fragment});
      EXPECT_EQ(fragmentProgram.status, shader::ProgramStatus::Compiled) << fragmentProgram.message << "\n" << fragment;

      const VertexProgramKey key = keys.vertex();
      // Assigning a whole new record clears the fragment options, which would otherwise carry over
      // to the vertex program.
      record = {.writesPointSize = key.pointAttenuation,
                .writesBackColors = key.twoSided && !key.backColorInSecondary,
                .fixedInputAssignment = true,
                .internalBindings = true};
      const std::string vertex = program::BuildFixedVertexText(key, key.fragment.fogSlot != program::kNoSlot);
      const shader::CompiledProgram vertexProgram =
          shader::CompileProgramObject(compiler, record, {.type = shader::ProgramType::ArbVertex, .text = vertex});
      EXPECT_TRUE(vertexProgram.status == shader::ProgramStatus::Compiled ||
                  vertexProgram.status == shader::ProgramStatus::NoVertexInputLeft)
          << int(vertexProgram.status) << " " << vertexProgram.message << "\n"
          << vertex;
    }
    // Reached even after a failed key, because the checks in the loop are expectations; an
    // assertion would return and skip it.
    shader::ShutdownShaderCompiler(compiler.manager);
  }
}

TEST(FixedText, FloatsSurviveTheTextExactly) {
  // The values need many digits, a negative exponent or the full range of a float. Infinity goes
  // into the third place of the text, and FLT_MAX is what must come back.
  const Vec4 values = {0.1f, -1.2345678e-20f, FLT_MAX, 16777216.0f};
  const shader::ArbParseResult result = Parse(
      il::Stage::Fragment,
      program::Fill("!!ARBfp1.0 MOV result.color, {%1, %2, %3, %4}; END", values[0], values[1], INFINITY, values[3]));
  ASSERT_EQ(result.message, "");
  EXPECT_EQ(result.parameters.at(0).value, values);
}

// Each field set here depends on a switch left at its default: the fog mode on fog, unit 2 on the
// unit mask, light 3 on lighting. The comparison covers the whole key, so one leftover bit would
// mean a second, identical program.
TEST(FixedText, StateThatIsSwitchedOffMakesNoOtherProgram) {
  FragmentProgramKey fragment;
  fragment.fogMode = shader::FogMode::Exp2;
  fragment.units[2].envMode = program::TexEnvMode::Add;
  fragment.options.shadows[2][1].compare = true;
  EXPECT_TRUE(SameBits(ReduceFragmentKey(fragment), program::ReduceFragmentKey({})));

  VertexProgramKey vertex;
  vertex.normalize = vertex.twoSided = vertex.lights[3].enabled = vertex.units[1].hasMatrix = true;
  EXPECT_TRUE(SameBits(ReduceVertexKey(vertex), program::ReduceVertexKey({})));
}

}  // namespace
}  // namespace vek::test
