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
namespace {

class RandomKeys {
 public:
  FragmentProgramKey fragment() {
    FragmentProgramKey key;
    flip(key.colorSum, key.fog, key.fogPerFragment);
    pick(key.fogMode, FogMode::Exp2);
    pick(key.options.clamp, ColorClamp::FixedOnly);
    pick(key.unitMask, uint8_t{0xFF});
    for (int index = 0; index < kMaxTextureCoordUnits; ++index) {
      FragmentUnitKey& unit = key.units[index];
      pick(unit.envMode, TexEnvMode::Combine);
      pick(unit.target, TextureTarget::CubeMap);
      pick(unit.bumpTarget, uint8_t{kMaxTextureCoordUnits - 1});
      while (unit.format == BaseFormat::None) pick(unit.format, BaseFormat::Depth);
      for (CombinerKey* half : {&unit.rgb, &unit.alpha}) {
        pick(half->function, CombineFunction::BumpEnvmap);
        for (CombineSource& source : half->sources) pick(source, kCombineSources.code(GL_TEXTURE7));
        for (CombineOperand& operand : half->operands) pick(operand, CombineOperand::OneMinusSrcColor);
      }
      for (DepthTextureState& depth : key.options.shadows[index]) {
        flip(depth.compare);
        pick(depth.mode, DepthTextureMode::Alpha);
      }
    }
    return ReduceFragmentKey(key);
  }

  VertexProgramKey vertex() {
    VertexProgramKey key;
    flip(key.fragment.readsPrimaryColor, key.fragment.readsSecondaryColor, key.normalize, key.rescaleNormal,
         key.pointAttenuation, key.fogFromCoordinate, key.lighting, key.localViewer, key.separateSpecular, key.twoSided,
         key.backColorInSecondary, key.colorMaterial);
    pick(key.fragment.texCoordMask, uint8_t{0xFF});
    if (random_() % 2) key.fragment.fogSlot = 3;
    if (random_() % 2) key.fragment.positionSlot = 7;
    pick(key.colorMaterialFace, FaceSelection::FrontAndBack);
    pick(key.colorMaterialMode, ColorMaterialMode::AmbientAndDiffuse);
    for (uint8_t& inputs : key.perVertexMaterial) pick(inputs, uint8_t{31});
    for (LightKey& light : key.lights) {
      flip(light.enabled, light.positional, light.unitW, light.spot, light.hasSpotExponent, light.attenuated);
      for (LightColorClass* color : {&light.ambient, &light.diffuse, &light.specular})
        pick(*color, LightColorClass::Other);
    }
    for (VertexUnitKey& unit : key.units) {
      flip(unit.hasMatrix);
      for (TexGenMode& mode : unit.texGen) pick(mode, TexGenMode::ReflectionMap);
    }
    return ReduceVertexKey(key);
  }

 private:
  template <class T>
  void pick(T& field, T last) {
    field = static_cast<T>(random_() % (static_cast<unsigned>(last) + 1));
  }
  void flip(auto&... fields) { (pick(fields, true), ...); }

  std::mt19937 random_{7};
};

ArbParseResult Parse(il::Stage stage, const std::string& text) {
  ProgramLimitsRecord limits = kRoomyLimits;
  limits.attributes.accepted = 32;
  return ParseArbProgram(stage, text, limits, true);
}

TEST(FixedText, EveryKeyGivesAProgramThatParses) {
  RandomKeys keys;
  for (int round = 0; round < 200; ++round) {
    const std::string fragment = BuildFixedFragmentText(keys.fragment());
    ASSERT_EQ(Parse(il::Stage::Fragment, fragment).message, "") << fragment;
    const VertexProgramKey key = keys.vertex();
    const std::string vertex = BuildFixedVertexText(key, key.fragment.fogSlot != kNoSlot);
    ASSERT_EQ(Parse(il::Stage::Vertex, vertex).message, "") << vertex;
  }
}

// As the fixed function compiles its texts: with the driver's own bindings, 32 attributes, and the conventional
// attributes in fixed places. More inputs than the hardware has send a vertex program to software, which is no failure.
TEST(FixedText, EveryKeyGivesAProgramThatCompiles) {
  ProgramLimitsRecord limits = kRoomyLimits;
  limits.attributes.accepted = 32;
  for (const TargetClass chip : {TargetClass::Yolt70, TargetClass::Yolt71A}) {
    ShaderCompileState compiler{InitShaderCompiler({chip}, limits, limits), limits, limits, {}};
    RandomKeys keys;
    for (int round = 0; round < 200; ++round) {
      const FragmentProgramKey fragmentKey = keys.fragment();
      ProgramCompileRecord record{.internalBindings = true};
      AddToCompileRecord(fragmentKey.options, record);
      record.backColorInSecondary = fragmentKey.backColorInSecondary;
      const std::string fragment = BuildFixedFragmentText(fragmentKey);
      const CompiledProgram fragmentProgram =
          CompileProgramObject(compiler, record, {.type = ProgramType::ArbFragment, .text = fragment});
      EXPECT_EQ(fragmentProgram.status, ProgramStatus::Compiled) << fragmentProgram.message << "\n" << fragment;

      const VertexProgramKey key = keys.vertex();
      record = {.writesPointSize = key.pointAttenuation,
                .writesBackColors = key.twoSided && !key.backColorInSecondary,
                .fixedInputAssignment = true,
                .internalBindings = true};
      const std::string vertex = BuildFixedVertexText(key, key.fragment.fogSlot != kNoSlot);
      const CompiledProgram vertexProgram =
          CompileProgramObject(compiler, record, {.type = ProgramType::ArbVertex, .text = vertex});
      EXPECT_TRUE(vertexProgram.status == ProgramStatus::Compiled ||
                  vertexProgram.status == ProgramStatus::NoVertexInputLeft)
          << int(vertexProgram.status) << " " << vertexProgram.message << "\n"
          << vertex;
    }
    ShutdownShaderCompiler(compiler.manager);
  }
}

TEST(FixedText, FloatsSurviveTheTextExactly) {
  const Vec4 values = {0.1f, -1.2345678e-20f, FLT_MAX, 16777216.0f};
  const ArbParseResult result = Parse(il::Stage::Fragment, Fill("!!ARBfp1.0 MOV result.color, {%1, %2, %3, %4}; END",
                                                                values[0], values[1], INFINITY, values[3]));
  ASSERT_EQ(result.message, "");
  EXPECT_EQ(result.parameters.at(0).value, values);
}

TEST(FixedText, StateThatIsSwitchedOffMakesNoOtherProgram) {
  FragmentProgramKey fragment;
  fragment.fogMode = FogMode::Exp2;
  fragment.units[2].envMode = TexEnvMode::Add;
  fragment.options.shadows[2][1].compare = true;
  EXPECT_TRUE(SameBits(ReduceFragmentKey(fragment), ReduceFragmentKey({})));

  VertexProgramKey vertex;
  vertex.normalize = vertex.twoSided = vertex.lights[3].enabled = vertex.units[1].hasMatrix = true;
  EXPECT_TRUE(SameBits(ReduceVertexKey(vertex), ReduceVertexKey({})));
}

}  // namespace
}  // namespace vek::test
