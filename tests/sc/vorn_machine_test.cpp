#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <string_view>

#include "sc/machine_rig.h"
#include "support/il_cases.h"
#include "support/il_generator.h"
#include "support/il_text.h"
#include "support/seed_range.h"

namespace vek::test {
namespace {

using sc::Option;

constexpr DeviceClass kVornClasses[] = {DeviceClass::Vorn1, DeviceClass::Vorn2, DeviceClass::Vorn3};

/// Whether a compile was refused for what the unit lacks: the program keeps flow that the unit cannot run (a branch
/// that depends on the vertex, a loop without a count), computes with integers, or rounds towards zero, which the unit
/// has no instruction for.
bool RefusedForWhatTheUnitLacks(const std::string& message, const il::Program& program, bool flowLeft) {
  const auto lacked = [](const il::Instruction& instruction) {
    const il::OpcodeInfo& info = il::Info(instruction.opcode);
    return info.sourceType != il::DataType::Float || info.resultType != il::DataType::Float ||
           instruction.opcode == il::Opcode::Trunc || instruction.opcode == il::Opcode::RoundZero ||
           instruction.opcode == il::Opcode::Mod;
  };
  return message.starts_with("error 14 ") && (flowLeft || std::ranges::any_of(program.instructions, lacked));
}

// Every case that the unit can run gives the hand-computed value on each class; the others are refused as
// operations that it lacks, never run wrong.
TEST(VornVertexMachine, HandComputedCasesHoldOrAreRefused) {
  for (DeviceClass deviceClass : kVornClasses) {
    MachineRig rig(deviceClass);
    rig.constants.assign(kIlCaseConstants.begin(), kIlCaseConstants.end());
    int ran = 0;
    for (const IlCase& c : IlCases()) {
      bool flowLeft = false;
      rig.afterScheduling = [&](sc::FlowGraph& graph) { flowLeft = HasFlow(graph); };
      const il::Program program = IlCaseProgram(c, il::Stage::Vertex);
      const testing::AssertionResult compiled = rig.compile(program);
      if (!compiled) {
        EXPECT_TRUE(RefusedForWhatTheUnitLacks(compiled.message(), program, flowLeft)) << c << compiled.message();
        continue;
      }
      ++ran;
      ASSERT_TRUE(rig.run()) << c;
      const Vec4 result = rig.result(IlCaseOutput(il::Stage::Vertex));
      EXPECT_TRUE(NearlyEqual(result, c.expected)) << c << "\n"
                                                   << testing::PrintToString(result) << "\n"
                                                   << rig.listing();
    }
    // Those that are left hold integers, rounding other than down or up, and branches that depend on the vertex.
    EXPECT_GE(ran, 81);
  }
}

// Each form that the encoding gives an operation or an operand, run against the IL reference: the listing shows the
// form, and every lane has the reference's values.
struct FormCase {
  const char* body;
  const char* form;  ///< In the listing.
  /// Class 1 has no sine and cosine, which become series of multiply-adds.
  const char* classOneForm = form;
};
constexpr FormCase kForms[] = {
    {"mov pos0, v1; mov texcoord0, -v0.wzyx", "MAX o0.xyzw, v"},
    {"dp3 r0, v0, c1; mov pos0, r0; mov texcoord0, v1", "DOT4"},
    {"set(gt) r0, v0, c1; set(ge) r1, v0, c1; mov pos0, r0; mov texcoord0, r1", "SETLT"},
    {"lit r0, v0; mov pos0, r0; mov texcoord0, v1", "LIT"},
    {"add r0, v0, c0; add r1, v1, c1; add r2, v0, c2; mad pos0, r0, r1, r2; mov texcoord0, r1", "MULADD2"},
    {"mov pos0, v0; defliteral l0, -1.0, 1.0, 0.0, 0.0; add texcoord0, v1, l0", ".-1100"},
    {"mova a0.x, v1.x; mov pos0, c[a0.x+2]; add texcoord0, c[a0.x-1], v0", "c[a0.x+"},
    {"def i0, 3, 0, 1, 0; mov r0, v0; loop i0; add r0, r0, c[loop+1]; endloop; mov pos0, r0; mov texcoord0, v1",
     "c[aL+1]"},
    {"rcp r0.x, v0.x; rsq r0.y, v0.y; exp r0.z, v0.z; log r0.w, v0.w; mov pos0, r0; mov texcoord0, v1", "RSQ"},
    // A math result that the next instruction reads goes to the second bank, packed with the vector operation.
    {"rcp r1.x, v0.x; add r0, v0, c1; mul r2, r0, r1.x; mov pos0, r2; mov texcoord0, v1", "+ RCP s0.x"},
    {"sin r0.x, v0.x; cos r0.y, v0.y; mov r0.zw, v1; mov pos0, r0; mov texcoord0, v1", "COS", "FRACT"},
};

TEST(VornVertexMachine, EachFormOfTheEncodingGivesTheReferencesValues) {
  constexpr il::Register kOutputs[] = {{il::RegisterType::Pos}, {il::RegisterType::TexCoord, 0}};
  for (DeviceClass deviceClass : kVornClasses) {
    MachineRig rig(deviceClass);
    // The loop stays a loop.
    rig.context.suppressedOptions = kKeepLoops;
    rig.constants = {{1, 0, 2, 0}, {0.5f, 1.5f, 2.5f, 3.5f}, {4, 5, 6, 7}, {-2, 0.25f, 8, -1}, {3, 1, 4, 1}};
    // Input 1's x is an index into c1 to c3. Logarithms and roots read positive values, for the unit takes the
    // magnitude of any other.
    rig.input = [](int number, unsigned lane) {
      const Vec4 value = GeneratedInput(16 * lane + number);
      return number == 1
                 ? Vec4{static_cast<float>(1 + lane % 2), value[1], value[2], value[3]}
                 : Vec4{std::fabs(value[0]) + 0.5f, std::fabs(value[1]) + 0.25f, value[2], std::fabs(value[3]) + 1};
    };
    for (const FormCase& c : kForms) {
      const il::Program program = AssembleIl(
          std::string("vertex; dclinput(0xff) v0; dclinput(0xff) v1; dcloutput(0) pos0; dcloutput(6) texcoord0; ") +
          c.body);
      ASSERT_TRUE(rig.compile(program)) << c.body;
      ASSERT_TRUE(rig.run()) << c.body;
      EXPECT_GT(rig.count(deviceClass == DeviceClass::Vorn1 ? c.classOneForm : c.form), 0) << c.body << "\n"
                                                                                           << rig.listing();
      for (unsigned lane = 0; lane < MachineRig::kLanes; ++lane) {
        IlReference reference;
        for (int n = 0; n < 2; ++n) reference.set({il::RegisterType::Vertex, n}, rig.input(n, lane));
        for (size_t n = 0; n < rig.constants.size(); ++n)
          reference.set({il::RegisterType::ConstFloat, static_cast<int>(n)}, rig.constants[n]);
        reference.run(program);
        for (const il::Register& reg : kOutputs) {
          EXPECT_TRUE(NearlyEqual(rig.result(reg, lane), reference.get(reg)))
              << c.body << " lane " << lane << ": " << testing::PrintToString(rig.result(reg, lane)) << " instead of "
              << testing::PrintToString(reference.get(reg)) << "\n"
              << rig.listing();
        }
      }
    }
  }
}

// A select whose one value nothing reads after it becomes a conditional move in that value's register, which keeps
// the value where the test fails: the lanes take both sides, the value must live up to the move and no other value
// may take its register between them. A value that is read again stays, and the select keeps the multiply-add form.
TEST(VornVertexMachine, SelectsOverAValueThatDiesThereMoveIntoItsRegister) {
  constexpr il::Register kOutputs[] = {{il::RegisterType::Pos}, {il::RegisterType::TexCoord, 0}};
  constexpr struct {
    const char* name;
    const char* body;
    int moves;
  } kCases[] = {
      {"an old value that nothing else reads",
       "add r1, v0, c1; cmp(ge) r0, v1, c2, r1; mul pos0, r0, v0; mov texcoord0, v1", 1},
      {"an old value read again", "add r1, v0, c1; cmp(ge) r0, v1, c2, r1; mul pos0, r0, v0; add texcoord0, r1, v1", 0},
      {"two in a row on one register",
       "add r1, v0, c1; cmp(ge) r2, v1.xxxx, c2, r1; cmp(lt) r3, v1.yyyy, r2, c3; mul r4, v0, c2; add r5, r4, r3; "
       "mov pos0, r5; mov texcoord0, v1",
       2},
      {"one inside a loop",
       "def i0, 3, 0, 1, 0; mov r0, v0; loop i0; add r1, r0, c1; cmp(ge) r2, v1.xxxx, r1, c2; add r0, r0, r2; "
       "endloop; mov pos0, r0; mov texcoord0, v1",
       1},
      // The second select finds the test that the first made, and reads it where a move would keep v1 alive beside it.
      {"a test that another select has made",
       "add r1, v0, c1; add r2, v0, c2; cmp(ge) r3, v1.xxxx, c3, r1; cmp(ge) r4, v1.xxxx, c1, r2; add r5, r3, r4; "
       "mul pos0, r5, r1; mov texcoord0, v1",
       0},
      // The loop's phi takes the result and would share the move's register, which the add writes while the phi's
      // own value, that the move reads, is still there.
      {"the value that a loop takes round",
       "def i0, 3, 0, 1, 0; mov r0, v0; loop i0; add r1, r0, c1; cmp(ge) r0, v1.xxxx, r1, r0; endloop; "
       "mov pos0, r0; mov texcoord0, v1",
       0},
  };
  for (DeviceClass deviceClass : kVornClasses) {
    MachineRig rig(deviceClass);
    rig.context.suppressedOptions = kKeepLoops;
    rig.constants = {{1, 0, 2, 0}, {0.5f, -1.5f, 2.5f, 3.5f}, {4, 5, -6, 7}, {-2, 0.25f, 8, -1}};
    // The tests hold in some lanes and fail in the others.
    rig.input = [](int number, unsigned lane) {
      const Vec4 value = GeneratedInput(16 * lane + number);
      if (number == 0) return value;
      return Vec4{lane % 2 ? 1.0f : -1.0f, lane / 2 % 2 ? 0.5f : -0.5f, lane / 4 % 2 ? 0.0f : -0.25f, value[3]};
    };
    for (const auto& c : kCases) {
      const il::Program program = AssembleIl(
          std::string("vertex; dclinput(0xff) v0; dclinput(0xff) v1; dcloutput(0) pos0; dcloutput(6) texcoord0; ") +
          c.body);
      EXPECT_TRUE(rig.matchesReference(program, kOutputs)) << c.name << ", class " << ToUnderlying(deviceClass);
      EXPECT_EQ(rig.count("CMOV"), c.moves) << c.name << ", class " << ToUnderlying(deviceClass) << "\n"
                                            << rig.listing();
    }
  }
}

// Outputs that the pixel stage reads by their usage share registers: a value written twice takes one channel, and
// outputs of few channels fill one register; the declarations still lead each input to its value.
TEST(VornVertexMachine, OutputsShareRegistersAndReachEachInput) {
  MachineRig rig(DeviceClass::Vorn1);
  rig.input = [](int number, unsigned lane) { return GeneratedInput(16 * lane + number); };
  const il::Program program = AssembleIl(
      "vertex; dclinput(0xff) v0; dclinput(0xff) v1; dcloutput(0) pos0; dcloutput(6) texcoord0; dcloutput(6) "
      "texcoord1; dcloutput(6) texcoord2; dcloutput(6) texcoord3; mov pos0, v0; add r0, v0, v1; "
      "mov texcoord0, r0; mov texcoord1, r0; mov texcoord2.xy, v1.wz; mov texcoord3.x, v0.y");
  ASSERT_TRUE(rig.compile(program));
  ASSERT_TRUE(rig.run());
  std::set<int> registers;
  for (const vorn::vertex::Declaration& declared :
       std::get<vorn::vertex::VertexStoredProgram>(rig.output.record).declarations)
    registers.insert(declared.value);
  EXPECT_EQ(registers.size(), 2u) << "texture coordinates 0 and 1 in one register, 2 and 3 in another\n"
                                  << rig.listing();
  for (unsigned lane = 0; lane < MachineRig::kLanes; ++lane) {
    IlReference reference;
    for (int n = 0; n < 2; ++n) reference.set({il::RegisterType::Vertex, n}, rig.input(n, lane));
    reference.run(program);
    for (const auto& [number, channels] : {std::pair{0, 4}, {1, 4}, {2, 2}, {3, 1}}) {
      const il::Register texcoord{il::RegisterType::TexCoord, number};
      for (int c = 0; c < channels; ++c)
        EXPECT_EQ(rig.result(texcoord, lane)[c], reference.get(texcoord)[c]) << number << "." << c << "\n"
                                                                             << rig.listing();
    }
  }
}

// On class 3 an if that depends on the vertex runs its arms under the predicate, nested ifs too, and every vertex
// gets the value of the arm that it takes; the other classes flatten the same program.
TEST(VornVertexMachine, DynamicIfsRunUnderThePredicateOnClassThree) {
  constexpr il::Register kOutputs[] = {{il::RegisterType::Pos}, {il::RegisterType::TexCoord, 0}};
  const il::Program program = AssembleIl(
      "vertex; dclinput(0xff) v0; dclinput(0xff) v1; dcloutput(0) pos0; dcloutput(6) texcoord0; mov r0, v0; "
      "mov r1, c0; ifc(ge) v0.x, c0.x; add r0, v0, c1; ifc(lt) v1.y, c0.y; mul r1, v1, c2; else; add r1, v1, -c2; "
      "endif; else; mul r0, v0, c2; ifc(eq) v1.z, c0.z; mov r1, c1; endif; endif; mov pos0, r0; mov texcoord0, r1");
  for (DeviceClass deviceClass : kVornClasses) {
    MachineRig rig(deviceClass);
    rig.constants = {{0.5f, 0.25f, 1, 0}, {1, 2, 3, 4}, {-2, 0.5f, 4, 1}};
    // Lanes take every path: x above or below 0.5, y above or below 0.25, z equal to 1 or not.
    rig.input = [](int number, unsigned lane) {
      const Vec4 value = GeneratedInput(16 * lane + number);
      return Vec4{lane % 2 ? 1.0f : 0.0f, lane / 2 % 2 ? 1.0f : 0.0f, lane / 4 % 2 ? 1.0f : 2.0f, value[3]};
    };
    EXPECT_TRUE(rig.matchesReference(program, kOutputs)) << "class " << ToUnderlying(deviceClass);
    EXPECT_EQ(rig.count("(where true)") > 0, deviceClass == DeviceClass::Vorn3) << rig.listing();
    EXPECT_EQ(rig.count("PRED_SET_POP") > 0, deviceClass == DeviceClass::Vorn3) << rig.listing();
  }
}

// Two lights' worth of LIT: the second reads a value whose channels two dot products wrote, which the first had
// already gathered into a register with another value; all three of its sources must still read one register.
TEST(VornVertexMachine, AnOperationThatReadsOneValueInEverySourceFindsItInOneRegister) {
  constexpr il::Register kOutputs[] = {{il::RegisterType::Pos}, {il::RegisterType::TexCoord, 0}};
  const il::Program program = AssembleIl(
      "vertex; dclinput(0xff) v0; dclinput(0xff) v1; dcloutput(0) pos0; dcloutput(6) texcoord0; mov r0, c0; "
      "dp3 r5.x___, v0, v1; dp3 r5._y__, v1, c1; mov r5.___w, c2.xxxx; mov r12, r5; max r12._y__, r12, c0; "
      "lit r6, r12; mad r0.xyz_, r6.zzzz, c1, r0; mov r12, r5; lit r6, r12; mad r0.xyz_, r6.zzzz, c2, r0; "
      "mov pos0, v0; mov texcoord0, r0");
  for (DeviceClass deviceClass : kVornClasses) {
    MachineRig rig(deviceClass);
    rig.constants = {{0, 0, 0, 0}, {0.5f, 0.25f, 0.75f, 1}, {3, 2, 1, 0.5f}};
    rig.input = [](int number, unsigned lane) {
      const Vec4 value = GeneratedInput(16 * lane + number);
      return Vec4{std::fabs(value[0]), std::fabs(value[1]), std::fabs(value[2]), value[3]};
    };
    rig.nearly = true;
    EXPECT_TRUE(rig.matchesReference(program, kOutputs)) << "class " << ToUnderlying(deviceClass);
  }
}

// A math result that the next instruction reads waits in the second bank; a multiply-add of it and two temporaries
// reads it there, and keeps the one-cycle form.
TEST(VornVertexMachine, AMultiplyAddOfAPackedResultAndTwoTemporariesReadsTheSecondBank) {
  constexpr il::Register kOutputs[] = {{il::RegisterType::Pos}, {il::RegisterType::TexCoord, 0}};
  const il::Program program = AssembleIl(
      "vertex; dclinput(0xff) v0; dclinput(0xff) v1; dcloutput(0) pos0; dcloutput(6) texcoord0; mul r3, v0, c1; "
      "add r4, v1, c2; rsq r1.x___, v0.xxxx:abs; mad r2, r1.xxxx, r3, r4; mov pos0, v0; mov texcoord0, r2");
  for (DeviceClass deviceClass : kVornClasses) {
    MachineRig rig(deviceClass);
    rig.constants = {{0, 0, 0, 0}, {0.5f, 0.25f, 0.75f, 1}, {3, 2, 1, 0.5f}};
    rig.input = [](int number, unsigned lane) {
      const Vec4 value = GeneratedInput(16 * lane + number);
      return Vec4{std::fabs(value[0]) + 0.5f, value[1], value[2], value[3]};
    };
    rig.nearly = true;
    EXPECT_TRUE(rig.matchesReference(program, kOutputs)) << "class " << ToUnderlying(deviceClass);
  }
}

// Breaks and continues that some vertices take and others not, also inside ifs, on class 3; the other classes
// refuse them.
TEST(VornVertexMachine, BreaksAndContinuesRunUnderThePredicateOnClassThree) {
  constexpr il::Register kOutputs[] = {{il::RegisterType::Pos}, {il::RegisterType::TexCoord, 0}};
  constexpr const char* kBodies[] = {
      "def i0, 5, 0, 1, 0; mov r0, v0; mov r1, c0; loop i0; add r0, r0, c1; breakc(ge) r0.x, v1.x; "
      "add r1, r1, c1; endloop",
      "def i0, 5, 0, 1, 0; mov r0, v0; mov r1, c0; loop i0; add r0, r0, c1; continuec(ge) r0.x, v1.x; "
      "add r1, r1, c1; endloop",
      "def i0, 6, 0, 1, 0; mov r0, v0; mov r1, c0; loop i0; add r0, r0, c1; ifc(lt) r0.y, v1.y; "
      "ifc(ge) r0.x, v1.x; continue; endif; add r1, r1, c2; else; breakc(ge) r0.z, v1.z; endif; "
      "add r1, r1, c1; endloop",
      // Inside an if, the loop gives the if's counter back at its end.
      "def i0, 4, 0, 1, 0; mov r0, v0; mov r1, c0; ifc(lt) v1.x, c2.x; loop i0; add r0, r0, c1; "
      "breakc(ge) r0.x, v1.y; add r1, r1, c1; endloop; add r1, r1, c2; else; mov r1, c2; endif",
  };
  for (DeviceClass deviceClass : kVornClasses) {
    MachineRig rig(deviceClass);
    rig.context.suppressedOptions = kKeepLoops;
    rig.constants = {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 0.5f, 0.25f, 4}};
    // The vertices leave the loop, or skip the rest of an iteration, after different numbers of iterations.
    rig.input = [](int number, unsigned lane) {
      const auto k = static_cast<float>(lane);
      return number == 0 ? Vec4{0, 0.5f * k, 0, 1} : Vec4{k / 2, k, 1 + k / 3, 0};
    };
    for (const char* body : kBodies) {
      const il::Program program = AssembleIl(
          std::string("vertex; dclinput(0xff) v0; dclinput(0xff) v1; dcloutput(0) pos0; dcloutput(6) texcoord0; ") +
          body + "; mov pos0, r0; mov texcoord0, r1");
      if (deviceClass != DeviceClass::Vorn3) {
        const testing::AssertionResult compiled = rig.compile(program);
        EXPECT_NE(std::string(compiled.message()).find("error 14 "), std::string::npos) << body;
        continue;
      }
      EXPECT_TRUE(rig.matchesReference(program, kOutputs)) << body;
      EXPECT_GT(rig.count("PRED_SET"), 0) << rig.listing();
    }
  }
}

// An if that only breaks, directly in a loop's body, sets the predicate and clears the counter where it leaves a
// vertex off, under every compare; nested in another if, or in a loop with a continue, it pushes and pops as any
// other if. Either way every vertex leaves the loop where the reference says. A test of a value's bits against 0
// tells -0 from 0, which the unit's tests cannot: such a program is refused.
TEST(VornVertexMachine, AnIfThatOnlyBreaksTakesTwoWordsWhereNoOtherLevelIsOpen) {
  constexpr il::Register kOutputs[] = {{il::RegisterType::Pos}, {il::RegisterType::TexCoord, 0}};
  enum class Form : uint8_t { TwoWords, PushAndPop, Refused };
  struct Row {
    const char* body;
    Form form;
  };
  const Row kRows[] = {
      {"loop i0; add r0, r0, c1; breakc(eq) r0.x, v1.x; add r1, r1, c1; endloop", Form::TwoWords},
      {"loop i0; add r0, r0, c1; breakc(ne) r0.w, v1.w; add r1, r1, c1; endloop", Form::TwoWords},
      {"loop i0; add r0, r0, c1; breakc(gt) r0.x, v1.x; add r1, r1, c1; endloop", Form::TwoWords},
      {"loop i0; add r0, r0, c1; breakc(ge) r0.x, v1.x; add r1, r1, c1; endloop", Form::TwoWords},
      {"loop i0; add r0, r0, c1; breakc(lt) v1.x, r0.x; add r1, r1, c1; endloop", Form::TwoWords},
      {"loop i0; add r0, r0, c1; breakc(le) v1.x, r0.x; add r1, r1, c1; endloop", Form::TwoWords},
      {"loop i0; add r0, r0, c1; add r2, r0, -v1; ifc(eq) r2.x, c0.x; break; endif; add r1, r1, c1; endloop",
       Form::TwoWords},
      {"loop i0; add r0, r0, c1; add r2, r0, -v1; break_z r2.x; add r1, r1, c1; endloop", Form::Refused},
      {"loop i0; add r0, r0, c1; add r2, r0, -v1; break_nz r2.z; add r1, r1, c1; endloop", Form::Refused},
      // Two loops deep: the inner loop gives the outer one's counter back at its end.
      {"loop i1; mov r0, v0; loop i0; add r0, r0, c1; breakc(ge) r0.x, v1.x; add r1, r1, c1; endloop; "
       "add r1, r1, c2; breakc(ge) r1.x, v1.y; endloop",
       Form::TwoWords},
      // A loop inside an if: the vertices that the if leaves off get their counter back after the loop.
      {"ifc(lt) v1.x, c2.x; loop i0; add r0, r0, c1; breakc(ge) r0.x, v1.y; add r1, r1, c1; endloop; "
       "add r1, r1, c2; else; mov r1, c2; endif",
       Form::TwoWords},
      // Inside one if, and two, the vertices that it leaves off come back at its end.
      {"loop i0; add r0, r0, c1; ifc(lt) r0.y, v1.y; breakc(ge) r0.x, v1.x; endif; add r1, r1, c1; endloop",
       Form::PushAndPop},
      {"loop i0; add r0, r0, c1; ifc(lt) r0.y, v1.y; ifc(lt) r0.z, v1.w; breakc(ge) r0.x, v1.x; endif; endif; "
       "add r1, r1, c1; endloop",
       Form::PushAndPop},
      // A continue, and a break beside a continue, keep their counts.
      {"loop i0; add r0, r0, c1; continuec(ge) r0.x, v1.x; add r1, r1, c1; endloop", Form::PushAndPop},
      {"loop i0; add r0, r0, c1; continuec(ge) r0.y, v1.y; breakc(ge) r0.x, v1.x; add r1, r1, c1; endloop",
       Form::PushAndPop},
  };
  MachineRig rig(DeviceClass::Vorn3);
  rig.context.suppressedOptions = kKeepLoops;
  rig.constants = {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 0.5f, 0.25f, 4}};
  // The vertices leave after different numbers of rounds, some in the first and some never.
  rig.input = [](int number, unsigned lane) {
    const auto k = static_cast<float>(lane);
    return number == 0 ? Vec4{0, 0.5f * k, 0, 1} : Vec4{k / 2, k, 1 + k / 3, lane % 3 ? 4.0f : 2.0f};
  };
  for (const Row& row : kRows) {
    const il::Program program = AssembleIl(
        std::string("vertex; dclinput(0xff) v0; dclinput(0xff) v1; dcloutput(0) pos0; dcloutput(6) texcoord0; "
                    "def i0, 6, 0, 1, 0; def i1, 3, 0, 1, 0; mov r0, v0; mov r1, c0; ") +
        row.body + "; mov pos0, r0; mov texcoord0, r1");
    if (row.form == Form::Refused) {
      const testing::AssertionResult compiled = rig.compile(program);
      EXPECT_NE(std::string(compiled.message()).find("error 14 "), std::string::npos) << row.body;
      continue;
    }
    EXPECT_TRUE(rig.matchesReference(program, kOutputs)) << row.body;
    // Only the two-word form clears the counter of the vertices that do not run.
    const int clears = rig.count("PRED_SET_CLR");
    EXPECT_EQ(clears > 0 && clears == rig.count("(where false)"), row.form == Form::TwoWords) << row.body << "\n"
                                                                                              << rig.listing();
  }
}

