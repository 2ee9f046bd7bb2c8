#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <string>

#include "il/disassemble.h"
#include "jit/output_map.h"
#include "jit_fixture.h"
#include "support/il_cases.h"
#include "support/il_generator.h"
#include "support/il_reference.h"
#include "support/il_text.h"

namespace vek::test {
namespace {

constexpr il::Register kPosition{il::RegisterType::Pos};

std::vector<Vec4> CaseConstants(size_t extra = 0) {
  std::vector<Vec4> constants(kIlCaseConstants.begin(), kIlCaseConstants.end());
  constants.resize(constants.size() + extra);
  return constants;
}

TEST(Interpreter, EveryIlCaseGivesItsValueInEveryLane) {
  for (const IlCase& ilCase : IlCases()) {
    const il::Program program = IlCaseProgram(ilCase, il::Stage::Vertex);
    JitProgramRun run(program, CaseConstants());
    ASSERT_EQ(run.run(5), jit::JitResult::Ok) << ilCase;
    IlReference reference;
    for (size_t slot = 0; slot < kIlCaseConstants.size(); ++slot)
      reference.set(il::Constant(int(slot)), kIlCaseConstants[slot]);
    reference.run(program);
    for (uint32_t vertex = 0; vertex < 5; ++vertex) {
      const Vec4 got = run.output(kPosition, vertex);
      EXPECT_TRUE(NearlyEqual(got, reference.get(kPosition)) && NearlyEqual(got, ilCase.expected))
          << ilCase << " vertex " << vertex << ": " << got[0] << " " << got[1] << " " << got[2] << " " << got[3];
    }
  }
}

// Each lane has inputs of its own, so ifs, loops, breaks and returns go different ways in the four lanes.
TEST(Interpreter, GeneratedProgramsMatchTheReferenceInEveryLane) {
  constexpr uint32_t kVertices = 7;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    const GeneratedIl generated = GenerateIl(seed, {.stage = il::Stage::Vertex});
    JitProgramRun run(generated.program, generated.constants);
    SetGeneratedInputs(run, generated, seed, kVertices);
    ASSERT_EQ(run.run(kVertices), jit::JitResult::Ok) << seed;
    for (uint32_t vertex = 0; vertex < kVertices; ++vertex) {
      const IlReference reference = RunGeneratedReference(generated, seed, vertex);
      for (const il::Register& output : generated.outputs) {
        ASSERT_EQ(std::bit_cast<Bits4>(run.output(output, vertex)), reference.bits(output))
            << "seed " << seed << " vertex " << vertex << "\n"
            << il::Disassemble(generated.program);
      }
    }
  }
}

struct LaneCase {
  const char* body;               ///< r0 goes to the position; v0 differs per vertex.
  std::array<float, 4> expected;  ///< In every component, by lane.
};

// clang-format off
const LaneCase kLaneCases[] = {
    // Each lane shifts by its own count, modulo 32, and keeps no sign bit.
    {"ftoi r1, v0; mov r2, c0.x; ftoi r2, r2; ishl r3, r2, r1; itof r0, r3",
     {1, 2, 4, 8}},
    // Lanes that have left a loop take no conditional break: the loop runs on for the others.
    {"mov r0, c1.x; whileloop; breakc(ge) r0.x, v0.x; add r0, r0, c0.x; endloop",
     {0, 1, 2, 3}},
    // An if that only some lanes take.
    {"mov r0, c1; ifc(lt) v0.x, c0.y; mov r0, c0; else; mov r0, -c0; endif",
     {1, -1, -1, -1}},
    // Each lane enters its own case and falls through from there.
    {"defliteral l0, 0, 1, 0, 0; ftoi r1, v0; mov r0, c1; switch r1.x; case l0.x; add r0, r0, c0; case l0.y;"
     "add r0, r0, c0; break; default; mov r0, -c0; endswitch",
     {2, 1, -1, -1}},
    // A call that only some lanes make, and a return that only some of those take.
    {"defliteral l1, 3.0, 0.0, 0.0, 0.0; mov r0, c1; ifc(lt) v0.x, l1.x; call 1; endif; mov pos0, r0; endmain; func 1;"
     "add r0, r0, c0; ifc(eq) v0.x, c1.x; ret_dyn; endif; add r0, r0, c0; ret",
     {1, 2, 2, 0}},
};
// clang-format on

Vec4 Broadcast(float value) { return {value, value, value, value}; }

TEST(Interpreter, LanesGoTheirOwnWay) {
  for (const LaneCase& laneCase : kLaneCases) {
    const std::string body = laneCase.body;
    const il::Program program =
        AssembleIl("vertex; " + body + (body.find("endmain") == std::string::npos ? "; mov pos0, r0" : ""));
    JitProgramRun run(program, {{1, 1, 1, 1}, {0, 0, 0, 0}});
    run.setInput(0, {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}});
    ASSERT_EQ(run.run(4), jit::JitResult::Ok) << laneCase.body;
    for (uint32_t lane = 0; lane < 4; ++lane)
      EXPECT_EQ(run.output(kPosition, lane), Broadcast(laneCase.expected[lane])) << laneCase.body << " lane " << lane;
  }
}

