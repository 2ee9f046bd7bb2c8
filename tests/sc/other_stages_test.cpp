// The kinds of program that OpenGL never makes. The GPU model does not run them, so their listings are checked.

#include "hw/chip/isa/disassembler.h"
#include "sc/machine_rig.h"
#include "support/il_text.h"

namespace vek::test {
namespace {

class OtherStages : public testing::Test {
 protected:
  /// The outputs are the position and one parameter.
  testing::AssertionResult compileGeometry(const std::string& body) {
    return rig.compile(AssembleIl("geometry; dcloutput(0) out0; dcloutput(6) out1;" + body));
  }
  const yolt::GeometryStageRecord& record() const { return std::get<yolt::GeometryStageRecord>(rig.output.record); }

  MachineRig rig{DeviceClass::Yolt8};
};

TEST_F(OtherStages, EmitsFillTheRingUpToTheirLimit) {
  ASSERT_TRUE(compileGeometry("dclmaxverts(2); mov out0, in0{0}; mov out1, in0{1}; emit; mov out0, c0; emit; emit"));
  EXPECT_EQ(rig.count("EMIT"), 2) << rig.listing();
  for (const char* place : {"F, 0 size", "F, 1 size", "F, 2 size", "F, 3 size"})
    EXPECT_EQ(rig.count(place), 1) << rig.listing();
  EXPECT_EQ(record().ringItemWords, 8u);

  const std::string copy =
      yolt::Disassemble(std::span(rig.output.code).last(record().copyProgram.codeBytes / 4), yolt::AluLayout::Narrow);
  EXPECT_NE(copy.find("position 60"), std::string::npos) << copy;
  EXPECT_NE(copy.find("parameter 0"), std::string::npos) << copy;

  ASSERT_TRUE(compileGeometry("dclmaxverts(4); mov out0, in0{0}; mov out1, c0; loop i0; emit; endloop"));
  EXPECT_EQ(rig.count("KILLGE_UINT"), 1) << rig.listing();
  EXPECT_EQ(rig.count("RING type 1"), 2) << rig.listing();
}

TEST_F(OtherStages, RegularPatternsGetACheaperMode) {
  const std::string line = "dclmaxverts(2); dcltopology(1); mov out1, c1; mul out0, in0{0}, c0; emit;";
  const struct {
    std::string body;
    uint32_t mode;
    uint32_t sharedFetches = 0;
  } kCases[] = {
      {line + "mul out0, in1{0}, c0; emit", 18},
      {line + "mul out0, in1{0}, c2; emit", 0},
      {line + "mul out0, in2{0}, c0; emit", 0},
      {line + "cut; mul out0, in1{0}, c0; emit", 0},
      {line + "if_nz c0.x; mul out0, in1{0}, c0; emit; endif", 0},
      {"dclmaxverts(2); dcltopology(1); mov out1, in1{1}; mov out0, in0{0}; emit; mov out0, in1{0}; emit", 4, 1},
      {"dclmaxverts(1); mov out0, in0{0}; mov out1, primindex0; emit", 2},
      {"dclmaxverts(4); mov out0, in0{0}; mov out1, c0; emit; emit; emit; emit", 24},
  };
  for (const auto& c : kCases) {
    ASSERT_TRUE(compileGeometry(c.body));
    EXPECT_EQ(record().emitMode, c.mode) << c.body;
    EXPECT_EQ(record().sharedFetchMask, c.sharedFetches) << c.body;
  }
}

TEST_F(OtherStages, VerticesGoToTheRingOrToStreams) {
  const il::Program program =
      AssembleIl("vertex; dcloutput(0) out2; dcloutput(6) out0; mov out2, v0; add out0.xy, v1.yx, c0");
  rig.request.yolt.vertexOutput = VertexOutputMode::Ring;
  ASSERT_TRUE(rig.compile(program));
  EXPECT_EQ(rig.count("mask F, 2 size") + rig.count("mask 3, 0 size"), 2) << rig.listing();
  EXPECT_EQ(rig.count("EXPORT"), 0);

  rig.request.yolt.vertexOutput = VertexOutputMode::Rasterizer;
  rig.request.yolt.streamOut = {.enabled = 1, .strides = {0, 8}};
  ASSERT_TRUE(rig.request.yolt.streamOut.entries.add({.output = 0, .buffer = 1, .channelMask = 3}));
  ASSERT_TRUE(rig.compile(program));
  EXPECT_EQ(rig.count("mask 3, 0 size"), 1) << rig.listing();
}

TEST_F(OtherStages, AReadOfGlobalMemoryWaitsForTheStoreBeforeIt) {
  ASSERT_TRUE(rig.compile(
      AssembleIl("compute; dclthreads(1) 64; mov r0, abstid0; mov g0[r0.x+0].xy, c0; mov g0[3], g0[r0.x+1]")));
  const std::string code = rig.listing();
  EXPECT_EQ(rig.count("SCATTER"), 2) << code;
  EXPECT_LT(code.find("SCATTER"), code.find("WAIT")) << code;
  EXPECT_LT(code.find("WAIT"), code.find("READ_MEMORY")) << code;
}

}  // namespace
}  // namespace vek::test
