// The Vorn pixel compiler of device class 3, through the compile and the GPU model's pixel core: ifs, loops, breaks,
// continues and kills that the pixels of one quad take differently, against the IL reference lane by lane.

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "sc/machine_rig.h"
#include "support/il_generator.h"
#include "support/il_text.h"
#include "support/seed_range.h"

namespace vek::test {
namespace {

constexpr il::Register kColor[] = {{il::RegisterType::PColor, 0}};
constexpr const char* kHead =
    "fragment; dclinput(0xff) texcoord0; dclinput(0xff) texcoord1; dclinput(0xff) texcoord2; dclres(0x201); ";

/// Inputs that differ within each quad: x counts the lanes 0-3 of a quad, y splits it in halves, z is the quad.
Vec4 QuadInput(int number, unsigned lane) {
  const auto k = static_cast<float>(lane % 4);
  const auto quad = static_cast<float>(lane / 4);
  if (number == 0) return {k, static_cast<float>(lane % 2), quad, 0.5f * k + 1};
  if (number == 1) return {1.5f, 0.5f + quad, 2 - k, 2.5f};
  return {0.25f * k, 1 - 0.5f * k, 3, -1};
}

void Prepare(MachineRig& rig) {
  rig.constants = {{1, 0, 2, 0}, {0.5f, 1.5f, 2.5f, 3.5f}, {4, 5, 6, 7}, {-2, 0.25f, 8, -1}};
  rig.input = QuadInput;
}

struct FlowCase {
  const char* what;
  const char* body;
  const char* record;  ///< In the listing.
};

constexpr FlowCase kFlowCases[] = {
    {"an if and its else",
     "mov r0, c0; ifc(lt) texcoord0.x, c1.y; add r0, texcoord0, c1; mul r0, r0, texcoord1; else; "
     "mul r0, texcoord1, c2; add r0, r0, -c3; endif; mov pcolor0, r0",
     "JUMP"},
    {"nested ifs and elses",
     "mov r0, c0; ifc(ge) texcoord0.x, c1.y; add r0, texcoord0, c1; ifc(eq) texcoord0.y, c0.y; mul r0, r0, c2; "
     "add r0, r0, texcoord1; else; add r0, r0, -c3; mul r0, r0, texcoord2; endif; mul r0, r0, c1; else; "
     "ifc(ne) texcoord0.x, c0.y; mov r0, texcoord1; mul r0, r0, c3; add r0, r0, c0; endif; endif; mov pcolor0, r0",
     "JUMP"},
    {"an if without else",
     "mov r0, texcoord1; ifc(gt) texcoord0.x, texcoord2.z; mul r0, r0, c2; add r0, r0, c1; mul r0, r0, texcoord0; "
     "add r0, r0, -c3; mul r0, r0, c1; add r0, r0, c2; mul r0, r0, c3; endif; mov pcolor0, r0",
     "JUMP"},
    {"a loop whose pixels break after different rounds",
     "def i0, 6, 0, 1, 0; mov r0, c0; mov r1, texcoord0; loop i0; add r1, r1, c1; breakc(ge) r1.x, texcoord1.y; "
     "add r0, r0, c1; endloop; add pcolor0, r0, r1",
     "BREAK"},
    {"a loop whose pixels skip the rest of some rounds",
     "def i0, 5, 0, 1, 0; mov r0, c0; mov r1, texcoord0; loop i0; add r1, r1, c1; continuec(lt) r1.x, texcoord1.x; "
     "add r0, r0, r1; endloop; add pcolor0, r0, r1",
     "CONTINUE"},
    {"breaks and continues inside ifs",
     "def i0, 6, 0, 1, 0; mov r0, texcoord0; mov r1, c0; loop i0; add r0, r0, c1; ifc(lt) r0.y, texcoord1.y; "
     "ifc(ge) r0.x, texcoord1.x; continue; endif; add r1, r1, c2; else; breakc(ge) r0.z, texcoord1.z; endif; "
     "add r1, r1, c1; endloop; add pcolor0, r0, r1",
     "BREAK"},
    {"a loop inside an if, and an if inside the loop",
     "def i0, 4, 0, 1, 0; mov r0, texcoord0; mov r1, c0; ifc(lt) texcoord0.x, c2.x; loop i0; add r0, r0, c1; "
     "ifc(ge) r0.x, texcoord1.x; add r1, r1, c2; mul r1, r1, c1; endif; endloop; add r1, r1, c2; else; "
     "mov r1, c2; mul r1, r1, texcoord0; endif; add pcolor0, r0, r1",
     "LOOP"},
    {"a kill inside an if",
     "mov r0, texcoord0; ifc(ge) texcoord0.x, c0.x; add r1, texcoord0, -c1.yyyy; kill r1; mul r0, r0, c2; "
     "add r0, r0, c1; else; mul r0, r0, c3; endif; mov pcolor0, r0",
     "KIL"},
};

/// Each program as flow records, and as the compiler chooses by cost, which may flatten short ifs.
TEST(VornPixelFlow, IfsLoopsBreaksContinuesAndKillsThatSplitAQuadMatchTheReference) {
  for (const bool flatten : {false, true}) {
    MachineRig rig(DeviceClass::Vorn3);
    Prepare(rig);
    rig.context.suppressedOptions = kKeepLoops;
    if (!flatten) ShaderCompilerSetOption(rig.request.flags, RequestFlag::FlattenNever, true);
    for (const FlowCase& c : kFlowCases) {
      const il::Program program = AssembleIl(std::string(kHead) + c.body);
      ASSERT_TRUE(rig.matchesReference(program, kColor)) << c.what << (flatten ? ", flattened by cost" : "");
      if (!flatten) {
        EXPECT_GT(rig.count(c.record), 0) << c.what << "\n" << rig.listing();
      }
    }
  }
}

// A branch on a boolean constant that the compile does not know jumps over its arm by the constant's bit; with an
// else the first arm jumps over the second.
TEST(VornPixelFlow, StaticBranchesJumpByTheirBooleanConstants) {
  MachineRig rig(DeviceClass::Vorn3);
  Prepare(rig);
  ASSERT_TRUE(rig.compile(AssembleIl(std::string(kHead) +
                                     "mov r0, texcoord1; ifnz b3; add r0, r0, c1; endif; ifnz b5; mul r0, r0, c2; "
                                     "else; add r0, r0, -c3; endif; mov pcolor0, r0")));
  const std::string listing = rig.listing();
  EXPECT_EQ(rig.count("when 55, stay -, jump -, pops 0, boolean 3"), 1) << listing;
  EXPECT_EQ(rig.count("when 55, stay -, jump -, pops 0, boolean 5"), 1) << listing;
  EXPECT_EQ(rig.count("when FF"), 1) << "only the arm before an else jumps over it\n" << listing;
}

// The unit's sine and cosine take the angle in turns, each one record.
TEST(VornPixelFlow, SinesAndCosinesAreTheUnitsOwn) {
  MachineRig rig(DeviceClass::Vorn3);
  Prepare(rig);
  rig.nearly = true;
  ASSERT_TRUE(rig.matchesReference(
      AssembleIl(std::string(kHead) + "sin r0.x, texcoord0.x; cos r0.y, texcoord1.y; sin r0.zw, -texcoord2.z; "
                                      "mov pcolor0, r0"),
      kColor));
  EXPECT_EQ(rig.count("SIN"), 2) << rig.listing();
  EXPECT_EQ(rig.count("COS"), 1) << rig.listing();
}

// An operation that reads both the sine and the cosine that the sine continues is split in two, one reading each, so
// that neither waits for the other; one that reads the cosine alone keeps its one operation.
TEST(VornPixelFlow, ReadsOfASineAndItsCosineAreSplit) {
  struct Case {
    const char* tail;
    bool split;
  };
  constexpr Case kCases[] = {
      {"mul r1.xy, r0, texcoord1; mov pcolor0, r1", true},
      {"mad r1.xy, r0.yxxx, texcoord1, c1; mov pcolor0, r1", true},
      {"mul r1.x, r0.x, texcoord1; mov pcolor0, r1", false},
  };
  for (const Case& c : kCases) {
    MachineRig rig(DeviceClass::Vorn3);
    Prepare(rig);
    rig.nearly = true;
    bool continued = false;
    rig.beforeScheduling = [&](sc::FlowGraph& graph) {
      for (const sc::IRBlock* block : graph.blocks()) {
        for (const sc::IRInst* inst : block->instructions()) continued |= inst->is(sc::Op::SIN) && inst->hasPrevValue();
      }
    };
    const std::string body = std::string(kHead) + "sincos r0.xy, texcoord0.w; " + c.tail;
    ASSERT_TRUE(rig.matchesReference(AssembleIl(body), kColor)) << body << "\n" << rig.listing();
    if (c.split) {
      EXPECT_FALSE(continued) << body << "\n" << rig.listing();
    }
  }
}

// A sample at a level that the program gives reads it from w of the coordinate, and one with gradients reads them from
// two more registers, which a computed or swizzled gradient is first copied into; classes 1 and 2 refuse both.
TEST(VornPixelFlow, SamplesAtAGivenLevelOrWithGradientsAreTheUnifiedClasssOwn) {
  constexpr std::pair<const char*, const char*> kSamples[] = {
      {"sample_lb(0x201) r0, texcoord0, texcoord1.y", "TXL"},
      {"sample_grad(0x201) r0, texcoord0, texcoord1, texcoord2", "TXD"},
      {"add r1, texcoord1, c1; sample_grad(0x201) r0, texcoord0.yxzw, r1.wzyx, -texcoord2", "TXD"},
  };
  for (const auto& [sample, form] : kSamples) {
    const std::string body = std::string(kHead) + sample + "; mov pcolor0, r0";
    for (DeviceClass deviceClass : {DeviceClass::Vorn2, DeviceClass::Vorn3}) {
      MachineRig rig(deviceClass);
      Prepare(rig);
      if (deviceClass != DeviceClass::Vorn3) {
        EXPECT_NE(std::string(rig.compile(AssembleIl(body)).message()).find("error 14 "), std::string::npos) << body;
        continue;
      }
      ASSERT_TRUE(rig.matchesReference(AssembleIl(body), kColor)) << body;
      EXPECT_EQ(rig.count(form), 1) << body << "\n" << rig.listing();
    }
  }
}

/// The neighbour across the quad less the pixel on this side of it, as the unit takes a derivative.
float Across(const std::array<float, MachineRig::kLanes>& values, unsigned lane, unsigned across) {
  const unsigned quad = lane & ~3u, first = (lane - quad) & ~across;
  return values[quad + (first | across)] - values[quad + first];
}

// Derivatives taken beside an if whose arms split each quad read every pixel's value, whichever arm it takes.
TEST(VornPixelFlow, DerivativesBesideAnIfReadTheWholeQuad) {
  MachineRig rig(DeviceClass::Vorn3);
  Prepare(rig);
  ShaderCompilerSetOption(rig.request.flags, RequestFlag::FlattenNever, true);
  const il::Program program =
      AssembleIl(std::string(kHead) +
                 "mul r2, texcoord0, texcoord0; dsx r1, r2; dsy r3, r2; ifc(lt) texcoord0.x, c1.y; add r0, r1, c2; "
                 "mul r0, r0, c1; else; mul r0, r3, c3; add r0, r0, c1; endif; mov pcolor0, r0");
  ASSERT_TRUE(rig.compile(program));
  ASSERT_GT(rig.count("JUMP"), 0) << rig.listing();
  ASSERT_TRUE(rig.run());
  for (int c = 0; c < 4; ++c) {
    std::array<float, MachineRig::kLanes> squares{};
    for (unsigned lane = 0; lane < MachineRig::kLanes; ++lane)
      squares[lane] = rig.input(0, lane)[c] * rig.input(0, lane)[c];
    for (unsigned lane = 0; lane < MachineRig::kLanes; ++lane) {
      const bool first = rig.input(0, lane)[0] < rig.constants[1][1];
      const float expected = first ? (Across(squares, lane, 1) + rig.constants[2][c]) * rig.constants[1][c]
                                   : Across(squares, lane, 2) * rig.constants[3][c] + rig.constants[1][c];
      EXPECT_EQ(rig.result(kColor[0], lane)[c], expected) << "lane " << lane << " channel " << c << "\n"
                                                          << rig.listing();
    }
  }
}

// A constant read by the loop index takes the constant that lies the innermost loop's index past its own, in every
// round and at any depth of loops; the index of an outer loop comes back when the inner one ends.
TEST(VornPixelFlow, ConstantsReadByTheLoopIndexFollowTheInnermostLoop) {
  constexpr const char* kCases[] = {
      "def i0, 3, 0, 1, 0; mov r0, texcoord0; loop i0; add r0, r0, c[loop+1]; endloop; mov pcolor0, r0",
      "def i0, 3, 1, 2, 0; mov r0, texcoord0; loop i0; mul r0.xy, r0, c[loop]; add r0.zw, r0, c[loop-1].wzyx; "
      "endloop; mov pcolor0, r0",
      "def i0, 2, 0, 1, 0; def i1, 2, 3, 1, 0; mov r0, texcoord1; loop i0; loop i1; add r0, r0, c[loop]; endloop; "
      "mad r0, r0, c[loop+1], c[loop]; endloop; mov pcolor0, r0",
      "def i0, 6, 0, 1, 0; mov r0, c0; mov r1, texcoord0; loop i0; add r1, r1, c[loop]; "
      "breakc(ge) r1.x, texcoord1.y; add r0, r0, c[loop+1].yxwz; endloop; add pcolor0, r0, r1",
  };
  MachineRig rig(DeviceClass::Vorn3);
  Prepare(rig);
  rig.constants = {{1, 0, 2, 0},     {0.5f, 1.5f, 2.5f, 3.5f}, {4, 5, 6, 7},      {-2, 0.25f, 8, -1},
                   {3, -1, 0.5f, 2}, {0.125f, 2, -3, 1},       {-0.5f, 1, 1, -4}, {2, 2, 0.25f, 0.75f}};
  rig.context.suppressedOptions = kKeepLoops;
  for (const char* body : kCases) {
    ASSERT_TRUE(rig.matchesReference(AssembleIl(std::string(kHead) + body), kColor)) << body;
    EXPECT_GT(rig.count("c[aL"), 0) << body << "\n" << rig.listing();
  }
}

// The unit tests against zero for less, not less, equal and not equal; a test for greater or not greater of a value
// whose sign the compile knows becomes one of those that decides the same, and every lane still takes its arm. A value
// of either sign keeps its test.
TEST(VornPixelFlow, GreaterTestsOfValuesOfAKnownSignBecomeTheUnitsOwn) {
  struct Case {
    const char* value;  ///< Of r0.x.
    const char* relation;
    sc::CompareKind kind;
  };
  using enum sc::CompareKind;
  constexpr Case kCases[] = {
      {"abs r0, texcoord0", "gt", NotEqual},
      {"mov r0, texcoord0:abs", "le", Equal},
      {"mul r0, texcoord0, texcoord1", "gt", Greater},
      {"mov r0, texcoord0", "le", LessEqual},
  };
  for (const Case& c : kCases) {
    MachineRig rig(DeviceClass::Vorn3);
    Prepare(rig);
    ShaderCompilerSetOption(rig.request.flags, RequestFlag::FlattenNever, true);
    std::optional<sc::CompareKind> kind;
    rig.beforeScheduling = [&](sc::FlowGraph& graph) {
      for (const sc::IRBlock* block : graph.blocks()) {
        if (const auto* header = block->as<sc::IfHeaderBlock>()) kind = header->condition->compareKind;
      }
    };
    const std::string body = std::string(kHead) + "defliteral l0, 0.0, 0.0, 0.0, 0.0; " + c.value +
                             "; mov r1, texcoord1; ifc(" + c.relation +
                             ") r0.x, l0.x; mul r1, r1, c2; add r1, r1, -c3; endif; add pcolor0, r0, r1";
    ASSERT_TRUE(rig.matchesReference(AssembleIl(body), kColor)) << body;
    EXPECT_EQ(kind, c.kind) << body << "\n" << rig.listing();
  }
}

// An if tests its two operands in the one record that sets the flow predicate. A value tested against its own
// negation is not tested against itself, and a constant against its negation takes the arm that its sign says.
TEST(VornPixelFlow, TestsOfAValueAgainstItsNegationTakeTheRightArm) {
  constexpr const char* kTests[] = {
      "ifc(lt) -texcoord0, texcoord0",     "ifc(ge) texcoord0.y, -texcoord0.y", "ifc(lt) -c1.x, c1.x",
      "ifc(ge) texcoord1, -texcoord1:abs", "ifc(ge) texcoord0, texcoord0",
  };
  for (const char* test : kTests) {
    MachineRig rig(DeviceClass::Vorn3);
    Prepare(rig);
    ShaderCompilerSetOption(rig.request.flags, RequestFlag::FlattenNever, true);
    const std::string body =
        std::string(kHead) + "mov r4, c2; " + test + "; add r4, c1, -c3; mul r4, r4, texcoord2; endif; mov pcolor0, r4";
    ASSERT_TRUE(rig.matchesReference(AssembleIl(body), kColor)) << body;
  }
}

// A derivative reads its operand in every pixel of the quad, a cycle later than the next operation could: the
// scheduler puts an operation that does not depend on it in between when it has one, and where it has none the record
// before the derivative carries the wait flag.
TEST(VornPixelFlow, DerivativesWaitACycleForTheOperationTheyRead) {
  constexpr std::pair<const char*, int> kCases[] = {
      {"mul r0, texcoord0, texcoord1; dsx r1, r0; add r2, texcoord2, c1; add r3, texcoord0, c2; mul r2, r2, r3; "
       "add pcolor0, r1, r2",
       1},
      {"add r0, texcoord0, c1; dsy r1, r0; mul r2, texcoord1, c2; dsx r3, r2; add r1, r1, r3; add r1, r1, texcoord2; "
       "mov pcolor0, r1",
       1},
      {"mul r0, texcoord0, texcoord1; dsx r1, r0; mov pcolor0, r1", 0},
  };
  for (const auto& [body, apart] : kCases) {
    MachineRig rig(DeviceClass::Vorn3);
    Prepare(rig);
    KeepAlphaWithColor(rig);
    int closest = -1;
    rig.afterScheduling = [&](sc::FlowGraph& graph) {
      for (const sc::IRBlock* block : graph.blocks()) {
        std::vector<const sc::IRInst*> order;
        for (const sc::IRInst* inst : block->instructions()) {
          if (inst->isAluOp() || inst->isTextureOp()) order.push_back(inst);
        }
        for (size_t at = 0; at < order.size(); ++at) {
          if (!order[at]->is(sc::Op::DSX_V, sc::Op::DSY_V)) continue;
          const auto from = std::find(order.begin(), order.end(), order[at]->sourceDef(1));
          if (from == order.end()) continue;
          const int between = static_cast<int>(order.begin() + static_cast<ptrdiff_t>(at) - from) - 1;
          closest = closest < 0 ? between : std::min(closest, between);
        }
      }
    };
    ASSERT_TRUE(rig.compile(AssembleIl(std::string(kHead) + body))) << body;
    EXPECT_EQ(closest, apart) << body << "\n" << rig.listing();
    const auto section = vorn::PixelProgramSection::Read(std::as_bytes(std::span(rig.output.code)));
    ASSERT_TRUE(section);
    int waits = 0;
    for (size_t i = 0; i < section->head.instructionCount; ++i)
      waits += vorn::pixel::unified::head::WaitFlag::get(section->instruction(i).words[0]);
    EXPECT_EQ(waits, apart == 0 ? 1 : 0) << body << "\n" << rig.listing();
  }
}

// A sum read by one operation is its pre-subtract also where its operands come from other blocks, but not where it
// shares its register with a phi after a loop and a later write: the register is read whole.
TEST(VornPixelFlow, PreSubtractsReadValuesOfOtherBlocks) {
  struct Case {
    const char* body;
    uint32_t saved;
  };
  constexpr Case kCases[] = {
      {"def i0, 3, 0, 1, 0; min r2, texcoord0, c1; max r3, texcoord1, c0; mov r1, c0; loop i0; "
       "add r1, r1, texcoord1; endloop; add r0, r2, -r3; max r0, r0, texcoord2; add pcolor0, r0, r1",
       1},
      {"mov r2, c1; ifc(lt) texcoord0.x, c1.y; mul r2, texcoord0, c2; endif; add r0, r2, texcoord1; "
       "max pcolor0, r0, texcoord2",
       1},
      {"mov r0, texcoord0; whileloop; breakc(ge) r0.y, c1.y; add r0.y, r0.y, c0.x; endloop; "
       "add r0.xw, texcoord0, -texcoord1; mov r0.z, c1.z; max r1, r0.wwww, texcoord2; add pcolor0, r1, r0",
       0},
  };
  for (const Case& c : kCases) {
    const il::Program program = AssembleIl(std::string(kHead) + c.body);
    uint32_t records[2] = {};
    std::string listing;
    for (const bool combined : {false, true}) {
      MachineRig rig(DeviceClass::Vorn3);
      Prepare(rig);
      rig.context.suppressedOptions = kKeepLoops;
      if (!combined) rig.context.suppressedOptions.set(sc::Option::PresubtractRewrites, true);
      ASSERT_TRUE(rig.matchesReference(program, kColor)) << c.body;
      records[combined] = std::get<vorn::PixelStoredProgram>(rig.output.record).aluInstructions;
      listing = rig.listing();
    }
    EXPECT_EQ(records[0] - records[1], c.saved) << c.body << "\n" << listing;
  }
}

/// Random programs with ifs and loops nested two deep, kills, dependent reads and partial writes, some with fused
/// multiply-adds: each lane matches the reference, or the compile refuses what the unit cannot run, never with a wrong
/// result.
TEST(VornPixelFlow, RandomProgramsWithFlowMatchTheReferenceOrAreRefused) {
  constexpr uint32_t kSeeds = 120;
  // Past the default range: a sum sharing its register with a phi, a MIX whose sources need four RGB addresses, and
  // with results moved to the other unit a reader of a pre-subtract and two values that came to share a register.
  constexpr uint32_t kFoundSeeds[] = {211, 1251, 1636, 362, 489, 1085};
  int matched = 0, branching = 0;
  const SeedRange range(kSeeds, 1);
  std::vector<uint32_t> seeds(std::begin(kFoundSeeds), std::end(kFoundSeeds));
  for (uint32_t seed = range.first; seed < range.end; ++seed) seeds.push_back(seed);
  for (const uint32_t seed : seeds) {
    MachineRig rig(DeviceClass::Vorn3);
    ForGeneratedPixelPrograms(rig);
    for (int slot = 24; slot < 32; ++slot) rig.request.freeIntConstants.set(slot);
    rig.context.suppressedOptions = kKeepLoops;
    if (seed % 2 == 0) ShaderCompilerSetOption(rig.request.flags, RequestFlag::FlattenNever, true);
    if (seed % 3 == 1) rig.context.forcedOptions = {sc::Option::FuseMultiplyAdds};
    const GeneratedIl generated = GenerateIl(seed, {.stage = il::Stage::Fragment,
                                                    .statements = 14,
                                                    .nesting = 2,
                                                    .subroutines = false,
                                                    .integers = false,
                                                    .relativeAddressing = false,
                                                    .kills = seed % 3 == 0,
                                                    .samples = seed % 4 == 1});
    UseGeneratedInputs(rig, generated, seed);
    const testing::AssertionResult compiled = rig.compile(generated.program);
    if (!compiled) {
      const std::string message = compiled.message();
      // Too long, or texture reads too many levels deep: the unified class runs every flow that is left.
      EXPECT_TRUE(message.starts_with("error 4 ") || message.starts_with("error 11 ")) << "seed " << seed << "\n"
                                                                                       << message;
      continue;
    }
    ++matched;
    branching += rig.count("JUMP") > 0;
    EXPECT_TRUE(rig.matchesReference(generated.program, generated.outputs)) << "seed " << seed;
  }
  EXPECT_GE(matched, 100);
  EXPECT_GE(branching, 30);
}

/// Turns off the merges of partial writes and the MIX instructions that they make.
void WithoutMerges(MachineRig& rig) {
  rig.context.suppressedOptions = {sc::Option::AlgebraicRewrites, sc::Option::MixLowering};
}

uint32_t AluRecords(const MachineRig& rig) {
  return std::get<vorn::PixelStoredProgram>(rig.output.record).aluInstructions;
}

// A partial write and the value it continues become one instruction that reads its parts through MIX instructions of
// values and the constants the word names, and the records read the MIX's sources in place: each case takes a record
// fewer with the merges, and random programs fewer in all, with the pixels of the reference.
TEST(VornPixelFlow, PartialWritesMergedThroughMixesTakeFewerRecords) {
  struct Case {
    const char* body;
    uint32_t records;  ///< Without the merges.
    uint32_t saved;
  };
  constexpr Case kCases[] = {
      {"mov r0.x, texcoord0.x; mov r0.y, texcoord1.y; mov r0.zw, texcoord2; mul pcolor0, r0, texcoord1", 4, 1},
      {"mov r0.xyz, texcoord0; mov r0.w, l1.x; mul pcolor0, r0, texcoord1", 3, 1},
      {"mov r0.xy, texcoord0; mov r0.zw, l1.xxyy; add pcolor0, r0, texcoord1", 3, 1},
      // The product's sum and the constants' MIX read in place.
      {"mul r0.x, texcoord0.x, texcoord1.x; mov r0.y, texcoord2.y; mov r0.z, l1.y; mov r0.w, l1.x; "
       "mad pcolor0, r0, texcoord1, texcoord2",
       5, 2},
  };
  for (const Case& c : kCases) {
    const il::Program program = AssembleIl(std::string(kHead) + "defliteral l1, 1.0, 0.0, 0.5, 2.0; " + c.body);
    for (const bool merged : {false, true}) {
      MachineRig rig(DeviceClass::Vorn3);
      Prepare(rig);
      if (!merged) WithoutMerges(rig);
      KeepAlphaWithColor(rig);
      ASSERT_TRUE(rig.matchesReference(program, kColor)) << c.body;
      EXPECT_EQ(AluRecords(rig), merged ? c.records - c.saved : c.records) << c.body << "\n" << rig.listing();
    }
  }

  const SeedRange seeds(60);
  uint64_t records[2] = {};
  int fewer = 0, more = 0;
  for (uint32_t seed = seeds.first; seed < seeds.end; ++seed) {
    const GeneratedIl generated = SmallFragmentProgram(seed, static_cast<int>(seed % 3));
    uint32_t made[2] = {};
    bool compiled = true;
    for (const bool merged : {false, true}) {
      MachineRig rig(DeviceClass::Vorn3);
      ForGeneratedPixelPrograms(rig);
      if (!merged) WithoutMerges(rig);
      UseGeneratedInputs(rig, generated, seed);
      if (!rig.compile(generated.program)) {
        compiled = false;
        break;
      }
      EXPECT_TRUE(rig.matchesReference(generated.program, generated.outputs)) << "seed " << seed << ", " << merged;
      made[merged] = AluRecords(rig);
    }
    if (!compiled) continue;
    records[0] += made[0];
    records[1] += made[1];
    fewer += made[1] < made[0];
    more += made[1] > made[0];
  }
  EXPECT_LT(records[1], records[0]);
  EXPECT_GT(fewer, 10 * more) << fewer << " programs take fewer records, " << more << " more";
}

}  // namespace
}  // namespace vek::test
