/*
 * Patches small ARB programs or hand-built IL for a chosen chip and options, runs the result on a
 * reference interpreter and compares output registers with values worked out by hand. Text passes
 * through the parser and the IL emitter into the patch overload that takes IL; run then loads the
 * state constants and executes. Chip, options, tracked state and machine registers persist within
 * a test, so a second patch starts from what the first one left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "il/builder.h"
#include "il/validate.h"
#include "shader/arb/emit_il.h"
#include "shader/arb/input_locations.h"
#include "shader/patch/patch.h"
#include "shader/test_limits.h"
#include "shader/tracked_state_layout.h"
#include "support/il_reference.h"

namespace vek {

using shader::ProgramStatus;
using shader::ShadowFunction;
using shader::TrackedGroup;

namespace {

using namespace il;
using enum RegisterType;

/// Patches a program and runs the result on the IL reference.
class PatcherTest : public testing::Test {
 protected:
  // Text that does not start with !!ARBvp counts as a fragment program.
  ProgramStatus patch(const std::string& text) {
    const Stage stage = text.starts_with("!!ARBvp") ? Stage::Vertex : Stage::Fragment;
    const shader::ArbParseResult parsed = shader::ParseArbProgram(stage, text, test::kRoomyLimits, false);
    EXPECT_TRUE(parsed.ok()) << parsed.message;
    program = {.il = {}, .constants = parsed.parameters, .fog = parsed.fogMode()};
    if (stage == Stage::Vertex) program.inputs = *shader::MapVertexInputs(parsed, options, 16);
    return patch(stage == Stage::Vertex ? shader::EmitArbVertexIl(parsed, program.inputs, storage.take())
                                        : shader::EmitArbFragmentIl(parsed, storage.take()));
  }

  // Leaves the constants, inputs and fog mode in program as they are, so a caller with hand-built
  // IL sets those first. The IL has to validate whatever status comes back, also a failure.
  ProgramStatus patch(Program il) {
    storage.give(std::exchange(program.il, std::move(il)).instructions);
    result = {};
    const auto patcher = program.il.stage == Stage::Vertex ? shader::PatchVertexProgram : shader::PatchFragmentProgram;
    const ProgramStatus status = patcher(chip, options, program, result, storage);
    std::string error;
    EXPECT_TRUE(Validate(program.il, &error)) << error;
    return status;
  }

  /// Environment parameter n is (n, n, n, n).
  Vec4 run(const Register& output) {
    for (const shader::ConstantRecord& constant : program.constants) {
      if (constant.kind != shader::ParameterKind::State) continue;
      const auto n = static_cast<float>(constant.index);
      // Indices from kFirstTrackedBindingCode on select an entry of tracked: that code plus 3
      // reads tracked[3]. An entry that no test set is a value-initialized Vec4, because
      // operator[] inserts it.
      const bool isTracked = constant.index >= shader::kFirstTrackedBindingCode;
      machine.set(Constant(constant.slot),
                  isTracked ? tracked[constant.index - shader::kFirstTrackedBindingCode] : Vec4{n, n, n, n});
    }
    // Cleared so that a kill in an earlier run is not taken for one in this run.
    machine.killed = false;
    machine.run(program.il);
    return machine.get(output);
  }

  shader::CompilerChipInfo chip{shader::TargetClass::Yolt70};
  shader::ProgramCompileRecord options;
  shader::StageProgram program;
  /// Shared by the programs that a test patches one after another, as the compiles of a manager share it.
  shader::IlStorage storage;
  shader::ShaderInfoRecord result;
  std::map<uint32_t, Vec4> tracked;
  test::IlReference machine;
};

TEST_F(PatcherTest, ComparesDepthsAsOpenGlDoes) {
  // Whether a reference below, at and above the depth passes.
  const std::pair<ShadowFunction, std::string> kCases[] = {
      {ShadowFunction::LessEqual, "110"}, {ShadowFunction::GreaterEqual, "011"}, {ShadowFunction::Less, "100"},
      {ShadowFunction::Greater, "001"},   {ShadowFunction::Equal, "010"},        {ShadowFunction::NotEqual, "101"},
      {ShadowFunction::Always, "111"},    {ShadowFunction::Never, "000"}};
  tracked[shader::TrackedEntry(TrackedGroup::ShadowAmbient, 2, 1)] = {0.125f};
  machine.lookup = [](auto&, auto&) { return Vec4{0.5f}; };
  for (const auto& [function, passes] : kCases) {
    options.depthTextures[2][1] = {true, function, shader::DepthTextureMode::Luminance};
    patch(
        "!!ARBfp1.0 OPTION ARB_fragment_program_shadow; TXP result.color, fragment.texcoord, texture[2], SHADOW2D; "
        "END");
    for (int i = 0; i < 3; ++i) {
      // Dividing by q = 4 gives the references 0.25, 0.5 and 0.75 against the depth 0.5. For
      // LessEqual, "110" means that the first two give 1 and the last gives the ambient value
      // 0.125.
      machine.set({TexCoord}, {0, 0, 1.0f + i, 4});
      const float v = passes[i] == '1' ? 1 : 0.125f;
      EXPECT_EQ(run({PColor}), (Vec4{v, v, v, 1})) << int(function) << " " << i;
    }
  }
  options.depthTextures[2][1] = {.mode = shader::DepthTextureMode::Alpha};
  patch("!!ARBfp1.0 TEX result.color, fragment.texcoord, texture[2], 2D; END");
  EXPECT_EQ(run({PColor}), (Vec4{0, 0, 0, 0.5f}));
}

TEST_F(PatcherTest, BlendsFogOnceIntoAnOutputThatFeedsTwoTargets) {
  tracked[shader::TrackedEntry(TrackedGroup::Fog)] = {0, 0, 1, 0};
  tracked[shader::TrackedEntry(TrackedGroup::Fog, 0, 2)] = {1, 1, -0.125f, 1};
  // Targets 0 and 2 both take color output 0. Blending once per target would fog it twice: in
  // linear mode red would be 0.5625 instead of 0.75.
  options.colorSources = {0, shader::kOwnColorOutput, 0, shader::kOwnColorOutput};
  for (const auto& [mode, f] : {std::pair{"linear", 0.75f}, {"exp", 0.25f}, {"exp2", 0.0625f}}) {
    patch(std::string("!!ARBfp1.0 OPTION ARB_fog_") + mode + "; MOV result.color.xyz, {1, 0, 0}; END");
    ASSERT_EQ(result.fragmentInputs.fogSlot, 7);
    // The distance is |-2| = 2. Linear gives 1 - 0.125 * 2 = 0.75, exp gives 2^-2 = 0.25 and exp2
    // gives 2^-4 = 0.0625. The 9s must have no effect.
    machine.set({TexCoord, 7}, {-2, 9, 9, 9});
    EXPECT_EQ(run({PColor, 2}), (Vec4{f, 0, 1 - f, 1})) << mode;
    EXPECT_EQ(machine.get({PColor, 0}), machine.get({PColor, 2}));
  }
}

TEST_F(PatcherTest, ReportsWhatRanOut) {
  std::string text = "!!ARBfp1.0 OPTION ARB_fog_exp; TEMP t;";
  // Reads all eight texture coordinate sets, which leaves no slot to carry the fog coordinate.
  for (int set = 0; set < 8; ++set) text += "ADD t, t, fragment.texcoord[" + std::to_string(set) + "];";
  EXPECT_EQ(patch(text + "MOV result.color, t; END"), ProgramStatus::NoFogSlot);

  Builder full(Stage::Fragment);
  // Defines slots 0 to 255, so the fog blend finds none free for the constants it needs.
  for (unsigned slot = 0; slot < 256; ++slot) full.define(slot, {});
  program = {.il = {}, .fog = shader::FogMode::Exp};
  EXPECT_EQ(patch(full.program()), ProgramStatus::OutOfRegisters);
}

TEST_F(PatcherTest, DeliversTheWindowPositionOnBothGenerations) {
  const std::string text = "!!ARBfp1.0 MOV result.color, fragment.position; END";
  patch(text);
  // x and y hold the offset, z and w the scale: 80 * 1 - 5 = 75 and 75 * -1 + 100 = 25. The w of 4
  // comes out as its reciprocal 0.25.
  tracked[shader::kRasterToWindowEntry] = {-5, 100, 1, -1};
  machine.set({WinCoord}, {80, 75, 0.5f, 4});
  EXPECT_EQ(run({PColor}), (Vec4{75, 25, 0.5f, 0.25f}));

  chip.target = shader::TargetClass::Vorn60;
  machine = {};
  patch(text);
  tracked[shader::TrackedEntry(TrackedGroup::Viewport, 0, 1)] =
      tracked[shader::TrackedEntry(TrackedGroup::Viewport, 0, 2)] = {50, 50, 0.5f};
  // A clip-space position: divided by 4 it is (0.5, -0.5, 0), and a scale and offset of (50, 50,
  // 0.5) turn that into (75, 25, 0.5).
  machine.set({TexCoord, result.fragmentInputs.positionSlot.value()}, {2, -2, 0, 4});
  EXPECT_EQ(run({PColor}), (Vec4{75, 25, 0.5f, 0.25f}));
}

TEST_F(PatcherTest, SelectsColorsByFacing) {
  options.selectsColorByFacing = true;
  patch("!!ARBfp1.0 MOV result.color, fragment.color; END");
  machine.set({PriColor, 0}, {1, 0, 0, 1});
  machine.set({PriColor, 1}, {0, 1, 0, 1});
  for (int face : {0, 1}) {
    machine.set({Face}, {face ? -1.0f : 1.0f});
    EXPECT_EQ(run({PColor}), machine.get({PriColor, face}));
  }
}

TEST_F(PatcherTest, EveryPatternKillsAndCovers) {
  options.usesPattern = true;
  machine.set({PrimType}, {1});
  machine.set({TexCoord, 1}, {0, 0, 0, 1});
  using enum shader::PatternUse;
  using enum shader::TargetClass;
  for (const auto& [target, use] : {std::pair{Yolt70, PolygonStipple},
                                    {Yolt70, WideLines},
                                    {Yolt70, Smooth},
                                    {Vorn60, PolygonStipple},
                                    {Vorn56, Smooth},
                                    {Vorn52, LineStipple}}) {
    chip.target = target;
    options.patternUses = use;
    ASSERT_EQ(patch("!!ARBfp1.0 TEX result.color, fragment.texcoord, texture[0], RECT; END"), ProgramStatus::Compiled);
    ASSERT_EQ(result.patternSampler, 1);
    // On Vorn52 the pattern takes unit 0, so the program's own texture[0] has to be sampled from
    // another unit to read the ones that lookup returns there.
    const unsigned patternUnit = target == Vorn52 ? 0 : 1;
    EXPECT_EQ(result.samplers[1].hardwareUnit, patternUnit);
    for (float exists : {0.0f, 1.0f}) {
      // The pattern texel holds coverage in x and existence in y: y = 0 kills the fragment, y = 1
      // keeps it and alpha becomes 1 * 0.5.
      machine.lookup = [&](const Instruction& sample, auto&) {
        return SampleControl::from(sample.control).unit == patternUnit ? Vec4{0.5f, exists} : Vec4{1, 1, 1, 1};
      };
      const Vec4 color = run({PColor});
      EXPECT_EQ(machine.killed, exists == 0);
      EXPECT_TRUE(machine.killed || color == (Vec4{1, 1, 1, 0.5f}));
    }
  }
}

TEST_F(PatcherTest, RemovesNegativeOffsetsWithoutMovingTheReads) {
  patch(
      "!!ARBvp1.0 PARAM a[] = {program.env[0..20]}; ADDRESS A; ARL A.x, vertex.position.y;"
      "MOV result.position.x, a[A.x - 4]; MOV result.position.y, a[A.x + 1];"
      "ARL A.x, vertex.position.z; MOV result.position.z, a[A.x + 2]; END");
  for (const Instruction& instruction : program.il.instructions) EXPECT_GE(instruction.source[0].reg.number, 0);
  // Just below 8, so ARL must floor to 7 and the reads hit a[3] and a[8]; rounding to 8 would give
  // 4 and 9. The second ARL loads 10 and reads a[12].
  machine.set({Vertex}, {0, std::nextafter(8.0f, 0.0f), 10, 0});
  EXPECT_EQ(run({Pos}), (Vec4{3, 8, 12, 1}));
}

TEST_F(PatcherTest, ComputesVertexFogAndClampsColors) {
  options.vertexFog = shader::VertexFog{shader::FogMode::Linear, false};
  options.clampsVertexColors = options.fixedFragmentStage = true;
  options.fogSlot = 7;
  // Eye z is 1 * 1 - 3 * 1 = -2, so the fog factor is 1 - 0.125 * 2 = 0.75.
  tracked[shader::TrackedMatrixRow(TrackedGroup::Modelview, 0, shader::MatrixVariant::Plain, 2)] = {0, 0, 1, -3};
  tracked[shader::TrackedEntry(TrackedGroup::Fog, 0, 2)] = {0, 0, -0.125f, 1};
  machine.set({Vertex}, {0, -1, 1, 1});
  const std::string text = "!!ARBvp1.0 MOV result.position, vertex.position; MOV result.color, vertex.position; END";
  patch(text);
  EXPECT_EQ(run({TexCoord, 7})[0], 0.75f);
  EXPECT_EQ(machine.get({PriColor}), (Vec4{0, 0, 1, 1}));

  options.fixedFragmentStage = false;
  patch(text);
  EXPECT_EQ(run({SecColor}), (Vec4{0, 0, 0, 0.75f}));
}

TEST_F(PatcherTest, AnEarlyReturnStillReachesTheEpilogue) {
  Builder b(Stage::Fragment);
  b.declareInput({TexCoord});
  b.call(0);
  // With v = 1 this returns at once and the ones written by function 0 stay; with v = 0 the next
  // instruction overwrites them with zeros. The color thus equals v in both runs.
  b.flow(Opcode::RetNonZero, Register{TexCoord});
  b.mov(Register{PColor}, kZero);
  b.flow(Opcode::EndMain);
  b.function(0);
  b.mov(Register{PColor}, kOne);
  b.flow(Opcode::Ret);
  patch(b.program());
  for (float v : {1.0f, 0.0f}) {
    machine.set({TexCoord}, {v});
    EXPECT_EQ(run({PColor}), (Vec4{v, v, v, v}));
  }
}

}  // namespace
}  // namespace vek
