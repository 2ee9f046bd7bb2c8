// The analysis that splits a program into what its position needs and what the rest needs, and what it keeps of each.
#include <gtest/gtest.h>

#include <string>

#include "il/disassemble.h"
#include "jit/il_analysis.h"
#include "jit/jit_context.h"
#include "jit/jit_fixture.h"
#include "support/il_text.h"

namespace vek::test {
namespace {

/// The compile flag that asks for a program's stages apart.
constexpr uint32_t kSplitStages = 0x4;

/// A stage's instructions as mnemonics, each with the components it writes when that is not all four.
std::string Outline(const jit::JitStageProgram& stage) {
  // The mask has bit 0 for x up to bit 3 for w, so a mmul that writes 0b0011 reads "mmul.xy" and
  // one that writes 0xF just "mmul". Registers and sources are left out: two instructions with the
  // same mnemonic and mask look alike, and only their order tells them apart.
  std::string text;
  for (const jit::IlInstruction& ins : stage.instructions) {
    if (!text.empty()) text += ' ';
    text += il::Info(ins.opcode).mnemonic;
    if (!il::Info(ins.opcode).hasDest) continue;
    const uint32_t written = jit::JitWrittenComponents(ins);
    if (written == 0xF) continue;
    text += '.';
    for (unsigned c = 0; c < 4; ++c)
      if (written >> c & 1) text += "xyzw"[c];
  }
  return text;
}

// The program text leaves out the stage and the declarations of v0 and v1, which the test puts in
// front. The three outlines belong to stages 0, 1 and 2 of the variant, in that order.
struct SplitCase {
  const char* what;
  const char* program;
  const char* whole;     ///< What the analysis keeps.
  const char* position;  ///< The position stage.
  const char* rest;      ///< The stage of the other outputs.
};

// A write keeps the components that the whole program needs, even in a stage that needs fewer:
// where pos0 reads r0.xxxy and texcoord0 reads r0.z, the first mov stays mov.xyz in both stages.
// In the last row the mad replaces z of r0 before anything reads it, so the first mov writes x, y
// and w. The final add.x feeds only pos0, so the rest stage ends its arithmetic at the mad.
constexpr SplitCase kSplitCases[] = {
    {"four dot products against consecutive constants make one matrix product",
     "dp4 r0.x, v0, c0; dp4 r0.y, v0, c1; dp4 r0.z, v0, c2; dp4 r0.w, v0, c3; mov pos0, r0; mov texcoord0, v0",
     "mmul mov mov", "mmul mov", "mov"},
    {"products whose sources stand the other way round make a matrix of their own",
     "dp4 r0.x, v0, c0; dp4 r0.y, v0, c1; dp4 r0.z, c2, v0; dp4 r0.w, c3, v0; mov pos0, r0; mov texcoord0, v0",
     "mmul.xy mmul.zw mov mov", "mmul.xy mmul.zw mov", "mov"},
    {"with the rows swapped, the matrix has the rows' order",
     "dp4 r0.w, v0, c3; dp4 r0.x, v0, c0; dp4 r0.z, v0, c2; dp4 r0.y, v0, c1; mov pos0, r0; mov texcoord0, v0",
     "mmul mov mov", "mmul mov", "mov"},
    {"three-component rows up to z",
     "dp3 r0.x, v0, c4; dp3 r0.y, v0, c5; dp3 r0.z, v0, c6; mov pos0, r0.xyzz; mov texcoord0, v0", "mmul.xyz mov mov",
     "mmul.xyz mov", "mov"},
    {"a dot product that writes two components stays apart",
     "dp4 r0.xy, v0, c0; dp4 r0.z, v0, c2; dp4 r0.w, v0, c3; mov pos0, r0; mov texcoord0, v0", "dp4.xy mmul.zw mov mov",
     "dp4.xy mmul.zw mov", "mov"},
    {"rows that are not consecutive stay apart",
     "dp4 r0.x, v0, c0; dp4 r0.y, v0, c2; mov pos0, r0.xyxy; mov texcoord0, v0", "dp4.x dp4.y mov mov",
     "dp4.x dp4.y mov", "mov"},
    {"a row read between the products keeps them apart",
     "dp4 r0.x, v0, c0; mov r1, r0.x; dp4 r0.y, v0, c1; add pos0, r0.xyxy, r1; mov texcoord0, v0",
     "dp4.x mov dp4.y add mov", "dp4.x mov dp4.y add", "mov"},
    {"a structure whose body reaches no output goes with its else and end",
     "ifc(lt) v0.x, c0.x; add r1, v0, c1; else; mul r1, v0, c1; endif; mov pos0, v0; mov texcoord0, v1", "mov mov",
     "mov", "mov"},
    {"a loop that holds a break is kept whole, in both stages",
     "whileloop; breakc(lt) r1.x, c0.x; add r1, r1, c1; endloop; mov pos0, v0; mov texcoord0, v1",
     "whileloop breakc add endloop mov mov", "whileloop breakc add endloop mov", "whileloop breakc add endloop mov"},
    {"what only the position needs is only in the position stage",
     "mul r0, v0, c0; add r1, v1, c1; mov pos0, r0; mov texcoord0, r1", "mul add mov mov", "mul mov", "add mov"},
    {"what both need is in both", "mul r0, v0, c0; add r1, r0, c1; mov pos0, r0; mov texcoord0, r1", "mul add mov mov",
     "mul mov", "mul add mov"},
    {"components that nothing reads are not written", "mov r0, v0; mov r1, c0; mov pos0, r0.xxxy; mov texcoord0, r0.z",
     "mov.xyz mov mov", "mov.xyz mov", "mov.xyz mov"},
    {"an output's components that a later write overwrites are not written",
     "mov texcoord0, v0; mov texcoord0.xy, c0; mov pos0, v0", "mov.zw mov.xy mov", "mov", "mov.zw mov.xy"},
    {"a subroutine never called goes; one called twice is in each stage that needs it",
     "call 1; mov pos0, r0; call 1; mov texcoord0, r0; endmain; func 1; add r0, v0, c0; ret; func 2; mul r0, v0, c0; "
     "ret",
     "call mov call mov endmain func add ret", "call mov call endmain func add ret",
     "call call mov endmain func add ret"},
    {"dot products that became one matrix product on the walk through one call are found from the other",
     "call 1; mov texcoord0, r0.x; call 1; mov pos0, r0.xyxy; endmain; func 1; dp4 r0.x, v0, c0; dp4 r0.y, v0, c1; "
     "ret",
     "call mov call mov endmain func mmul.xy ret", "call call mov endmain func mmul.xy ret",
     "call mov call endmain func mmul.xy ret"},
    {"a component read past a long run of writes of the other components finds its writer",
     "mov r0, v0; add r0.x, r0.x, r0.y; add r0.x, r0.x, r0.y; mad r0.xz, r0.x, r0.y, r0.w; mov r1.y, c0.x; "
     "add r0.x, r0.x, r0.y; mov pos0, r0.xyxy; mov texcoord0, r0.z",
     "mov.xyw add.x add.x mad.xz add.x mov mov", "mov.xyw add.x add.x mad.xz add.x mov",
     "mov.xyw add.x add.x mad.xz mov"},
};

TEST(IlAnalysis, SplitsAProgramIntoWhatThePositionNeedsAndWhatTheRestNeeds) {
  // These fill c0 to c6, and c6 is the highest constant that a row reads; a row that goes further
  // needs more values here.
  const std::vector<Vec4> constants = {{1, 2, 3, 4}, {-1, 0.5f, 2, 1}, {0.25f, 4, -2, 8}, {3, -3, 1, 0.5f},
                                       {2, 1, 0, 1}, {0, 1, 2, 3},     {-2, -1, 1, 2}};
  const std::vector<Vec4> inputs = {{1, 2, 3, 1}, {-4, 0.5f, 8, 2}, {0, 0, 1, 1}, {7, -7, 0.25f, 3}, {1, 1, 1, 1}};
  const il::Register position{il::RegisterType::Pos}, texcoord{il::RegisterType::TexCoord};
  for (const SplitCase& c : kSplitCases) {
    const il::Program program = AssembleIl(std::string("vertex; dclv v0; dclv v1; ") + c.program);
    JitProgramRun split(program, constants, kSplitStages, Road::GeneratedCode);
    const jit::JitVariant& variant = split.variant();
    // An unsplit variant has the whole program in its position slot too, so the outlines below
    // would mean nothing; the test stops here instead.
    ASSERT_TRUE(split.split()) << c.what;
    EXPECT_EQ(Outline(*variant.stages[0]), c.whole) << c.what;
    EXPECT_EQ(Outline(*variant.stages[1]), c.position) << c.what;
    EXPECT_EQ(Outline(*variant.stages[2]), c.rest) << c.what;
    // The two stages, one after the other, give what the whole program gives on the interpreter.
    JitProgramRun whole(program, constants);
    for (JitProgramRun* run : {&split, &whole}) {
      run->setInput(0, inputs);
      // The second input is the first in reverse order: vertex 0 has {1, 2, 3, 1} in v0 and {1, 1,
      // 1, 1} in v1. Code that mixes up the two inputs therefore gives other values, except at the
      // middle vertex, where both are the same.
      run->setInput(1, {inputs.rbegin(), inputs.rend()});
      ASSERT_EQ(run->run(static_cast<uint32_t>(inputs.size())), jit::JitResult::Ok) << c.what;
    }
    // If the split run had not used generated code, the comparison below would only set the
    // interpreter against itself.
    EXPECT_TRUE(split.compiled()) << c.what;
    for (uint32_t v = 0; v < inputs.size(); ++v) {
      // The position comes from the first of the two stages and the texture coordinate from the
      // second, so reading both after the run also shows that the second stage left the first
      // one's results in place.
      for (const il::Register& output : {position, texcoord})
        EXPECT_EQ(split.output(output, v), whole.output(output, v)) << c.what << ", vertex " << v;
      EXPECT_EQ(split.clipCode(v), whole.clipCode(v)) << c.what << ", vertex " << v;
    }
  }
}

TEST(IlAnalysis, MatrixCombiningIsOffWhenTheDescriptorAsksForDotProducts) {
  const il::Program program = AssembleIl(
      "vertex; dclv v0; dp4 r0.x, v0, c0; dp4 r0.y, v0, c1; dp4 r0.z, v0, c2; dp4 r0.w, v0, c3; mov pos0, r0");
  // No constants are given because the program is only built, not run. The four products are those
  // of the first split case, which become one mmul without this flag.
  JitProgramRun run(program, {}, jit::kCompileNoMatrixCombining, Road::GeneratedCode);
  EXPECT_EQ(Outline(run.stage()), "dp4.x dp4.y dp4.z dp4.w mov");
}

/// `depth` structures inside each other around the outputs.
std::string Nested(unsigned depth) {
  // Both outputs stand in the innermost structure, so neither stage can drop a level and the
  // nesting that the analysis meets is exactly the depth asked for.
  std::string text = "vertex; dclv v0; ";
  for (unsigned d = 0; d < depth; ++d) text += "ifc(lt) v0.x, c0.x; ";
  text += "mov pos0, v0; mov texcoord0, v0.wzyx; ";
  for (unsigned d = 0; d < depth; ++d) text += "endif; ";
  return text;
}

TEST(IlAnalysis, FiftyFiveNestedStructuresSplitAndFiftySixRunWhole) {
  // The two depths pin the limit from both sides: a change to it in either direction fails one of
  // the checks on split().
  JitProgramRun deep(AssembleIl(Nested(55)), {}, kSplitStages, Road::GeneratedCode);
  EXPECT_TRUE(deep.split());
  JitProgramRun deeper(AssembleIl(Nested(56)), {}, kSplitStages, Road::GeneratedCode);
  EXPECT_FALSE(deeper.split());
  // Without a split, the position slot holds the same stage as the whole program's slot.
  EXPECT_EQ(deeper.variant().stages[1], deeper.variant().stages[0]);
}

TEST(IlAnalysis, AStrayCloserOrNoInstructionIsRefusedAndChangesNothing) {
  // Declared before the analysis and the vector that are built from it, so it is destroyed after
  // them.
  jit::JitCallbacks callbacks = CodeDescriptor().callbacks;
  jit::JitIlAnalysis analysis(callbacks, 0);
  jit::JitVector<jit::IlInstruction> code{jit::JitAllocator<jit::IlInstruction>(callbacks)};
  // An empty list is answered with Unsupported, unlike the malformed one below, which is answered
  // with Failed.
  EXPECT_EQ(jit::JitAnalyseIl(analysis, code, 0, 0xF), jit::JitResult::Unsupported);
  code.resize(2);
  code[0].opcode = il::Opcode::Mov;
  code[0].sourceCount = 1;
  code[0].dest.operand = jit::JitOperandWord::Make(jit::kOutputFile, 0);
  // The mov before it opens nothing, so this closer has no partner. The mov writes an output,
  // which gives the list something worth keeping ahead of the fault.
  code[1].opcode = il::Opcode::EndIf;
  EXPECT_EQ(jit::JitAnalyseIl(analysis, code, 0, 0xF), jit::JitResult::Failed);
  // The size is asserted first because the next check indexes the second instruction, which would
  // be out of range had the analysis shortened the list.
  ASSERT_EQ(code.size(), 2u);
  EXPECT_EQ(code[1].opcode, il::Opcode::EndIf);
}

}  // namespace
}  // namespace vek::test