// Programs whose registers are reached through indexes, each lane with its own: every output equals the reference's.
TEST(Interpreter, IndexedRegistersMatchTheReference) {
  const char* const kPrograms[] = {
      // Skinning: a matrix of constants chosen by each vertex's own index.
      "mova a0.x, v1.x; dp4 r0.x, v0, c[a0.x+0]; dp4 r0.y, v0, c[a0.x+1]; dp4 r0.z, v0, c[a0.x+2]; mov r0.w, c0.1;"
      "mov pos0, r0; mov texcoord0, c[a0.x+3]",
      // Outputs written through the loop counter, and a loop that keeps the counter of the loop around it.
      "def i0, 3, 1, 1, 0; def i1, 2, 5, 1, 0; mov pos0, v0; loop i0; mov texcoord[loop+0], c[loop+0]; loop(1) i1;"
      "add texcoord[loop+0], texcoord[loop+0], v0; endloop; endloop",
      // An array written and read at indexes that a temporary holds.
      "dclitemp x0[4]; mov x0[0], c0; mov x0[1], c1; mov x0[2], c2; mov x0[3], c3; ftoi r1, v1; mov x0[r1.x+0].y, v0.x;"
      "mov pos0, x0[r1.y+0]; mov texcoord0, x0[r1.x+0]",
  };
  constexpr uint32_t kVertices = 6;
  std::vector<Vec4> constants;
  for (int i = 0; i < 12; ++i) constants.push_back({float(i), float(2 * i) - 3, float(i) / 4, 1.0f - i});
  std::vector<Vec4> positions, indexes;
  for (uint32_t v = 0; v < kVertices; ++v) {
    positions.push_back({float(v) - 2, 0.5f * v, 1, 1});
    indexes.push_back({float(v % 4), float((v + 1) % 4), 0, 0});
  }
  for (const char* text : kPrograms) {
    const il::Program program = AssembleIl(std::string("vertex; ") + text);
    JitProgramRun run(program, constants);
    run.setInput(0, positions);
    run.setInput(1, indexes);
    ASSERT_EQ(run.run(kVertices), jit::JitResult::Ok) << text;
    for (uint32_t v = 0; v < kVertices; ++v) {
      IlReference reference;
      for (size_t c = 0; c < constants.size(); ++c) reference.set(il::Constant(int(c)), constants[c]);
      reference.set({il::RegisterType::Vertex, 0}, positions[v]);
      reference.set({il::RegisterType::Vertex, 1}, indexes[v]);
      reference.run(program);
      for (const il::Register& output :
           {kPosition, il::Register{il::RegisterType::TexCoord, 0}, il::Register{il::RegisterType::TexCoord, 1},
            il::Register{il::RegisterType::TexCoord, 2}}) {
        bool written = false;
        for (const jit::JitOutputRecord& record : run.stage().outputs)
          written |= record.source.index() == jit::OutputRange(output.type)->first + uint32_t(output.number);
        if (!written) continue;
        EXPECT_EQ(run.output(output, v), reference.get(output)) << text << " vertex " << v;
      }
    }
  }
}

