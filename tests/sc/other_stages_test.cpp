// The kinds of program that OpenGL never makes. The GPU model does not run them, so their listings are checked.

#include <sstream>

#include "base/text.h"
#include "hw/chip/isa/disassembler.h"
#include "il/codec.h"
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

TEST_F(OtherStages, EmitsWhoseCountIsKnownNeedNoRingTests) {
  const struct {
    std::string body;
    int emits;
    int ringTests;
    bool countUnknown;
  } kCases[] = {
      // One and two vertices in the arms, one behind: at most three.
      {"dclmaxverts(3); if_nz c0.x; emit; else; emit; emit; endif; emit", 4, 0, false},
      // The last vertex may not fit; with room for one, the second of the else arm never does.
      {"dclmaxverts(2); if_nz c0.x; emit; else; emit; emit; endif; emit", 4, 1, false},
      {"dclmaxverts(1); if_nz c0.x; emit; else; emit; emit; endif", 2, 0, false},
      // None or one.
      {"dclmaxverts(3); if_nz c0.x; emit; endif", 1, 0, true},
      {"dclmaxverts(4); loop i0; emit; endloop", 1, 1, true},
  };
  for (const auto& c : kCases) {
    ASSERT_TRUE(compileGeometry("mov out0, in0{0}; mov out1, c0;" + c.body)) << c.body;
    EXPECT_EQ(rig.count("EMIT"), c.emits) << c.body << "\n" << rig.listing();
    EXPECT_EQ(rig.count("KILLGE_UINT"), c.ringTests) << c.body << "\n" << rig.listing();
    EXPECT_EQ(rig.count("CUT") - rig.count("EMIT_CUT"), c.countUnknown) << c.body << "\n" << rig.listing();
  }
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

TEST_F(OtherStages, RingExportsToAnEvenSlotAndTheNextLeaveAsAPair) {
  rig.request.yolt.vertexOutput = VertexOutputMode::Ring;
  const il::Program program = AssembleIl(
      "vertex; dcloutput(0) out0; dcloutput(6) out1; dcloutput(6) out2; dcloutput(6) out3;"
      "mov out0, v0; add out1, v1.yx, c0; mul out2, v1, c1; mov out3.xy, v0");
  ASSERT_TRUE(rig.compile(program));
  // The first two go together; the last two write different channels.
  EXPECT_EQ(rig.count("RING"), 3) << rig.listing();
  EXPECT_EQ(rig.count("mask F, 0 size 0 burst 1"), 1) << rig.listing();

  rig.context.suppressedOptions = {sc::Option::PairRingExports};
  ASSERT_TRUE(rig.compile(program));
  EXPECT_EQ(rig.count("RING"), 4) << rig.listing();
}

TEST_F(OtherStages, AReadOfGlobalMemoryWaitsForTheStoreBeforeIt) {
  ASSERT_TRUE(rig.compile(
      AssembleIl("compute; dclthreads(1) 64; mov r0, abstid0; mov g0[r0.x+0].xy, c0; mov g0[3], g0[r0.x+1]")));
  const std::string code = rig.listing();
  EXPECT_EQ(rig.count("SCATTER"), 2) << code;
  EXPECT_LT(code.find("SCATTER"), code.find("WAIT")) << code;
  EXPECT_LT(code.find("WAIT"), code.find("READ_MEMORY")) << code;
}

TEST_F(OtherStages, ThreadsShareRegistersAndTheLocalShare) {
  const std::string group = "compute; dclthreads(1) 128; dclldssize(4); defliteral l0, 2, 1, 0, 0; mov r0, tid0;";
  const struct {
    std::string program;
    int writes;
    int waits;
    bool byGroup = false;
  } kCases[] = {
      // The threads wait for each other before they end, unless a barrier follows the last write anyway.
      {group + "ldsstore r1.xy, r0, l0", 1, 1, true},
      {group + "ldsstore r1.xy, r0, l0; barrier; mov g0[r0.x+0], r0", 1, 1, true},
      {group + "ldsstore r1.xy, r0, l0; barrier; ldsstore r1.z, r0, l0.y", 2, 2, true},
      {group + "barrier; mov g0[r0.x+0], r0; barrier", 0, 2, true},
      // All groups in one place run one at a time, and share one barrier register.
      {group + "ldsstore(1) r1.xy, r0, l0", 1, 1, false},
      // One wave needs no barrier.
      {"compute; dclthreads(1) 64; dclldssize(4); defliteral l0, 2, 0, 0, 0; ldsstore r1.xy, tid0, l0; barrier", 1, 0},
  };
  for (const auto& c : kCases) {
    ASSERT_TRUE(rig.compile(AssembleIl(c.program))) << c.program;
    EXPECT_EQ(rig.count("WRITE_SHARE"), c.writes) << c.program << "\n" << rig.listing();
    EXPECT_EQ(rig.count("WHILE"), c.waits) << c.program << "\n" << rig.listing();
    // Each group that runs at the same time counts on a shared register of its own.
    EXPECT_EQ(rig.count("[g+a.x]") > 0, c.byGroup) << c.program << "\n" << rig.listing();
  }
  EXPECT_EQ(rig.count("WRITE_SHARE 2, R"), 1) << rig.listing();

  ASSERT_TRUE(rig.compile(AssembleIl(
      "compute; dclthreads(1) 32; dclsharedtemps sr2; mov r0, tid0; add sr1, sr1, r0; mov g0[r0.x+0], sr1")));
  EXPECT_EQ(rig.count("ADD R1[g].x, R1[g].x"), 1) << rig.listing();
}

TEST_F(OtherStages, TheBarrierOfEachGroupIsFoundThroughTheGroupsNumber) {
  // Nothing else reads the thread values, so the set-up is the first to name them.
  ASSERT_TRUE(rig.compile(AssembleIl(
      "compute; dclthreads(1) 128; dclldssize(4); defliteral l0, 2, 0, 0, 0; ldsstore r1.xy, c0, l0; barrier")));
  for (const std::string value : {"T_BID0", "TID0"}) {
    const size_t defined = rig.translated.find(value + " = ");
    ASSERT_NE(defined, std::string::npos) << rig.translated;
    EXPECT_LT(defined, rig.translated.find("ANDi " + value)) << rig.translated;
  }
}

TEST(OtherStageKinds, OlderClassesWorkThreadValuesOutOfARunningNumberOnce) {
  // Each value is read in a channel of its own; every step must still be made once.
  const struct {
    int threads;
    int shifts, divisions, products, differences, sums;
  } kCases[] = {
      {200, 1, 1, 2, 1, 1},
      {64, 1, 0, 1, 1, 0},
  };
  for (const auto& c : kCases) {
    MachineRig rig{DeviceClass::Yolt7};
    ASSERT_TRUE(rig.compile(AssembleIl(Format(
        "compute; dclthreads(1) %d; mov g0[0].x, tid0; mov g0[0].y, groupid0; mov g0[0].z, abstid0", c.threads))));
    EXPECT_EQ(rig.count("LSHR_INT"), c.shifts) << rig.listing();
    EXPECT_EQ(rig.count("MULHI_UINT"), c.divisions) << rig.listing();
    EXPECT_EQ(rig.count("MULLO_UINT"), c.products) << rig.listing();
    EXPECT_EQ(rig.count("SUB_INT"), c.differences) << rig.listing();
    EXPECT_EQ(rig.count("ADD_INT"), c.sums) << rig.listing();
  }
}

TEST_F(OtherStages, RefuseWhatTheMachineCannotDo) {
  const std::string group = "compute; dclthreads(1) 128; dclldssize(4); defliteral l0, 2, 0, 0, 0; mov r0, tid0;";
  const struct {
    std::string program;
    sc::CompileError error;
  } kCases[] = {
      {group + "if_nz b0; barrier; endif", sc::CompileError::UnmappedOperand},
      {group + "loop i0; barrier; endloop", sc::CompileError::UnmappedOperand},
      {"compute; dclthreads(1) 128; defliteral l0, 2, 0, 0, 0; ldsstore r1, tid0, l0",
       sc::CompileError::UnmappedOperand},
      {group + "ldsstore r1, r0, r0", sc::CompileError::BadRelativeAddress},
      {group + "defliteral l1, 4, 0, 0, 0; ldsstore r1, r0, l1", sc::CompileError::BadRelativeAddress},
      {"fragment; defliteral l0, 2, 0, 0, 0; vfetch(1) r0, l0; mov pcolor0, r0", sc::CompileError::UnmappedOperand},
      // Memory exports and scatter are translated, but this machine has no words for them.
      {"vertex; dcloutput(0) out0; mov out0, v0; memexport(3) v0, v1", sc::CompileError::UnsupportedOperation},
      {"vertex; dcloutput(0) out0; mov out0, v0; scatter v1", sc::CompileError::UnsupportedOperation},
  };
  for (const auto& c : kCases) {
    ShaderCompileOutput output;
    const il::Tokens tokens = il::Encode(AssembleIl(c.program));
    EXPECT_EQ(rig.context.compile(RequestFor(tokens), output), c.error) << c.program;
  }
  ASSERT_FALSE(
      rig.compile(AssembleIl("vertex; dcloutput(0) out0; mov out0, v0; memexport(0x183) v0, v1; "
                             "memexport(0x183) v1, v0")));
  // Each export waits for the one before it, and writes the stream that its control field names.
  const auto occurrences = [&](std::string_view text) {
    int found = 0;
    for (size_t at = rig.translated.find(text); at != std::string::npos; at = rig.translated.find(text, at + 1))
      ++found;
    return found;
  };
  EXPECT_EQ(occurrences("= IR_ALLOC_MEM"), 2) << rig.translated;
  EXPECT_EQ(occurrences("MEM3 = MOV_V"), 2) << rig.translated;
  EXPECT_EQ(occurrences("after M_RSC0 fixed"), 1) << rig.translated;
  EXPECT_EQ(occurrences("after M_RSC0, ADDR0 fixed"), 1) << rig.translated;
  EXPECT_EQ(occurrences("state19[3], state18[3], state17[3], state16[3]"), 1) << rig.translated;

  ASSERT_FALSE(rig.compile(AssembleIl("vertex; dcloutput(0) out0; mov out0, v0; scatter v1; scatter(1) v0")));
  EXPECT_EQ(occurrences("MEM0 = SCATTER V1.xyyy, V1.zzzz, V1.wwww"), 1) << rig.translated;
  EXPECT_EQ(occurrences("resource=1"), 1) << rig.translated;
  EXPECT_EQ(occurrences("MEM0 = EXPORT_V MEM0"), 1) << rig.translated;
}

TEST_F(OtherStages, FetchesOfOneVertexStandTogether) {
  const struct {
    std::string body;
    int groups;
    int followers;
  } kCases[] = {
      {"mov out0, in0{0}; mov out1, c0", 1, 0},
      {"mov out1, in0{1}; mul r0, c0, c1; add out0, in0{0}, r0", 1, 1},
      {"mov out1, in1{0}; mov out0, in0{0}", 2, 0},
      // The second fetch of the first vertex would pass the export of what it overwrites.
      {"mov out1, in1{1}; mov out0, in0{0}; emit; mov out0, in1{0}", 2, 0},
  };
  for (const auto& c : kCases) {
    const std::string program = "dclmaxverts(2); dcltopology(1);" + c.body + "; emit";
    ASSERT_TRUE(compileGeometry(program)) << c.body;
    // Each follower stands right behind the projection of its group's first fetch.
    int groups = 0, followers = 0;
    std::istringstream lines(rig.translated);
    for (std::string line, before; std::getline(lines, line); before = line) {
      groups += line.ends_with("= IR_PROJECTION MFN0");
      if (!line.ends_with("over MFN0")) continue;
      ++followers;
      EXPECT_TRUE(before.ends_with("= IR_PROJECTION MFN0")) << c.body << "\n" << rig.translated;
    }
    EXPECT_EQ(groups, c.groups) << c.body << "\n" << rig.translated;
    EXPECT_EQ(followers, c.followers) << c.body << "\n" << rig.translated;

    // The groups are gone before scheduling, and leave the code as it would be without them.
    const std::string code = rig.listing();
    rig.context.suppressedOptions = {sc::Option::GroupIndexedFetches};
    ASSERT_TRUE(compileGeometry(program)) << c.body;
    EXPECT_EQ(rig.listing(), code) << c.body;
    rig.context.suppressedOptions = {};
  }
}

}  // namespace
}  // namespace vek::test