// The unit has no memory: a program that keeps an array there is refused, never run without its stores; one whose
// operations read the stored values runs in registers.
TEST(VornVertexMachine, ArraysRunInRegistersOrAreRefused) {
  constexpr il::Register kOutputs[] = {{il::RegisterType::Pos}, {il::RegisterType::TexCoord, 0}};
  constexpr const char* kBodies[] = {
      "dclitemp x0[2]; mov x0[1], -v1; mov pos0, v0; mov texcoord0, x0[1]",
      "dclitemp x0[3]; mov x0[0], v1; mov x0[2], -v0.wzyx; mov pos0, v0; add texcoord0, x0[2], x0[0]",
  };
  for (DeviceClass deviceClass : kVornClasses) {
    for (const char* body : kBodies) {
      MachineRig rig(deviceClass);
      rig.input = [](int number, unsigned lane) { return GeneratedInput(16 * lane + number); };
      const il::Program program = AssembleIl(
          std::string("vertex; dclinput(0xff) v0; dclinput(0xff) v1; dcloutput(0) pos0; dcloutput(6) texcoord0; ") +
          body);
      const testing::AssertionResult compiled = rig.compile(program);
      if (compiled) {
        EXPECT_TRUE(rig.matchesReference(program, kOutputs)) << body;
        continue;
      }
      EXPECT_NE(std::string(compiled.message()).find("error 14 "), std::string::npos) << compiled.message();
    }
  }
}

