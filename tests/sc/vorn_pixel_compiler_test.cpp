// The Vorn pixel compiler of device classes 1 and 2, through the compile and the GPU model's pixel core: programs are
// loaded as the hardware layer loads them and run on two quads against the IL reference.

#include <array>
#include <cmath>
#include <functional>

#include "sc/ir/flow_graph.h"
#include "sc/machine_rig.h"
#include "sc/opt/peephole/mix_lowering.h"
#include "sc/opt/regalloc/register_allocator.h"
#include "sc/targets/vorn/pixel/pixel_operations.h"
#include "support/il_cases.h"
#include "support/il_generator.h"
#include "support/il_text.h"
#include "support/seed_range.h"

namespace vek::test {
namespace {

constexpr DeviceClass kPixelClasses[] = {DeviceClass::Vorn1, DeviceClass::Vorn2};
constexpr DeviceClass kAllPixelClasses[] = {DeviceClass::Vorn1, DeviceClass::Vorn2, DeviceClass::Vorn3};
constexpr il::Register kColor[] = {{il::RegisterType::PColor, 0}};
constexpr const char* kHead =
    "fragment; dclinput(0xff) texcoord0; dclinput(0xff) texcoord1; dclinput(0xff) texcoord2; dclres(0x201); "
    "dclres(0x202); ";

/// A rig whose compiler may place its literals in registers that the unit reaches, with inputs that logarithms and
/// roots may read.
void Prepare(MachineRig& rig) {
  rig.nearly = true;
  rig.request.freeFloatConstants.reset();
  for (int slot = 16; slot < 32; ++slot) rig.request.freeFloatConstants.set(slot);
  rig.constants = {{1, 0, 2, 0}, {0.5f, 1.5f, 2.5f, 3.5f}, {4, 5, 6, 7}, {-2, 0.25f, 8, -1}, {3, 1, 4, 1}};
  rig.input = [](int number, unsigned lane) {
    const Vec4 value = GeneratedInput(16 * lane + number);
    return Vec4{std::fabs(value[0]) + 0.5f, std::fabs(value[1]) + 0.25f, value[2], std::fabs(value[3]) + 1};
  };
}

struct FormCase {
  const char* body;
  const char* form;  ///< In the listing.
};

// Each operation of both units, the result scales and saturation, source modifiers, every native triple, texture
// instructions and kills: each lane has the reference's value.
constexpr FormCase kForms[] = {
    {"mov pcolor0, texcoord0", "MAD s0.xyz, 1, 0"},
    {"add r0, texcoord0, c1; mul pcolor0, r0, texcoord1.zxyw", ".zxy"},
    {"mad pcolor0, texcoord0.yzxw, c1.xxxx, texcoord1.wzyx", "s1.wzy"},
    {"mad pcolor0, texcoord0.yyyy, texcoord1.zzzz, texcoord2", ".zzz,"},
    {"mul pcolor0, texcoord0.wwww, -texcoord1:abs", "s1.www"},
    {"dp3 pcolor0, texcoord0, c1", "DP3"},
    {"dp4 pcolor0, texcoord0, texcoord1", "DP4"},
    {"min r0, texcoord0, c1; max pcolor0, r0, texcoord1.x", "MAX"},
    {"frc pcolor0, texcoord1", "FRC"},
    {"flr pcolor0, texcoord1", "FRC"},
    {"round_neginf r0, texcoord1; round_plusinf r1, texcoord1.yzxw; round_z r2, -texcoord1; mad pcolor0, r0, r1, r2",
     "CMP"},
    {"rcp r0.x, texcoord0.x; rsq r0.y, texcoord0.y; exp r0.z, texcoord1.z; log r0.w, texcoord0.w; mov pcolor0, r0",
     "RSQ"},
    {"rcp pcolor0, texcoord0.y", "RCP"},
    {"pow pcolor0, texcoord0.x, texcoord1.y", "EX2"},
    {"set(ge) r0, texcoord0, texcoord1; set(lt) r1, texcoord1, c1; add pcolor0, r0, r1", "CMP 0, 1, p"},
    {"set(eq) r0, texcoord0, texcoord0.x; set(ne) r1, texcoord1, c0; add pcolor0, r0, r1", "-|s0.xyz|"},
    {"add r1, texcoord1, -c1; cmp pcolor0, r1, texcoord0, c2", "CMP"},
    {"lrp pcolor0, texcoord0.x, texcoord1, c1", "MAD"},
    {"dp2add pcolor0, texcoord0, texcoord1, c1", "MAD"},
    {"sqrt pcolor0, texcoord0.y", "RSQ"},
    {"lit pcolor0, texcoord0", "EX2"},
    {"nrm pcolor0, texcoord1", "RSQ"},
    {"mov pcolor0, texcoord1:x2", "p=s1+s0"},
    {"mul pcolor0:d4, texcoord0, texcoord1", " /4 >"},
    {"add pcolor0:sat, texcoord0, texcoord1", " sat >"},
    {"sample(0x1) r0, texcoord0; mul pcolor0, r0, texcoord1", "TEX"},
    {"add r1, texcoord0, c1; sample(0x2) r0, r1.yxzw; sample(0x1) r2, r0; add pcolor0, r0, r2", "TEX"},
    {"kill texcoord1; mov pcolor0, texcoord0", "KIL"},
};

TEST(VornPixelCompiler, EachFormGivesTheReferencesValuesOnEachClass) {
  for (DeviceClass deviceClass : kAllPixelClasses) {
    MachineRig rig(deviceClass);
    Prepare(rig);
    KeepAlphaWithColor(rig);
    for (const FormCase& c : kForms) {
      const il::Program program = AssembleIl(std::string(kHead) + c.body);
      ASSERT_TRUE(rig.matchesReference(program, kColor)) << c.body << " on class " << ToUnderlying(deviceClass);
      // The unified class prints its swizzles as they stand.
      if (deviceClass != DeviceClass::Vorn3) {
        EXPECT_GT(rig.count(c.form), 0) << c.body << "\n" << rig.listing();
      }
    }
  }
}

// Every swizzle of a source: those of one native triple read it in place, the others are gathered by moves first;
// the unified class reads each in place.
TEST(VornPixelCompiler, EverySourceSwizzleGivesTheReferencesValues) {
  constexpr const char kLetters[] = "xyzw";
  for (DeviceClass deviceClass : kAllPixelClasses) {
    MachineRig rig(deviceClass);
    Prepare(rig);
    for (int code = 0; code < 256; ++code) {
      std::string swizzle;
      for (int c = 0; c < 4; ++c) swizzle += kLetters[code >> (2 * c) & 3];
      const std::string body = "mad pcolor0, texcoord0." + swizzle + ", texcoord1, -texcoord2." + swizzle;
      ASSERT_TRUE(rig.matchesReference(AssembleIl(kHead + body), kColor)) << body;
    }
  }
}

/// Compiles `seeds` random fragment programs of ifs nested `nesting` deep on `deviceClass`: each that compiles must
/// match the reference in every lane, each that does not must be refused for what the unit cannot run: too long, too
/// many constants, texture reads too many levels deep, or flow left that the unit has no way to run. Returns how many
/// ran.
int MatchRandomPrograms(DeviceClass deviceClass, uint32_t seeds, int nesting) {
  MachineRig rig(deviceClass);
  ForGeneratedPixelPrograms(rig);
  int matched = 0;
  const SeedRange range(seeds, 1);
  for (uint32_t seed = range.first; seed < range.end; ++seed) {
    const GeneratedIl generated = SmallFragmentProgram(seed, nesting);
    UseGeneratedInputs(rig, generated, seed);
    bool flowLeft = false;
    rig.afterScheduling = [&](sc::FlowGraph& graph) { flowLeft = HasFlow(graph); };
    if (const testing::AssertionResult compiled = rig.compile(generated.program); !compiled) {
      const std::string message = compiled.message();
      const bool honest = message.starts_with("error 4 ") || message.starts_with("error 8 ") ||
                          message.starts_with("error 11 ") || (flowLeft && message.starts_with("error 14 "));
      EXPECT_TRUE(honest) << "seed " << seed << "\n" << message;
      continue;
    }
    // The base class runs 64 ALU instructions: the driver reports a longer program as too long for the unit.
    if (deviceClass == DeviceClass::Vorn1 && std::get<vorn::PixelStoredProgram>(rig.output.record).aluInstructions > 64)
      continue;
    ++matched;
    EXPECT_TRUE(rig.matchesReference(generated.program, generated.outputs)) << "seed " << seed;
  }
  return matched;
}

/// Random straight-line programs with partial writes, modifiers and dependent texture reads: each lane matches the
/// reference, or the compile refuses what the unit cannot run, never with a wrong result.
TEST(VornPixelCompiler, RandomProgramsMatchTheReferenceOrAreRefused) {
  for (DeviceClass deviceClass : kAllPixelClasses)
    EXPECT_GE(MatchRandomPrograms(deviceClass, 80, 0), 70) << "class " << ToUnderlying(deviceClass);
}

// An if of two values becomes a select on their difference: one record for the difference and one for each value
// chosen, the export beside. Random programs with ifs nested two deep match the reference or are refused.
TEST(VornPixelCompiler, IfsBecomeSelectsOnTheDifferenceOfTheirOperands) {
  for (DeviceClass deviceClass : kPixelClasses) {
    for (const char* relation : {"lt", "ge", "eq", "ne", "gt", "le"}) {
      MachineRig rig(deviceClass);
      Prepare(rig);
      const std::string body = std::string(kHead) + "ifc(" + relation +
                               ") texcoord0.x, texcoord1.y; mov r0, texcoord2; else; mov r0, c1; endif; "
                               "mov pcolor0, r0";
      ASSERT_TRUE(rig.matchesReference(AssembleIl(body), kColor)) << body;
      EXPECT_EQ(std::get<vorn::PixelStoredProgram>(rig.output.record).aluInstructions, 3u) << body << "\n"
                                                                                           << rig.listing();
    }
    EXPECT_GE(MatchRandomPrograms(deviceClass, 120, 2), 20) << "class " << ToUnderlying(deviceClass);
  }
}

// Every relation between values that are less, equal and greater within one quad, and of a value and its own
// negation, which is a test against zero: it takes the records of the test against a literal zero, and each lane its
// arm on each class, flattened and (on the unified class) branched.
TEST(VornPixelCompiler, EveryRelationTakesTheReferencesArm) {
  constexpr const char* kOperands[] = {
      "texcoord0.x, texcoord0.y",          "-texcoord0.y, texcoord0.y", "texcoord0.y, -texcoord0.y",
      "-texcoord0.w:abs, texcoord0.w:abs", "texcoord0.y, l0.x",         "texcoord0.w, -texcoord0.w:abs",
  };
  constexpr size_t kAgainstZero = 4;
  for (DeviceClass deviceClass : kAllPixelClasses) {
    for (const bool branched : {false, true}) {
      if (branched && deviceClass != DeviceClass::Vorn3) continue;
      for (const char* relation : {"eq", "ne", "lt", "le", "gt", "ge"}) {
        std::array<uint32_t, std::size(kOperands)> records{};
        for (size_t i = 0; i < std::size(kOperands); ++i) {
          MachineRig rig(deviceClass);
          Prepare(rig);
          // Within each quad x is 1 and y runs -1, 0, 1, 2; w is 0 in one pixel.
          rig.input = [](int, unsigned lane) {
            const auto k = static_cast<float>(lane % 4);
            return Vec4{1, k - 1, 0.5f * k, k == 2 ? 0.0f : k - 2};
          };
          ShaderCompilerSetOption(rig.request.flags, RequestFlag::FlattenNever, branched);
          const std::string body = std::string(kHead) + "defliteral l0, 0.0, 0.0, 0.0, 0.0; mov r0, c2; ifc(" +
                                   relation + ") " + kOperands[i] +
                                   "; add r0, c1, -texcoord1; mul r0, r0, texcoord0; endif; mov pcolor0, r0";
          ASSERT_TRUE(rig.matchesReference(AssembleIl(body), kColor)) << body << "\n" << rig.listing();
          records[i] = std::get<vorn::PixelStoredProgram>(rig.output.record).aluInstructions;
        }
        EXPECT_EQ(records[1], records[kAgainstZero]) << relation << " class " << ToUnderlying(deviceClass);
        EXPECT_EQ(records[2], records[kAgainstZero]) << relation << " class " << ToUnderlying(deviceClass);
      }
    }
  }
}

// The unit has no memory. An array whose elements an operation reads where they were written, negated or not, runs in
// registers; one that stays in memory is refused, never run without its stores.
TEST(VornPixelCompiler, ArraysRunInRegistersOrAreRefused) {
  struct Case {
    const char* body;
    bool runs;
  };
  constexpr Case kCases[] = {
      {"dclitemp x0[3]; mov x0[0], texcoord1; mov x0[2], -texcoord0.wzyx; add pcolor0, x0[2], x0[0]", true},
      {"dclitemp x0[3]; mov x0[0], texcoord1:abs; mov x0[2], -texcoord0.wzyx; add pcolor0, -x0[2]:abs, -x0[0]", true},
      {"dclitemp x0[2]; mov x0[1], -texcoord0; mov pcolor0, x0[1]", false},
      {"dclitemp x0[2]; mov x0[1], texcoord0.yxxz; mov pcolor0, x0[1]", false},
  };
  for (DeviceClass deviceClass : kAllPixelClasses) {
    for (const Case& c : kCases) {
      MachineRig rig(deviceClass);
      Prepare(rig);
      const il::Program program = AssembleIl(std::string(kHead) + c.body);
      const testing::AssertionResult compiled = rig.compile(program);
      if (compiled) {
        EXPECT_TRUE(rig.matchesReference(program, kColor)) << c.body;
        continue;
      }
      EXPECT_FALSE(c.runs) << c.body << "\n" << compiled.message();
      EXPECT_NE(std::string(compiled.message()).find("error 14 "), std::string::npos) << compiled.message();
    }
  }
}

TEST(VornPixelCompiler, AnRgbAndAnAlphaOperationShareOneRecord) {
  MachineRig rig(DeviceClass::Vorn1);
  Prepare(rig);
  ASSERT_TRUE(rig.matchesReference(
      AssembleIl(std::string(kHead) + "mul r0.xyz, texcoord0, texcoord1; rcp r0.w, texcoord2.x; mov pcolor0, r0"),
      kColor));
  EXPECT_EQ(rig.count("MAD s0.xyz, s1.xyz, 0 > r0.xyz; RCP"), 1) << rig.listing();
  EXPECT_EQ(std::get<vorn::PixelStoredProgram>(rig.output.record).aluInstructions, 2u) << rig.listing();
}

// Two operations of one record: the alpha unit's pre-subtract reads b in slot 0 and a in slot 1, the RGB unit reads b
// and a constant, and then its own pre-subtract of a, which must sit in slot 0. Tying the RGB read of b to b's slot
// would leave a no place: b's RGB read goes elsewhere.
TEST(VornPixelCompiler, AValueOfOneUnitsPinnedSlotMayBeReadByTheOtherFromAnother) {
  constexpr int64_t kA = 1, kB = 3, kConstant = 264;
  sc::vorn_pixel::SlotAssignment slots;
  ASSERT_TRUE(slots.add({.value = kB, .alpha = true, .slot = 0}));
  ASSERT_TRUE(slots.add({.value = kA, .alpha = true, .slot = 1}));
  ASSERT_TRUE(slots.add({.value = kConstant, .rgb = true}));
  ASSERT_TRUE(slots.add({.value = kB, .rgb = true}));
  ASSERT_TRUE(slots.add({.value = kA, .rgb = true, .slot = 0}));
  EXPECT_EQ(slots.rgbAddress(0), kA);
  EXPECT_EQ(slots.alphaAddress(0), kB);
  EXPECT_EQ(slots.alphaAddress(1), kA);
  EXPECT_GE(slots.slotOf(kB, sc::ChannelSet("x")), 1);
  EXPECT_GE(slots.slotOf(kConstant, sc::ChannelSet("x")), 1);
  // A read that fits nowhere still fails and leaves the assignment as it was.
  EXPECT_FALSE(slots.add({.value = 7, .rgb = true, .slot = 0}));
  EXPECT_EQ(slots.rgbAddress(0), kA);
}

// Both units' pre-subtracts, each beside a read of one of its own operands and a value that the other unit reads in
// another channel of one register: eight reads given, six places, and each unit's three values fit its three slots.
TEST(VornPixelCompiler, BothUnitsPreSubtractsFitBesideTheirOtherReads) {
  constexpr int64_t kShared = 3;
  sc::vorn_pixel::SlotAssignment slots;
  const sc::vorn_pixel::SlotAssignment::Read kReads[] = {
      {.value = 1, .rgb = true},
      {.value = 4, .rgb = true, .slot = 0},
      {.value = 1, .rgb = true, .slot = 1},
      {.value = kShared, .rgb = true},
      {.value = kShared, .alpha = true},
      {.value = 12, .alpha = true, .slot = 0},
      {.value = kShared, .alpha = true, .slot = 1},
      {.value = 7, .alpha = true},
  };
  for (const auto& read : kReads) ASSERT_TRUE(slots.add(read)) << read.value;
  EXPECT_EQ(slots.rgbAddress(0), 4);
  EXPECT_EQ(slots.rgbAddress(1), 1);
  EXPECT_EQ(slots.rgbAddress(2), kShared);
  EXPECT_EQ(slots.alphaAddress(0), 12);
  EXPECT_EQ(slots.alphaAddress(1), kShared);
  EXPECT_EQ(slots.alphaAddress(2), 7);
}

/// Makes a MIX of every partial move of constants that an instruction reads, and of what the move continues.
void MakeMixes(sc::FlowGraph& graph) {
  std::vector<std::pair<sc::IRInst*, int>> reads;
  graph.forEachInstruction([&](sc::IRInst* inst) {
    for (int i = 1; i <= inst->numSources(); ++i) {
      const sc::IRInst* def = inst->sourceDef(i);
      if (def && def->isMove() && def->hasPrevValue()) reads.emplace_back(inst, i);
    }
  });
  for (auto [user, i] : reads) {
    if (sc::IRInst* def = user->sourceDef(i); def && def->isLive()) sc::MakeMixFromPartialWrite(user, i, *def);
  }
}

/// The program's ALU records on the class with the option off and then on, its pixels the reference's each time;
/// `look` sees each rig once it has run.
std::array<int, 2> RecordsWithoutAndWith(DeviceClass deviceClass, const il::Program& program, sc::Option option,
                                         const std::function<void(const MachineRig&, bool)>& look = {}) {
  std::array<int, 2> records{};
  for (const bool on : {false, true}) {
    MachineRig rig(deviceClass);
    Prepare(rig);
    if (!on) rig.context.suppressedOptions = {option};
    EXPECT_TRUE(rig.matchesReference(program, kColor)) << "class " << ToUnderlying(deviceClass);
    records[on] = static_cast<int>(std::get<vorn::PixelStoredProgram>(rig.output.record).aluInstructions);
    if (look) look(rig, on);
  }
  return records;
}

// An operation of one channel takes whichever unit the record leaves free, and its readers read it there. A colour
// operation of one channel that could move reads a sum as the sum's own result rather than as a pre-subtract, which
// would keep it in its unit: on classes 1 and 2 the move saves more, on the unified class the two come even. A
// pre-subtract of the moved value alone moves with it, and its reader reads the other unit's pre-subtract.
TEST(VornPixelCompiler, OperationsOfOneChannelTakeTheFreeUnit) {
  struct Case {
    const char* body;
    int saved;
    int savedUnified;
  };
  constexpr Case kCases[] = {
      {"mul r0.x, texcoord0.x, texcoord1.y; min r1.x, texcoord0.z, texcoord2.x; mad pcolor0, r0.xxxx, r1.xxxx, "
       "texcoord2",
       1, 1},
      {"mul r0.w, texcoord0.w, texcoord1.y; min r1.w, texcoord0.z, texcoord2.w; mad pcolor0, r0.wwww, r1.wwww, "
       "texcoord2",
       1, 1},
      {"add r2.x, texcoord0.x, -texcoord1.x; mul r0.x, r2.x, texcoord1.y; add r3.x, texcoord0.z, -texcoord2.x; "
       "min r1.x, r3.x, texcoord2.y; mad pcolor0, r0.xxxx, r1.xxxx, texcoord2",
       1, 0},
      {"defliteral l1, 1.0, 0.0, 0.5, 2.0; mul r0.xyz, texcoord0, texcoord1; mad r0.xyz, r0, texcoord2, texcoord0; "
       "min r1.x, texcoord0.y, texcoord2.x; add r2.x, l1.x, -r1.x; mad r3.xyz, r2.xxxx, texcoord1, r0; "
       "mov pcolor0, r3.xyzz",
       1, 1},
  };
  for (DeviceClass deviceClass : kAllPixelClasses) {
    for (const Case& c : kCases) {
      const auto records =
          RecordsWithoutAndWith(deviceClass, AssembleIl(std::string(kHead) + c.body), sc::Option::MoveResultChannels);
      EXPECT_EQ(records[0] - records[1], deviceClass == DeviceClass::Vorn3 ? c.savedUnified : c.saved)
          << c.body << " on class " << ToUnderlying(deviceClass);
    }
  }
}

// A colour result of one channel that closes its record alone is computed in w by the alpha unit, and its readers
// read it there; one that shares its record with an alpha operation keeps its channel.
TEST(VornPixelCompiler, AColorResultAloneInItsRecordEndsInW) {
  struct Case {
    const char* body;
    int inAlpha;  ///< Records whose colour unit writes nothing.
  };
  constexpr Case kCases[] = {
      {"frc r0.x, texcoord0.y; add r0.x, r0.x, c1.x; mul r0.x, r0.x, r0.x; mad pcolor0, texcoord1, r0.xxxx, texcoord0",
       3},
      {"frc r0.x, texcoord0.y; rcp r2.w, texcoord2.x; mul r1, texcoord1, r2.wwww; mad pcolor0, r1, r0.xxxx, texcoord0",
       0},
  };
  for (DeviceClass deviceClass : kAllPixelClasses) {
    for (const Case& c : kCases) {
      MachineRig rig(deviceClass);
      Prepare(rig);
      ASSERT_TRUE(rig.matchesReference(AssembleIl(std::string(kHead) + c.body), kColor)) << c.body;
      EXPECT_EQ(rig.count("> r0.; "), c.inAlpha) << c.body << " on class " << ToUnderlying(deviceClass) << "\n"
                                                 << rig.listing();
    }
  }
}

// Values moved out of w one after another take z, x and y in turn, so that they may share a register.
TEST(VornPixelCompiler, ValuesMovedOutOfWTakeTheColorChannelsInTurn) {
  const il::Program program = AssembleIl(
      std::string(kHead) +
      "mul r0.w, texcoord0.w, texcoord1.y; mul r1.w, texcoord0.z, texcoord2.w; mul r2.w, texcoord1.x, texcoord2.y; "
      "mul r3.w, texcoord0.y, texcoord1.z; mul r4.w, texcoord2.x, texcoord0.x; mul r5.w, texcoord1.w, texcoord2.z; "
      "mad r6, r0.wwww, r1.wwww, r2.wwww; mad r7, r3.wwww, r4.wwww, r5.wwww; add pcolor0, r6, r7");
  for (DeviceClass deviceClass : kAllPixelClasses) {
    MachineRig rig(deviceClass);
    Prepare(rig);
    ASSERT_TRUE(rig.matchesReference(program, kColor)) << "class " << ToUnderlying(deviceClass);
    // The colour unit's destination channel of each record, in record order.
    const std::string listing = rig.listing();
    std::string channels;
    for (size_t at = listing.find("> r"); at != std::string::npos; at = listing.find("> r", at + 1)) {
      const size_t dot = listing.find_first_of(".;", at);
      if (listing[dot] == '.' && listing[dot + 2] == ';') channels += listing[dot + 1];
    }
    EXPECT_TRUE(channels.starts_with("zxy")) << listing;
    // Each program starts the turns afresh, whatever the one before moved.
    const auto code = rig.output.code;
    ASSERT_TRUE(rig.compile(AssembleIl(std::string(kHead) +
                                       "mul r0.w, texcoord0.w, texcoord1.y; mul r1.w, texcoord0.z, texcoord2.w; "
                                       "mad pcolor0, r0.wwww, r1.wwww, texcoord2")));
    ASSERT_TRUE(rig.compile(program));
    EXPECT_EQ(rig.output.code, code);
  }
}

// A dot product that finds its units taken gives the free unit a part of itself once no whole operation takes it:
// a four-term product its first three terms, beside a reciprocal; a three-term product its last term, beside the
// colour unit's chain. What is left reads the part, and here takes a unit that would have stayed free.
TEST(VornPixelCompiler, ADotProductGivesTheFreeUnitAPartOfItself) {
  struct Case {
    const char* body;
    const char* whole;  ///< In the listing without the split, and not with it.
    const char* left;   ///< In the listing with the split.
    int saved;
  };
  constexpr Case kCases[] = {
      {"rcp r0.w, texcoord0.x; rsq r0.w, r0.w; dp4 r1.x, texcoord0, texcoord2; mul pcolor0, r0.w, r1.x", "DP4", "DP3",
       1},
      {"mul r0.xyz, texcoord0, texcoord1; mad r0.xyz, r0, texcoord2, c1; mad r0.xyz, r0, texcoord1, texcoord2; "
       "mad r0.xyz, r0, texcoord0, c1; dp3 r1.x, texcoord0, texcoord2; mad pcolor0, r0.xyzz, r1.x, texcoord1",
       "DP3", "D2A", 0},
  };
  for (DeviceClass deviceClass : kAllPixelClasses) {
    for (const Case& c : kCases) {
      const auto records = RecordsWithoutAndWith(deviceClass, AssembleIl(std::string(kHead) + c.body),
                                                 sc::Option::SplitDotProducts, [&](const MachineRig& rig, bool split) {
                                                   EXPECT_EQ(rig.count(c.whole), split ? 0 : 1) << rig.listing();
                                                   if (split) {
                                                     EXPECT_EQ(rig.count(c.left), 1) << rig.listing();
                                                   }
                                                 });
      EXPECT_EQ(records[0] - records[1], c.saved) << c.body << " on class " << ToUnderlying(deviceClass);
    }
  }
}

/// The marks of each record, in order: w the wait flag that the next record's early reads ask of it; on the unified
/// class also m the wait mark, for a texture record p and l for the first and the last of its phase, and h the cache
/// hint of a texture or flow record.
std::string MarksOfRecords(const MachineRig& rig, DeviceClass deviceClass) {
  namespace un = vorn::pixel::unified;
  const auto section = vorn::PixelProgramSection::Read(std::as_bytes(std::span(rig.output.code)));
  if (!section) return "no program";
  std::string text;
  for (size_t i = 0; i < section->head.instructionCount; ++i) {
    const vorn::PixelInstruction record = section->instruction(i);
    const uint32_t head = record.words[0];
    std::string marks;
    if (deviceClass != DeviceClass::Vorn3) {
      if (record.kind == vorn::PixelInstructionKind::Alu && vorn::pixel::instruction::Wait::get(record.words[2]))
        marks += 'w';
    } else {
      if (un::head::WaitFlag::get(head)) marks += 'w';
      if (un::head::WaitMark::get(head)) marks += 'm';
      if (record.kind == vorn::PixelInstructionKind::Flow && un::flow0::CacheHint::get(head)) marks += 'h';
      if (record.kind == vorn::PixelInstructionKind::Texture) {
        if (un::head::PhaseMark::get(head)) marks += 'p';
        if (un::texture0::LastOfPhase::get(head)) marks += 'l';
        if (un::texture0::CacheHint::get(head)) marks += 'h';
      }
    }
    text += (i ? " " : "") + (marks.empty() ? std::string("-") : marks);
  }
  return text;
}

// A record whose result the next one reads through a pre-subtract before the unit would have it there carries the
// wait flag. On the unified class the last texture record of a phase carries the wait mark for the
// ALU records after it, and so does the first record after texture records or derivatives that writes an output; a
// texture read of what its phase fetched starts a phase of its own and waits; the first record of code that runs for
// the whole quad waits, or where that code writes none, the next one, a flow record too. A texture read whose result
// no gradient depends on gets the cache hint, as does an if whose test none depends on.
TEST(VornPixelCompiler, RecordsThatOthersReadEarlyAreMarked) {
  struct Case {
    const char* body;
    const char* marks[3];  ///< On each class; null where the class cannot run it.
  };
  constexpr Case kCases[] = {
      {"min r0, texcoord0, texcoord1; add r1, r0, -texcoord2; mul pcolor0, r1, texcoord0", {"w - -", "w - -", "w - m"}},
      {"min r0, texcoord0, texcoord1; add r1, texcoord1, -texcoord2; mul pcolor0, r1, r0", {"- - -", "- - -", "- - m"}},
      {"sample(0x1) r0, texcoord0; sample(0x2) r1, texcoord1; mul pcolor0, r0, r1",
       {"- - - -", "- - - -", "ph mlh - m"}},
      {"sample(0x1) r0, texcoord0; sample(0x2) r1, r0; add pcolor0, r0, r1", {"- - -", "- - -", "mpl mplh m"}},
      {"mov r0, texcoord1; ifc(gt) texcoord0.x, texcoord2.z; mul r0, r0, c2; add r0, r0, c1; mul r0, r0, texcoord0; "
       "add r0, r0, -c3; mul r0, r0, c1; add r0, r0, c2; mul r0, r0, c3; endif; mov pcolor0, r0",
       {nullptr, nullptr, "- h - - - - - m"}},
      // The loop's round and its end run for the whole quad, since the texture read after it takes its gradient.
      {"def i0, 3, 0, 1, 0; mov r0, texcoord0; loop i0; add r0, r0, c1; endloop; sample(0x1) r1, r0; mov pcolor0, r1",
       {nullptr, nullptr, "- m m mplh m"}},
      // After a derivative, the output waits again.
      {"def i0, 3, 0, 1, 0; mov r0, texcoord0; mov r3, c0; loop i0; ifc(lt) r0.x, c2.x; sample(0x1) r1, r0; "
       "add r3, r3, r1; endif; add r0, r0, c1; endloop; dsx r2, texcoord1; add r2, r2, r3; mov pcolor0, r2",
       {nullptr, nullptr, "- - - h mplh - - m wm - - m"}},
  };
  for (size_t k = 0; k < std::size(kAllPixelClasses); ++k) {
    for (const Case& c : kCases) {
      if (!c.marks[k]) continue;
      MachineRig rig(kAllPixelClasses[k]);
      Prepare(rig);
      rig.context.suppressedOptions = kKeepLoops;
      ShaderCompilerSetOption(rig.request.flags, RequestFlag::FlattenNever, true);
      // The reference takes derivatives as zero: the pixels of a quad get the same inputs.
      const auto perPixel = rig.input;
      rig.input = [perPixel](int number, unsigned lane) { return perPixel(number, lane / 4 * 4); };
      ASSERT_TRUE(rig.matchesReference(AssembleIl(std::string(kHead) + c.body), kColor)) << c.body;
      EXPECT_EQ(MarksOfRecords(rig, kAllPixelClasses[k]), c.marks[k]) << c.body << " on class " << k + 1 << "\n"
                                                                      << rig.listing();
    }
  }
}

// A MIX of a value and constants that the word names takes no record where each unit's argument can name what it
// reads: on the base and extended classes an RGB triple of one value or one inline value, and for alpha a channel or
// an inline value; the unified class names inline values channel by channel. A MIX that a record cannot read becomes
// moves again. A texture reads no MIX: on the unified class the product that the MIX completes computes the constants
// itself.
TEST(VornPixelCompiler, RecordsReadTheSourcesOfAMix) {
  struct Case {
    const char* body;
    std::array<uint32_t, 3> saved;  ///< ALU records, on each class.
  };
  constexpr Case kCases[] = {
      {"mov r0.xyz, texcoord0; mov r0.w, l1.x; mul pcolor0, r0, texcoord1", {1, 1, 1}},
      {"mov r0.xyz, l1.zzz; mov r0.w, texcoord0.y; mad pcolor0, r0, texcoord1, -texcoord2", {1, 1, 1}},
      {"mov r0.xy, texcoord0; mov r0.zw, l1.xxyy; add pcolor0, r0, texcoord1", {0, 0, 1}},
      {"mul r0.x, texcoord0.x, texcoord1.x; mov r0.y, l1.x; sample(0x1) r1, r0; mov pcolor0, r1", {0, 0, 1}},
  };
  for (const Case& c : kCases) {
    const il::Program program = AssembleIl(std::string(kHead) + "defliteral l1, 1.0, 0.0, 0.5, 2.0; " + c.body);
    for (size_t k = 0; k < std::size(kAllPixelClasses); ++k) {
      uint32_t records[2] = {};
      for (const bool mixed : {false, true}) {
        MachineRig rig(kAllPixelClasses[k]);
        Prepare(rig);
        rig.context.suppressedOptions = {sc::Option::AlgebraicRewrites, sc::Option::MixLowering};
        KeepAlphaWithColor(rig);
        if (mixed) rig.beforeScheduling = MakeMixes;
        ASSERT_TRUE(rig.matchesReference(program, kColor)) << c.body;
        records[mixed] = std::get<vorn::PixelStoredProgram>(rig.output.record).aluInstructions;
      }
      EXPECT_EQ(records[0] - records[1], c.saved[k]) << c.body << " on class " << k + 1;
    }
  }
}

// A sum or a difference that only one operation reads is the unit's pre-subtract of slots 0 and 1 on the way into it,
// and takes no record of its own: s1 - s0, s1 + s0, 1 - s0, 1 - 2·s0 (0.5 - x read by a product that halves its
// result), and x·2 as x + x, read by either unit and through each triple the argument has, the RGB unit reading the
// alpha unit's w of it and the alpha unit an RGB channel; a sum that is added to a literal takes the literal in
// where that makes a pre-subtract. Where the operands read different channels, or the operation needs a third slot
// besides the two, the sum keeps its record.
TEST(VornPixelCompiler, SumsThatOneOperationReadsArePreSubtracts) {
  struct Case {
    const char* body;
    const char* form;  ///< In the listing, with them; none where nothing is saved.
  };
  constexpr Case kCases[] = {
      {"add r0, texcoord0, -texcoord1; mul pcolor0, r0, texcoord2", "p=s1-s0"},
      {"add r0, -texcoord0, texcoord1; dp3 pcolor0, r0.zzzz, texcoord2", "p.zzz"},
      {"add r0, texcoord0, c1; dp3 pcolor0, r0, texcoord2", "p=s1+s0"},
      {"add r0, -texcoord0, l1.xxxx; max pcolor0, r0, texcoord1", "p=1-s0"},
      {"add r0, -texcoord0, l1.xxxx; max pcolor0, r0.wwww, texcoord1", "p.www"},
      {"add r0.x, texcoord0.x, texcoord1.x; rcp pcolor0, r0.x", "p.x"},
      {"add r0.w, texcoord0.w, texcoord1.w; rcp pcolor0, r0.w", "p.w"},
      {"add r0, texcoord0, texcoord0; mul pcolor0, r0, texcoord1", "p=s1+s0"},
      {"add r0, -texcoord0, l2; mul pcolor0, r0, texcoord1", "p=1-2s0"},
      {"add r0, texcoord0, -l2; dp4 pcolor0, r0, texcoord1", "p=1-2s0"},
      {"add r0:x2, -texcoord0, l2; max pcolor0, r0, texcoord1", "p=1-2s0"},
      {"add r0, -texcoord0, l2; max pcolor0, r0, texcoord1", nullptr},
      // (a + b) + c is (a + c) + b where only a + c can be one, and stays where only a + b can.
      {"add r0, -texcoord0, texcoord1.yzxw; add r1, r0, l1; max pcolor0, r1, texcoord2", "p=1-s0"},
      {"add r0, texcoord0, -texcoord1; add r1, r0, c1:abs; max pcolor0, r1, texcoord2", "p=s1-s0"},
      {"add r0, texcoord0, -texcoord1.yzxw; mul pcolor0, r0, texcoord2", nullptr},
      {"add r0, texcoord0, -texcoord1; mad pcolor0, r0, texcoord2, c1", nullptr},
      {"add r0, texcoord0, -texcoord1; mul r1, r0, texcoord2; add pcolor0, r1, r0", nullptr},
  };
  for (const Case& c : kCases) {
    const il::Program program = AssembleIl(
        std::string(kHead) + "defliteral l1, 1.0, 1.0, 1.0, 1.0; defliteral l2, 0.5, 0.5, 0.5, 0.5; " + c.body);
    for (DeviceClass deviceClass : kAllPixelClasses) {
      uint32_t records[2] = {};
      for (const bool combined : {false, true}) {
        MachineRig rig(deviceClass);
        Prepare(rig);
        if (!combined) rig.context.suppressedOptions = {sc::Option::PresubtractRewrites};
        KeepAlphaWithColor(rig);
        ASSERT_TRUE(rig.matchesReference(program, kColor)) << c.body << " on class " << ToUnderlying(deviceClass);
        records[combined] = std::get<vorn::PixelStoredProgram>(rig.output.record).aluInstructions;
        if (combined && c.form && deviceClass != DeviceClass::Vorn3) {
          EXPECT_GT(rig.count(c.form), 0) << c.body << "\n" << rig.listing();
        }
      }
      EXPECT_EQ(records[0] - records[1], c.form ? 1u : 0u) << c.body << " on class " << ToUnderlying(deviceClass);
    }
  }
}

// The unit runs nodes of texture instructions followed by ALU instructions: a texture instruction that follows ALU
// instructions starts a phase, and so does one that reads what another of its phase wrote.
// With the fusion asked for, a product that is only added to something takes no record of its own; one that is read
// otherwise keeps it. Each program ends with its export's record.
TEST(VornPixelCompiler, ProductsThatAreAddedBecomeMultiplyAdds) {
  struct FusionCase {
    const char* body;
    uint32_t records;
  };
  constexpr FusionCase kCases[] = {
      {"mul r0, texcoord0, texcoord1.yzxw; add pcolor0, -r0.zxyw, c1", 2},
      {"mul r0, texcoord0, texcoord1; add r1, r0, c1; add r2, c2, r0.wzyx; mul pcolor0, r1, r2", 4},
      {"mul r0, texcoord0, texcoord1; add r1, r0, c1; mul pcolor0, r1, r0", 3},
      {"mul r0, texcoord0, texcoord1; add pcolor0, r0:abs, c1", 3},
      // Each sum continues the other's channels; the second fused rebuilds the first's reader with one more source.
      {"mul r0, texcoord0, texcoord1; mul r2, texcoord2, texcoord0; add r1.w, r2, c2; add r1.xyz, r0, c1; "
       "mov pcolor0, r1",
       2},
  };
  for (DeviceClass deviceClass : kAllPixelClasses) {
    MachineRig rig(deviceClass);
    Prepare(rig);
    rig.context.forcedOptions = {sc::Option::FuseMultiplyAdds};
    KeepAlphaWithColor(rig);
    for (const FusionCase& c : kCases) {
      ASSERT_TRUE(rig.matchesReference(AssembleIl(std::string(kHead) + c.body), kColor)) << c.body;
      EXPECT_EQ(std::get<vorn::PixelStoredProgram>(rig.output.record).aluInstructions, c.records) << c.body << "\n"
                                                                                                  << rig.listing();
    }
  }
}

// A product of a set, or of a select of 1 and 0, with a value is a select of that value and 0: the set's own record
// goes, unless something else reads the set, and the difference that the select tests is a pre-subtract where its
// operands read alike. Each program ends with its export's record.
TEST(VornPixelCompiler, ProductsOfSetsBecomeSelects) {
  struct FoldCase {
    const char* body;
    uint32_t records;
    uint32_t unifiedRecords = 0;  ///< Where the unified class reads the difference through a triple the others lack.
  };
  constexpr FoldCase kCases[] = {
      {"set(ge) r0, texcoord0, texcoord1; mul pcolor0, r0.yzxw, -texcoord2", 3, 2},
      {"set(lt) r0, texcoord0, c1; mul pcolor0, texcoord1, r0", 2},
      {"set(eq) r0, texcoord0.x, texcoord0.y; mul pcolor0, r0, texcoord1", 3},
      {"set(ne) r0, texcoord0, c0; mul pcolor0, texcoord1.zxyw, r0", 2},
      {"def c6, 1, 0, 0.5, 0; add r1, texcoord0, -c1; cmp r0, r1, c6.yyyy, c6.xxxx; mul pcolor0, texcoord1, r0", 2},
      {"set(ge) r0, texcoord0, texcoord1; mul r1, r0, texcoord2; add pcolor0, r1, r0", 3},
      // The product continues what the move left in w.
      {"set(ge) r0, texcoord0, texcoord1; mov r1, c1; mul r1.xyz, r0, texcoord2; mov pcolor0, r1", 2},
  };
  for (DeviceClass deviceClass : kAllPixelClasses) {
    MachineRig rig(deviceClass);
    Prepare(rig);
    KeepAlphaWithColor(rig);
    for (const FoldCase& c : kCases) {
      ASSERT_TRUE(rig.matchesReference(AssembleIl(std::string(kHead) + c.body), kColor)) << c.body;
      const uint32_t records = deviceClass == DeviceClass::Vorn3 && c.unifiedRecords ? c.unifiedRecords : c.records;
      EXPECT_EQ(std::get<vorn::PixelStoredProgram>(rig.output.record).aluInstructions, records) << c.body << "\n"
                                                                                                << rig.listing();
    }
  }
}

// Two partial moves into one register, one of them of a single channel, are one select under a constant that holds
// 1.0 in that channel: an interpolated input may be the other part, and either part may be the single one. Where no
// triple reads a part through the select's swizzle, the moves stay. Each program ends with its export's record.
TEST(VornPixelCompiler, PartialMovesOfOneChannelBecomeOneSelect) {
  struct Case {
    const char* body;
    uint32_t records;
    uint32_t apart;  ///< With the merge off.
    bool merged;
  };
  constexpr Case kCases[] = {
      {"mov r0, texcoord0; mov r0.y, texcoord1; mov pcolor0, r0", 2, 3, true},
      {"mov r0.xyw, texcoord0; mov r0.z, texcoord1.x; mul pcolor0, r0, texcoord2", 3, 4, true},
      {"mov r0.x, texcoord0.y; mov r0.yzw, texcoord1; mov pcolor0, r0", 2, 2, true},
      {"mov r0.xzw, texcoord0.xxyw; mov r0.y, texcoord1.z; mov pcolor0, r0", 3, 3, false},
  };
  for (DeviceClass deviceClass : kPixelClasses) {
    for (const Case& c : kCases) {
      for (const bool merge : {true, false}) {
        MachineRig rig(deviceClass);
        Prepare(rig);
        if (!merge) rig.context.suppressedOptions.set(sc::Option::AlgebraicRewrites, true);
        ASSERT_TRUE(rig.matchesReference(AssembleIl(std::string(kHead) + c.body), kColor)) << c.body;
        const std::string listing = rig.listing();
        EXPECT_EQ(std::get<vorn::PixelStoredProgram>(rig.output.record).aluInstructions, merge ? c.records : c.apart)
            << c.body << " on class " << ToUnderlying(deviceClass) << "\n"
            << listing;
        EXPECT_EQ(rig.count("CMP") > 0, merge && c.merged) << c.body << "\n" << listing;
      }
    }
  }
}

// A colour of one power of two from 1/8 to 8 is exported as the 1 that the word names, scaled by the result shift,
// and takes no constant register; any other literal is exported as it is.
TEST(VornPixelCompiler, ExportedPowersOfTwoAreScaledOnes) {
  struct Case {
    const char* literal;
    const char* shift;  ///< In the listing; none for a literal exported as it is.
  };
  constexpr Case kCases[] = {
      {"4.0, 4.0, 4.0, 4.0", " x4"},
      {"0.125, 0.125, 0.125, 0.125", " /8"},
      {"-2.0, -2.0, -2.0, -2.0", nullptr},
      {"3.0, 3.0, 3.0, 3.0", nullptr},
      {"2.0, 4.0, 2.0, 3.0", nullptr},
      // The alpha unit exports w with a shift of its own.
      {"2.0, 2.0, 2.0, 4.0", " x4"},
  };
  for (DeviceClass deviceClass : kAllPixelClasses) {
    for (const Case& c : kCases) {
      MachineRig rig(deviceClass);
      Prepare(rig);
      const std::string body = std::string(kHead) + "defliteral l0, " + c.literal + "; mov pcolor0, l0";
      ASSERT_TRUE(rig.matchesReference(AssembleIl(body), kColor)) << body;
      const std::string listing = rig.listing();
      if (c.shift) {
        EXPECT_EQ(rig.count(c.shift), 1) << body << "\n" << listing;
        EXPECT_EQ(std::get<vorn::PixelStoredProgram>(rig.output.record).constants, 0u) << body << "\n" << listing;
      } else {
        EXPECT_EQ(rig.count(" x") + rig.count(" /"), 0) << body << "\n" << listing;
      }
    }
  }
}

// A move that only scales a value leaves its scale to the value's operation when every other reader of the value can
// take the scale back in its own: a move, a product, a square, a sum of the value with itself (itself such a move).
// A reader that adds the value to something else, or a square whose scale would leave the range, keeps the move.
// A move with a swizzle or modifiers goes too where its own readers can read the value through them, but not into a
// texture instruction, nor where the swizzles together make a triple that only the unified class reads.
TEST(VornPixelCompiler, ScalingMovesGoIntoTheOperationTheyRead) {
  struct Case {
    const char* body;
    int saved;              ///< ALU records.
    int unifiedSaved = -1;  ///< Where the unified class, which reads any swizzle, saves another number.
  };
  constexpr Case kCases[] = {
      {"mul r0, texcoord0, texcoord1; mul r1, r0, l4; mul r2, r0, texcoord2; mov pcolor0, r1; mov pcolor1, r2", 1},
      {"dp3 r0, texcoord0, texcoord1; mul r1, r0, l4; add r2, r0, r0; mov pcolor0, r1; mov pcolor1, r2", 2},
      {"add r0, texcoord0, texcoord1; mul r1, r0, l2; mul r2, r0, r0; mov pcolor0, r1; mov pcolor1, r2", 1},
      {"add r0, texcoord0, texcoord1; mul r1, r0, l4; mul r2, r0, r0; mov pcolor0, r1; mov pcolor1, r2", 0},
      {"mul r0, texcoord0, texcoord1; mul r1, r0, l4; mul r2, r0, texcoord2; add pcolor0, r1, r2; mov pcolor1, r0", 0},
      {"mul r0, texcoord0, texcoord1; mul r1, r0, l4; add r2, r0, texcoord2; mov pcolor0, r1; mov pcolor1, r2", 0},
      {"mul r0, texcoord0, texcoord1; mul r1, r0.yzxw, l4; mul r2, r0, texcoord2; mov pcolor0, r1; mov pcolor1, r2", 1},
      {"dp3 r0, texcoord0, texcoord1; mul r1, -r0, l4; add r2, r0, r0; mov pcolor0, r1; mov pcolor1, r2", 2},
      {"add r0, texcoord0, -texcoord1; mul r1, r0:abs, l2; mul r2, r0, r0; mul pcolor0, r1, texcoord2; mov pcolor1, r2",
       1},
      {"mul r0, texcoord0, texcoord1; mul r1, r0.yzxw, l4; mul r2, r0, texcoord2; mul pcolor0, r1.wzyx, texcoord0; "
       "mov pcolor1, r2",
       0, 1},
      {"mul r0, texcoord0, texcoord1; mul r1, r0.yzxw, l4; mul r2, r0, texcoord2; sample(0x1) r3, r1; "
       "mul pcolor0, r3, r1; mov pcolor1, r2",
       0},
  };
  constexpr il::Register kColors[] = {{il::RegisterType::PColor, 0}, {il::RegisterType::PColor, 1}};
  for (DeviceClass deviceClass : kAllPixelClasses) {
    for (const Case& c : kCases) {
      const il::Program program = AssembleIl(
          std::string(kHead) + "defliteral l2, 2.0, 2.0, 2.0, 2.0; defliteral l4, 4.0, 4.0, 4.0, 4.0; " + c.body);
      uint32_t records[2] = {};
      for (const bool forward : {false, true}) {
        MachineRig rig(deviceClass);
        Prepare(rig);
        // Pre-subtracts would take such moves as well, and results moved to the other unit pair some of the records.
        rig.context.suppressedOptions = {sc::Option::PresubtractRewrites, sc::Option::MoveResultChannels};
        KeepAlphaWithColor(rig);
        if (!forward) rig.context.suppressedOptions.set(sc::Option::ForwardMoves, true);
        ASSERT_TRUE(rig.matchesReference(program, kColors)) << c.body;
        records[forward] = std::get<vorn::PixelStoredProgram>(rig.output.record).aluInstructions;
      }
      const int saved = deviceClass == DeviceClass::Vorn3 && c.unifiedSaved >= 0 ? c.unifiedSaved : c.saved;
      EXPECT_EQ(records[0] - records[1], static_cast<uint32_t>(saved))
          << c.body << " on class " << ToUnderlying(deviceClass);
    }
  }
}

TEST(VornPixelCompiler, TexturePhasesAreCounted) {
  struct PhaseCase {
    const char* body;
    uint32_t phases;
  };
  constexpr PhaseCase kCases[] = {
      {"sample(0x1) r0, texcoord0; sample(0x2) r1, texcoord1; add pcolor0, r0, r1", 1},
      {"sample(0x1) r0, texcoord0; add r1, r0, c1; sample(0x2) r2, r1; add pcolor0, r2, texcoord1", 2},
      {"sample(0x1) r0, texcoord0; sample(0x2) r1, r0; mul pcolor0, r1, texcoord1", 2},
  };
  MachineRig rig(DeviceClass::Vorn1);
  Prepare(rig);
  for (const PhaseCase& c : kCases) {
    ASSERT_TRUE(rig.matchesReference(AssembleIl(std::string(kHead) + c.body), kColor)) << c.body;
    EXPECT_EQ(std::get<vorn::PixelStoredProgram>(rig.output.record).phases, c.phases) << c.body << "\n"
                                                                                      << rig.listing();
  }
  // The unit has four nodes. ALU instructions in front of the first texture instruction take a node of their own, so
  // four dependent phases fit only when the program starts with a texture instruction; what does not fit is refused
  // by the compile, never by the layer.
  struct ChainCase {
    bool leadingAlu;
    int phases;
    bool fits;
  };
  constexpr ChainCase kChains[] = {{false, 4, true}, {true, 3, true}, {true, 4, false}, {false, 5, false}};
  for (const ChainCase& c : kChains) {
    std::string chain = c.leadingAlu ? "add r0, texcoord0, c1;" : "mov r0, texcoord0;";
    for (int n = 0; n < c.phases; ++n) chain += " sample(0x1) r0, r0; add r0, r0, c1;";
    const il::Program program = AssembleIl(std::string(kHead) + chain + " mov pcolor0, r0");
    if (c.fits) {
      EXPECT_TRUE(rig.matchesReference(program, kColor)) << chain;
      continue;
    }
    const testing::AssertionResult refused = rig.compile(program);
    EXPECT_FALSE(refused) << chain;
    EXPECT_NE(std::string(refused.message()).find("error 11 "), std::string::npos) << refused.message();
  }
}

// What the records cannot express fails the compile and leaves the compiler as it was: constants beyond those that the
// layer loads (32 below the unified class, though the extended class's addresses reach 64), literals placed there too,
// programs longer than the unit's 96 records, and any flow that is left.
TEST(VornPixelCompiler, WhatTheRecordsCannotHoldFailsTheCompile) {
  struct RefusalCase {
    DeviceClass deviceClass;
    std::string body;
    int error;
    int firstFreeConstant = 16;
  };
  std::string longProgram = "mov r0, texcoord0;", longerProgram = longProgram;
  for (int n = 0; n < 100; ++n) longProgram += " mad r0, r0, texcoord1, c" + std::to_string(n % 8) + ";";
  for (int n = 0; n < 520; ++n) longerProgram += " mad r0, r0, texcoord1, c" + std::to_string(n % 8) + ";";
  const RefusalCase kCases[] = {
      {DeviceClass::Vorn1, "add pcolor0, texcoord0, c32", 8},
      {DeviceClass::Vorn2, "add pcolor0, texcoord0, c64", 8},
      {DeviceClass::Vorn2, "add pcolor0, texcoord0, c32", 8},
      {DeviceClass::Vorn2,
       "defliteral l1, 3.0, 5.0, 7.0, 9.0; defliteral l2, 2.0, 4.0, 6.0, 8.0; add r0, texcoord0, l1; "
       "mad pcolor0, r0, l2, texcoord1",
       8, 31},
      {DeviceClass::Vorn1, longProgram + " mov pcolor0, r0", 4},
      {DeviceClass::Vorn3, longerProgram + " mov pcolor0, r0", 4},
      {DeviceClass::Vorn3, "add pcolor0, texcoord0, c256", 8},
      {DeviceClass::Vorn1, "def i0, 3, 0, 1, 0; mov r0, texcoord0; loop i0; add r0, r0, c1; endloop; mov pcolor0, r0",
       14},
      {DeviceClass::Vorn1,
       "mov r0, texcoord0; whileloop; add r0, r0, c1; breakc(ge) r0.x, texcoord1.x; endloop; mov pcolor0, r0", 14},
      {DeviceClass::Vorn2,
       "mov r0, texcoord0; whileloop; add r0, r0, c1; breakc(ge) r0.x, texcoord1.x; continuec(lt) r0.y, c1.y; "
       "add r0, r0, c2; endloop; mov pcolor0, r0",
       14},
  };
  for (const RefusalCase& c : kCases) {
    MachineRig rig(c.deviceClass);
    Prepare(rig);
    rig.request.freeFloatConstants.reset();
    for (int slot = c.firstFreeConstant; slot < 64; ++slot) rig.request.freeFloatConstants.set(slot);
    rig.context.suppressedOptions = kKeepLoops;
    const testing::AssertionResult refused = rig.compile(AssembleIl(std::string(kHead) + c.body));
    EXPECT_FALSE(refused) << c.body;
    EXPECT_NE(std::string(refused.message()).find("error " + std::to_string(c.error) + " "), std::string::npos)
        << c.body << "\n"
        << refused.message();
    // The next compile works.
    EXPECT_TRUE(rig.matchesReference(AssembleIl(std::string(kHead) + "add pcolor0, texcoord0, c31"), kColor));
  }
}

/// Two interleaved chains of sums over eight constants, each step's product left to the next step to overwrite. Left
/// as they are written and scheduled, the chains keep more values live at once the longer they are; regrouped, the
/// steps over one constant share their sums and fit at every length.
std::string InterleavedSums(int steps) {
  std::string body = std::string(kHead) + "mul r0, texcoord1, c1; mov r1, texcoord0; mov r2, r0; mov r3, r1;";
  for (int i = 0; i < steps; ++i) {
    const std::string a = "r" + std::to_string(i % 4), b = "r" + std::to_string((i + 1) % 4),
                      k = "c" + std::to_string(i % 8);
    body += " add " + a + ", " + b + ", " + k + "; add " + a + ", " + a + ", texcoord0; mul " + b + ", " + a + ", " +
            k + ";";
  }
  return body + " add pcolor0, r0, r1";
}

// Where the allocator of a unit that cannot spill finds more values live at once in a channel than the unit has
// registers, it leaves its graph unbuilt and the compile runs out of registers; the whole graph of the same program
// could not have been coloured either. The chains run out on some classes at some lengths and fit at others, with the
// registers that the scheduler places itself and without.
TEST(VornPixelCompiler, AnAllocationGivenUpEarlyCouldNotHaveSucceeded) {
  int givenUp = 0, colored = 0;
  for (DeviceClass deviceClass : kAllPixelClasses) {
    for (int steps : {40, 100, 150, 250, 400, 600, 1200}) {
      for (bool minimise : {false, true}) {
        MachineRig rig(deviceClass);
        Prepare(rig);
        if (minimise) rig.context.forcedOptions = {sc::Option::MinimiseRegisters};
        rig.context.suppressedOptions = {sc::Option::Reassociate};
        rig.beforeAllocation = [&](sc::FlowGraph& graph) {
          const sc::RegisterAllocator early(graph, {}, true);
          sc::RegisterAllocator whole(graph);
          whole.coalesceCopies(false);
          const bool colors = whole.colorRanges();
          EXPECT_FALSE(early.isUncolorable() && colors) << steps << " steps on class " << ToUnderlying(deviceClass);
          givenUp += early.isUncolorable();
          colored += colors;
        };
        const testing::AssertionResult compiled = rig.compile(AssembleIl(InterleavedSums(steps)));
        if (!compiled) {
          const std::string message = compiled.message();
          EXPECT_TRUE(message.starts_with("error 3 ") || message.starts_with("error 4 ")) << message;
        }
      }
    }
  }
  EXPECT_GT(givenUp, 0);
  EXPECT_GT(colored, 0);
}

// The compiler counts each of its own rewrites in the graph where it takes place, and each pre-subtract that it forms
// and has to put back: a fold, a forwarded move or a combined pre-subtract counts once, one that does not apply not at
// all. Only the unified class marks texture instructions to keep their texels cached, and not those whose results
// make the coordinates of a sample at an implicit level.
TEST(VornPixelCompiler, EachOwnRewriteIsCountedWhereItApplies) {
  struct Counts {
    int foldedSelects = 0;
    int forwardedMoves = 0;
    int combinedPreSubtracts = 0;
    int refusedPreSubtracts = 0;
    int textureSourceMoves = 0;
    int cachedOnUnified = 0;
  };
  struct Case {
    const char* body;
    Counts counts;
  };
  constexpr Case kCases[] = {
      {"mad pcolor0, texcoord0, c1, texcoord1", {}},
      // The select tests the difference that the set compared, which its reader computes on the way in.
      {"set(lt) r0, texcoord0, c1; mul pcolor0, texcoord1, r0", {.foldedSelects = 1, .combinedPreSubtracts = 1}},
      {"def c6, 1, 0, 0.5, 0; add r1, texcoord0, -c1; cmp r0, r1, c6.yyyy, c6.xxxx; mul pcolor0, texcoord1, r0",
       {.foldedSelects = 1, .combinedPreSubtracts = 1}},
      // The set has another reader.
      {"set(ge) r0, texcoord0, texcoord1; mul r1, r0, texcoord2; add pcolor0, r1, r0", {.combinedPreSubtracts = 1}},
      // Both the product by 4 and the sum of the value with itself are scaled moves.
      {"dp3 r0, texcoord0, texcoord1; mul r1, r0, l4; add r2, r0, r0; mov pcolor0, r1; mov pcolor1, r2",
       {.forwardedMoves = 2}},
      {"mul r0, texcoord0, texcoord1; mul r1, r0.yzxw, l4; mul r2, r0, texcoord2; mov pcolor0, r1; mov pcolor1, r2",
       {.forwardedMoves = 1}},
      {"add r0, texcoord0, -texcoord1; mul pcolor0, r0, texcoord2", {.combinedPreSubtracts = 1}},
      // The operands' swizzles differ; a multiply-add reads three values; 0.5 - x halves only a product.
      {"add r0, texcoord0, -texcoord1.yzxw; mul pcolor0, r0, texcoord2", {.refusedPreSubtracts = 1}},
      {"add r0, texcoord0, -texcoord1; mad pcolor0, r0, texcoord2, c1", {.refusedPreSubtracts = 1}},
      {"add r0, -texcoord0, l2; max pcolor0, r0, texcoord1", {.refusedPreSubtracts = 1}},
      // (-a + b.yzx) + 1 is refused as it stands and taken as (-a + 1) + b.yzx.
      {"add r0, -texcoord0, texcoord1.yzxw; add r1, r0, l1; max pcolor0, r1, texcoord2",
       {.combinedPreSubtracts = 1, .refusedPreSubtracts = 1}},
      {"sample(0x1) r0, texcoord0; mul pcolor0, r0, texcoord1", {.cachedOnUnified = 1}},
      {"sample(0x1) r0, -texcoord0; mov pcolor0, r0", {.textureSourceMoves = 1, .cachedOnUnified = 1}},
      // The first sample gives the second its coordinates.
      {"sample(0x1) r0, texcoord0; sample(0x2) r1, r0; mul pcolor0, r0, r1", {.cachedOnUnified = 1}},
      {"kill texcoord1; mov pcolor0, texcoord0", {.cachedOnUnified = 1}},
      {"kill texcoord1.yxzw; mov pcolor0, texcoord0", {.textureSourceMoves = 1, .cachedOnUnified = 1}},
      // A kill of some channels reads 1.0 in the others, and reads the difference through the copy's pre-subtract.
      {"add r0, texcoord1, -c1; kill r0.xy; mov pcolor0, texcoord0",
       {.combinedPreSubtracts = 1, .textureSourceMoves = 2, .cachedOnUnified = 1}},
  };
  constexpr il::Register kColors[] = {{il::RegisterType::PColor, 0}, {il::RegisterType::PColor, 1}};
  for (DeviceClass deviceClass : kAllPixelClasses) {
    for (const Case& c : kCases) {
      MachineRig rig(deviceClass);
      Prepare(rig);
      // Split in two, an operation is rewritten once for each half.
      KeepAlphaWithColor(rig);
      sc::RewriteCounts counts;
      rig.afterEmission = [&](sc::FlowGraph& graph) { counts = graph.rewriteCounts; };
      const il::Program program = AssembleIl(std::string(kHead) +
                                             "defliteral l1, 1.0, 1.0, 1.0, 1.0; defliteral l2, 0.5, 0.5, 0.5, 0.5; "
                                             "defliteral l4, 4.0, 4.0, 4.0, 4.0; " +
                                             c.body);
      const bool twoColors = std::string_view(c.body).find("pcolor1") != std::string_view::npos;
      ASSERT_TRUE(rig.matchesReference(program, std::span(kColors, twoColors ? 2 : 1))) << c.body;
      const Counts& want = c.counts;
      const auto where = [&] {
        return std::string(c.body) + " on class " + std::to_string(ToUnderlying(deviceClass)) + "\n" + rig.listing();
      };
      EXPECT_EQ(counts.foldedSelects, want.foldedSelects) << where();
      EXPECT_EQ(counts.forwardedMoves, want.forwardedMoves) << where();
      EXPECT_EQ(counts.combinedPreSubtracts, want.combinedPreSubtracts) << where();
      EXPECT_EQ(counts.refusedPreSubtracts, want.refusedPreSubtracts) << where();
      EXPECT_EQ(counts.textureSourceMoves, want.textureSourceMoves) << where();
      EXPECT_EQ(counts.cachedFetches, deviceClass == DeviceClass::Vorn3 ? want.cachedOnUnified : 0) << where();
    }
  }
}

// Equal input gives equal bytes, also when the compiler serves the other class in between.
TEST(VornPixelCompiler, EqualProgramsGiveEqualBytes) {
  const il::Program program = AssembleIl(std::string(kHead) +
                                         "sample(0x1) r0, texcoord0; mad r1, r0, c1, texcoord1.zxyw; "
                                         "rcp r1.w, r0.y; dp3 r2.x, r1, c2; add pcolor0, r1, r2.x");
  MachineRig one(DeviceClass::Vorn1), two(DeviceClass::Vorn2), three(DeviceClass::Vorn3);
  Prepare(one);
  Prepare(two);
  Prepare(three);
  ASSERT_TRUE(one.compile(program));
  const std::vector<uint32_t> first = one.output.code;
  ASSERT_TRUE(two.compile(program));
  ASSERT_TRUE(three.compile(program));
  const std::vector<uint32_t> third = three.output.code;
  ASSERT_TRUE(one.compile(program));
  EXPECT_EQ(one.output.code, first);
  const std::vector<uint32_t> second = two.output.code;
  ASSERT_TRUE(two.compile(program));
  EXPECT_EQ(two.output.code, second);
  ASSERT_TRUE(three.compile(program));
  EXPECT_EQ(three.output.code, third);
}

}  // namespace
}  // namespace vek::test