// With the float mode a denormal that an add reads is zero, while a move keeps it.
TEST(Interpreter, TheFloatModeFlushesDenormals) {
  const float denormal = std::bit_cast<float>(0x00000100u);
  for (const bool floatMode : {false, true}) {
    JitProgramRun run(AssembleIl("vertex; add r0.x, v0, c1; mov r0.y, v0.x; mov r0.zw, c1; mov pos0, r0"),
                      {{1, 1, 1, 1}, {0, 0, 0, 0}}, floatMode ? uint32_t{jit::kCompileDenormalsAsZero} : 0u);
    run.setInput(0, {{denormal, 0, 0, 0}});
    ASSERT_EQ(run.run(1), jit::JitResult::Ok);
    const Vec4 got = run.output(kPosition, 0);
    EXPECT_EQ(std::bit_cast<uint32_t>(got[0]), floatMode ? 0u : 0x100u);
    EXPECT_EQ(std::bit_cast<uint32_t>(got[1]), 0x100u);
  }
}

/// A 4 x 4 image whose texel at (s, t) is 0xFF000000 | s << 16 | t << 8.
void AcquireTestImage(uintptr_t, uint32_t, float, jit::JitTextureImage& image) {
  static const std::array<uint32_t, 16> kTexels = [] {
    std::array<uint32_t, 16> texels{};
    for (uint32_t t = 0; t < 4; ++t) {
      for (uint32_t s = 0; s < 4; ++s) texels[4 * t + s] = 0xFF000000 | s << 16 | t << 8;
    }
    return texels;
  }();
  image = {.data = reinterpret_cast<const std::byte*>(kTexels.data()),
           .width = 4,
           .height = 4,
           .depth = 1,
           .rowPitch = 16,
           .texelBytes = 4};
}
void ReleaseTestImage(jit::JitTextureImage&) {}

TEST(Interpreter, LookupsSampleTheNearestTexelByWrapMode) {
  JitProgramRun run(AssembleIl("vertex; sample(0) r0, v0; mov pos0, r0"));
  jit::JitViewportRequest viewport{
      .context = &run.context(), .acquireImage = AcquireTestImage, .releaseImage = ReleaseTestImage};
  ASSERT_EQ(jit::JitSetViewportState(viewport), jit::JitResult::Ok);
  jit::JitRunRecord& record = *run.context().state.runRecord[0];
  record.samplers[0] = {.texture = 1, .wrap = {jit::JitWrap::Repeat, jit::JitWrap::Mirror, jit::JitWrap::Clamp}};
  record.textureDimension[0] = 2;
  run.setInput(0, {{1.25f, 0.3f, 0, 0}, {-0.25f, 1.25f, 0, 0}, {-0.1f, -0.25f, 0, 0}, {0.5f, 2.0f, 0, 0}});
  ASSERT_EQ(run.run(4), jit::JitResult::Ok);
  // Texel (s, t) of each lane: repeat on s, mirror on t. A coordinate just below 0 is in the texel below 0, which
  // repeats as the last one.
  const std::array<std::array<uint32_t, 2>, 4> kTexel{{{1, 1}, {3, 2}, {3, 0}, {2, 0}}};
  for (uint32_t lane = 0; lane < 4; ++lane) {
    const Vec4 expected{kTexel[lane][0] * (1.0f / 255.0f), kTexel[lane][1] * (1.0f / 255.0f), 0, 1};
    EXPECT_EQ(run.output(kPosition, lane), expected) << lane;
  }
}

}  // namespace
}  // namespace vek::test