/// The forms of random program for the unit: the options of the generator, and how many of the seeds must compile.
struct RandomForm {
  const char* name;
  IlGeneratorOptions options;
  int atLeast;
};

constexpr IlGeneratorOptions kUnitOptions = {
    .stage = il::Stage::Vertex, .nesting = 0, .subroutines = false, .integers = false, .relativeAddressing = false};

constexpr IlGeneratorOptions With(IlGeneratorOptions options, int nesting) {
  options.nesting = nesting;
  return options;
}

constexpr IlGeneratorOptions WithLitLiterals(IlGeneratorOptions options) {
  options.litLiterals = true;
  return options;
}

constexpr IlGeneratorOptions WithRelativeTemps(IlGeneratorOptions options) {
  options.relativeTemps = true;
  return options;
}

constexpr IlGeneratorOptions WithStatements(IlGeneratorOptions options, int statements) {
  options.statements = statements;
  return options;
}

constexpr IlGeneratorOptions WithPartlyWrittenVectors(IlGeneratorOptions options) {
  options.partlyWrittenVectors = true;
  return options;
}

const RandomForm kRandomForms[] = {
    {"straight", kUnitOptions, 30},
    {"nested", With(kUnitOptions, 2), 1},
    {"lighting of literals", WithLitLiterals(kUnitOptions), 30},
    {"relative writes in else arms", WithRelativeTemps(With(kUnitOptions, 2)), 10},
    {"partly written vectors indexed in either arm",
     WithStatements(WithPartlyWrittenVectors(With(kUnitOptions, 2)), 10), 10},
};

/// Every literal of the compiler's own takes a constant register, as the driver leaves it those that a program does
/// not name.
void LeaveConstantsToTheCompiler(MachineRig& rig) {
  for (int slot = 64; slot < kConstantPoolSize; ++slot) rig.request.freeFloatConstants.set(slot);
}

/// Random programs of the operations that the unit has: either each lane matches the reference, or the compile refuses
/// the program for what the unit lacks: flow left that it cannot run (a branch that depends on the vertex, a loop
/// without a count), rounding other than down, or room for the whole program. Returns how many matched.
int ExpectRandomProgramsMatchOrAreRefused(DeviceClass deviceClass, const RandomForm& form, const SeedRange& seeds) {
  MachineRig rig(deviceClass);
  LeaveConstantsToTheCompiler(rig);
  int matched = 0;
  for (uint32_t seed = seeds.first; seed < seeds.end; ++seed) {
    const GeneratedIl generated = GenerateIl(seed, form.options);
    UseGeneratedInputs(rig, generated, seed);
    bool flowLeft = false;
    rig.afterScheduling = [&](sc::FlowGraph& graph) { flowLeft = HasFlow(graph); };
    const testing::AssertionResult compiled = rig.compile(generated.program);
    if (!compiled) {
      // Flattened ifs can also make a program longer than the unit holds.
      const std::string message = compiled.message();
      const bool honest =
          message.starts_with("error 4 ") || RefusedForWhatTheUnitLacks(message, generated.program, flowLeft);
      EXPECT_TRUE(honest) << "class " << ToUnderlying(deviceClass) << ", " << form.name << ", seed " << seed << "\n"
                          << message;
      continue;
    }
    ++matched;
    EXPECT_TRUE(rig.matchesReference(generated.program, generated.outputs)) << form.name << ", seed " << seed;
  }
  return matched;
}

TEST(VornVertexMachine, RandomProgramsMatchTheReferenceOrAreRefused) {
  for (DeviceClass deviceClass : kVornClasses) {
    for (const RandomForm& form : kRandomForms) {
      EXPECT_GE(ExpectRandomProgramsMatchOrAreRefused(deviceClass, form, SeedRange(60, 1)), form.atLeast)
          << "class " << ToUnderlying(deviceClass) << ", " << form.name;
    }
  }
}

/// Programs that the unit once refused out of registers, by form and seed, kept whatever range of seeds a run asks
/// for. A flattened else arm that wrote an array element through the loop counter held a test of the condition for
/// each select, and the invariants moved in front of the loop held their registers through it. The long class has
/// room for most of them.
TEST(VornVertexMachine, RandomProgramsThatOnceFailedMatchOrAreRefusedForLength) {
  struct Found {
    std::string_view form;
    uint32_t seed;
    bool fitsLongClass;
  };
  constexpr Found kFound[] = {
      {"relative writes in else arms", 137, true},
      {"relative writes in else arms", 157, false},
      {"relative writes in else arms", 264, true},
  };
  for (DeviceClass deviceClass : kVornClasses) {
    for (const Found& found : kFound) {
      const RandomForm& form = *std::find_if(std::begin(kRandomForms), std::end(kRandomForms),
                                             [&](const RandomForm& f) { return f.name == found.form; });
      SeedRange seeds(1);
      seeds.first = found.seed;
      seeds.end = found.seed + 1;
      const int matched = ExpectRandomProgramsMatchOrAreRefused(deviceClass, form, seeds);
      if (deviceClass == DeviceClass::Vorn3 && found.fitsLongClass) {
        EXPECT_EQ(matched, 1) << form.name << ", seed " << found.seed;
      }
    }
  }
}

/// The instructions of a listing whose destination is an output.
int OutputWrites(const std::string& listing) {
  std::istringstream lines(listing);
  int writes = 0;
  for (std::string line, number, operation, destination; std::getline(lines, line);) {
    std::istringstream words(line);
    writes += static_cast<bool>(words >> number >> operation >> destination) && destination.starts_with('o');
  }
  return writes;
}

// An array of outputs that a loop writes through its counter is written in place, o[aL+n], and nothing copies it to the
// outputs at the end: only the program's own writes of single outputs, before, inside and behind the loop, write an
// output by its number. A write under a condition that depends on the vertex needs the predicates of class 3; the
// other classes refuse it as an operation that they lack.
TEST(VornVertexMachine, OutputsThatALoopWritesThroughItsCounterAreWrittenInPlace) {
  constexpr il::Register kOutputs[] = {{il::RegisterType::Pos},
                                       {il::RegisterType::TexCoord, 0},
                                       {il::RegisterType::TexCoord, 1},
                                       {il::RegisterType::TexCoord, 2},
                                       {il::RegisterType::TexCoord, 3}};
  constexpr const char* kEarlier = "mov texcoord1, v1; mov texcoord2, v1.yxwz; mov texcoord3, -v1;";
  struct Case {
    std::string body;
    int outputWrites;  ///< Lines of the listing that write an output, the relative write among them.
    bool conditional = false;
  };
  const Case kCases[] = {
      {"loop i0; add texcoord[loop+1], v0, c[loop+1]; endloop", 3},
      // The value comes straight from a constant that the counter picks too, saturated.
      {std::string(kEarlier) + "loop i0; mov texcoord[loop+1].xy:sat, c[loop+1]; endloop", 6},
      // Partial writes keep the rest of what each output held before the loop.
      {std::string(kEarlier) + "loop i0; mul texcoord[loop+1].xz, v0, c[loop+1]; endloop", 6},
      {std::string(kEarlier) + "loop i0; add texcoord[loop+1], v0, c[loop+1]; endloop; mov texcoord2.y, v1.x", 7},
      {std::string(kEarlier) + "loop i0; add texcoord[loop+1], v0, c[loop+1]; mov texcoord0.x, c[loop+1].y; endloop",
       7},
      {std::string(kEarlier) +
           "loop i0; ifc(gt) v1.x, c[loop+1].x; add texcoord[loop+1].xyw, v0, c0; else; mov r0, c1; endif; endloop",
       6, true},
  };
  for (DeviceClass deviceClass : kVornClasses) {
    for (const Case& c : kCases) {
      MachineRig rig(deviceClass);
      rig.constants = {{1, 0, 2, 0}, {0.5f, 1.5f, 2.5f, 3.5f}, {4, 5, 6, 7}, {-2, 0.25f, 8, -1}, {3, 1, 4, 1}};
      rig.input = [](int number, unsigned lane) { return GeneratedInput(16 * lane + number); };
      const il::Program program = AssembleIl(
          "vertex; dclinput(0xff) v0; dclinput(0xff) v1; dcloutput(0) pos0; dcloutput(6) texcoord0; "
          "dcloutput(6) texcoord1; dcloutput(6) texcoord2; dcloutput(6) texcoord3; dclarray texcoord0, texcoord3; "
          "def i0, 3, 0, 1, 0; mov pos0, v0; mov texcoord0, v1; " +
          c.body);
      if (c.conditional && deviceClass != DeviceClass::Vorn3) {
        const testing::AssertionResult compiled = rig.compile(program);
        EXPECT_FALSE(compiled) << c.body << "\n" << rig.listing();
        EXPECT_TRUE(std::string_view(compiled.message()).starts_with("error 14 ")) << compiled.message();
        continue;
      }
      EXPECT_TRUE(rig.matchesReference(program, kOutputs)) << c.body;
      EXPECT_EQ(rig.count("o[aL+2]"), 1) << c.body << "\n" << rig.listing();
      EXPECT_EQ(OutputWrites(rig.listing()), c.outputWrites) << c.body << "\n" << rig.listing();
    }
  }
}

}  // namespace
}  // namespace vek::test
