#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "il/codec.h"
#include "il/disassemble.h"
#include "sc/compiler_context.h"
#include "sc/ir/printer.h"
#include "sc/shader_compiler.h"
#include "sc/targets/il/il_output_compiler.h"
#include "sc/targets/il/il_record_writer.h"
#include "sc/test_compiler.h"
#include "support/il_cases.h"
#include "support/il_generator.h"
#include "support/il_reference.h"
#include "support/il_text.h"
#include "support/seed_range.h"

namespace vek::test {
namespace {

using il::Opcode;
using il::RegisterType;
using il::Select;

constexpr char kHead[] = "vertex; dclv v0; dclv v1; ";

struct PassPrinter : sc::PassObserver {
  void afterPass(const char* pass, sc::FlowGraph& graph) override {
    if (std::getenv("VEK_TEST_PASSES")) std::printf("--- after %s\n%s", pass, sc::ToString(graph).c_str());
  }
};

/// A compile for IL output, and the records that it wrote.
struct IlOutputCompile {
  IlOutputCompile() { context.observer = &printer; }

  sc::CompileError compile(const std::string& body) {
    program = il::Encode(AssembleIl(kHead + body));
    input = RequestFor(program);
    output = {};
    return context.compile(input, output);
  }
  const std::vector<il::Instruction>& records() const { return std::get<il::Program>(output.record).instructions; }
  std::string listing() const { return il::Disassemble(std::get<il::Program>(output.record)); }
  std::vector<il::Instruction> all(Opcode opcode) const {
    std::vector<il::Instruction> found;
    std::copy_if(records().begin(), records().end(), std::back_inserter(found),
                 [&](const il::Instruction& record) { return record.opcode == opcode; });
    return found;
  }

  TestHost host{DeviceClass::IlOutput};
  PassPrinter printer;
  sc::CompilerContext context{host.record};
  il::Tokens program;
  ShaderCompileInput input;
  ShaderCompileOutput output;
};

uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

TEST(IlOutputRecords, AVectorOperationIsOneRecordAndOutputsShareOneFile) {
  IlOutputCompile compile;
  ASSERT_EQ(compile.compile("add r0, v0, v1; mov pos0, r0; mov texcoord3, v1"), sc::CompileError::None);
  const std::vector<il::Instruction> adds = compile.all(Opcode::Add);
  ASSERT_EQ(adds.size(), 1u) << compile.listing();
  EXPECT_EQ(adds[0].dest.maskOf(il::WriteMode::Write), il::kMaskXYZW);
  EXPECT_EQ(adds[0].source[0].reg, (il::Register{RegisterType::Vertex, 0}));
  const std::vector<il::Instruction> moves = compile.all(Opcode::Mov);
  ASSERT_EQ(moves.size(), 2u) << compile.listing();
  EXPECT_EQ(moves[0].dest.reg, (il::Register{RegisterType::VOutput, 99})) << compile.listing();
  EXPECT_EQ(moves[1].dest.reg, (il::Register{RegisterType::VOutput, 11})) << compile.listing();
}

// A pixel program's inputs are declared in the first table, each declared channel read where it is, as its inputs take
// their registers (the records have no form for a pixel program's colour, so its compile goes no further); a vertex
// program declares none there. The tables start empty at every compile.
TEST(IlOutputRecords, APixelProgramDeclaresTheChannelsOfItsInputsThatItReads) {
  IlOutputCompile compile;
  compile.program =
      il::Encode(AssembleIl("fragment; dclinput(0x0f) texcoord0; dclinput(0xc0) texcoord1;"
                            " mul r0, texcoord0.xyxy, texcoord1.w; mov pcolor0, r0"));
  compile.input = RequestFor(compile.program);
  compile.context.compile(compile.input, compile.output);
  const auto& target = static_cast<const sc::IlOutputCompiler&>(compile.context.target());
  ASSERT_EQ(target.firstTable().size(), 2u);
  EXPECT_TRUE(target.secondTable().empty());
  const sc::IlInputDeclaration& first = target.firstTable()[0];
  const sc::IlInputDeclaration& second = target.firstTable()[1];
  EXPECT_EQ(first.channels, sc::ChannelSet("xy"));
  EXPECT_EQ(first.swizzles, (std::array<uint8_t, 4>{0, 1, 8, 8}));
  EXPECT_EQ(first.registers, (std::array<uint8_t, 4>{first.value, first.value, first.value, first.value}));
  EXPECT_EQ(second.channels, sc::ChannelSet("w"));
  EXPECT_EQ(second.swizzles, (std::array<uint8_t, 4>{8, 8, 8, 3}));
  EXPECT_NE(first.value, second.value);
  EXPECT_TRUE(first.valid && second.valid);

  ASSERT_EQ(compile.compile("mov pos0, v0"), sc::CompileError::None);
  EXPECT_TRUE(target.firstTable().empty());
}

// Any other program's declarations read each declared channel where it is, a fog's nothing but x; a pixel input's
// defaults give its kind of projection.
TEST(IlOutputRecords, DeclarationsReadTheirChannelsAndPixelInputsKnowTheirProjection) {
  using Bytes = std::array<uint8_t, 4>;
  EXPECT_EQ(sc::IlOutputDeclaration({.reg = 3, .usage = 4, .channels = sc::ChannelSet("x")}, false).swizzles,
            (Bytes{0, 0, 0, 0}));
  const sc::IlInputDeclaration other =
      sc::IlOutputDeclaration({.reg = 5, .usage = 6, .usageIndex = 2, .channels = sc::ChannelSet("xz")}, false);
  EXPECT_EQ(other.swizzles, (Bytes{0, 8, 2, 8}));
  EXPECT_EQ(other.registers, (Bytes{5, 5, 5, 5}));
  EXPECT_EQ(other.usageIndex, 2);
  EXPECT_EQ(other.projection, 0);

  const std::pair<const char*, uint8_t> kProjections[] = {
      {"0001", 1}, {"1110", 2}, {"1111", 3}, {"xyzw", 0}, {"0000", 0}};
  for (const auto& [swizzle, projection] : kProjections) {
    const sc::IlInputDeclaration pixel = sc::IlOutputDeclaration(
        {.reg = 1, .usage = 5, .channels = sc::ChannelSet("xy"), .swizzle = sc::Swizzle(swizzle)}, true);
    EXPECT_EQ(pixel.projection, projection) << swizzle;
    EXPECT_EQ(pixel.swizzles, (Bytes{0, 1, 8, 8})) << swizzle;
  }
}

// The records have no form for a texture lookup: a program with one is refused whole, never written without it.
TEST(IlOutputRecords, AProgramThatSamplesIsRefused) {
  for (const char* body : {"dclres(0x201); sample_lb(0x1) r0, v0, c0.y; mov pos0, r0",
                           "dclres(0x201); sample(0x1) r0, v0; add pos0, r0, v1"}) {
    IlOutputCompile compile;
    EXPECT_NE(compile.compile(body), sc::CompileError::None) << body;
    EXPECT_FALSE(std::holds_alternative<il::Program>(compile.output.record)) << body;
  }
}

// The second add reads what the first one wrote: joined, it would read the channel before the write.
TEST(IlOutputRecords, ARecordThatReadsTheRegisterBeforeItStaysApart) {
  IlOutputCompile compile;
  ASSERT_EQ(compile.compile("add r0.x, v0.x, v1.x; add r0.y, r0.x, v1.y; mov r0.zw, v0; mov pos0, r0"),
            sc::CompileError::None);
  const std::vector<il::Instruction> adds = compile.all(Opcode::Add);
  ASSERT_EQ(adds.size(), 2u) << compile.listing();
  EXPECT_EQ(adds[1].source[0].reg, adds[0].dest.reg) << compile.listing();
}

// The seventh value is the third of the second node; a value that is there already is shared.
TEST(IlOutputRecords, LiteralsFillThePoolFromRegister64) {
  IlOutputCompile compile;
  ASSERT_EQ(compile.compile(
                "defliteral l0, 1.5, 2.5, 3.5, 4.5; defliteral l1, 5.5, 6.5, 7.5, 0.0;"
                "add r0, v0, l0; mul r1, r0, l1.x; add r1, r1, l1.y; mul r1, r1, l1.z; max r1, r1, l0.y; mov pos0, r1"),
            sc::CompileError::None);
  // The literal records come first.
  const std::vector<il::Instruction> pool = compile.all(Opcode::DefLiteral);
  ASSERT_EQ(pool.size(), 2u) << compile.listing();
  EXPECT_EQ(compile.records()[0].opcode, Opcode::DefLiteral);
  EXPECT_EQ(pool[0].dest.reg, (il::Register{RegisterType::Literal, 64}));
  EXPECT_EQ(pool[1].dest.reg, (il::Register{RegisterType::Literal, 65}));
  EXPECT_EQ(pool[0].words, (std::vector<uint32_t>{Bits(1.5f), Bits(2.5f), Bits(3.5f), Bits(4.5f)}))
      << compile.listing();
  EXPECT_EQ(pool[1].words, (std::vector<uint32_t>{Bits(5.5f), Bits(6.5f), Bits(7.5f), 0})) << compile.listing();
}

// 0.0 and 1.0 are selects; a negated literal is negated in the pool and read as it stands there.
TEST(IlOutputRecords, ZeroAndOneAreSelectsAndANegatedLiteralIsNegatedOnce) {
  IlOutputCompile compile;
  ASSERT_EQ(compile.compile("defliteral l0, 0.0, 1.0, 1.0, 0.0; mad r0, v0, v1, l0; mov pos0, r0"),
            sc::CompileError::None);
  EXPECT_TRUE(compile.all(Opcode::DefLiteral).empty()) << compile.listing();
  const std::vector<il::Instruction> mads = compile.all(Opcode::Mad);
  ASSERT_EQ(mads.size(), 1u) << compile.listing();
  EXPECT_EQ(mads[0].source[2].swizzle, (il::Swizzle{Select::Zero, Select::One, Select::One, Select::Zero}));

  ASSERT_EQ(compile.compile("defliteral l0, 2.5, 1.0, -1.0, 0.5; mul r0, v0, -l0; mov pos0, r0"),
            sc::CompileError::None);
  const std::vector<il::Instruction> pool = compile.all(Opcode::DefLiteral);
  ASSERT_EQ(pool.size(), 1u) << compile.listing();
  EXPECT_EQ(pool[0].words, (std::vector<uint32_t>{Bits(-2.5f), Bits(-1.0f), Bits(-0.5f), 0})) << compile.listing();
  const std::vector<il::Instruction> muls = compile.all(Opcode::Mul);
  ASSERT_EQ(muls.size(), 1u) << compile.listing();
  const il::Source& read = muls[0].source[0].reg.type == RegisterType::Literal ? muls[0].source[0] : muls[0].source[1];
  EXPECT_EQ(read.negate, 0) << compile.listing();
  EXPECT_EQ(read.swizzle, (il::Swizzle{Select::X, Select::Y, Select::One, Select::Z})) << compile.listing();
}

struct OpcodeCase {
  const char* body;
  Opcode opcode;
  Opcode notThis;
};

// clang-format off
constexpr OpcodeCase kOpcodeCases[] = {
    {"dp3 r0, v0, v1", Opcode::Dp3, Opcode::Dp4},
    {"dp4 r0, v0, v1", Opcode::Dp4, Opcode::Dp3},
    {"ftoi r1, v0; ftoi r2, v1; ushr r1, r1, r2; itof r0, r1", Opcode::UShr, Opcode::IShr},
    {"ftoi r1, v0; ftoi r2, v1; ishr r1, r1, r2; itof r0, r1", Opcode::IShr, Opcode::UShr},
};
// clang-format on

TEST(IlOutputRecords, EachOperationHasItsOpcode) {
  for (const OpcodeCase& c : kOpcodeCases) {
    IlOutputCompile compile;
    ASSERT_EQ(compile.compile(std::string(c.body) + "; mov pos0, r0"), sc::CompileError::None) << c.body;
    EXPECT_FALSE(compile.all(c.opcode).empty()) << c.body << "\n" << compile.listing();
    EXPECT_TRUE(compile.all(c.notThis).empty()) << c.body << "\n" << compile.listing();
  }
}

// A conditional break on two values compares them into a register and breaks on that.
TEST(IlOutputRecords, ABreakOnTwoValuesBreaksOnTheirCompare) {
  IlOutputCompile compile;
  ASSERT_EQ(compile.compile("mov r0, v1; whileloop; breakc(ge) r0.x, v0.x; add r0, r0, v1; endloop; mov pos0, r0"),
            sc::CompileError::None);
  const auto& records = compile.records();
  const auto jump = std::find_if(records.begin(), records.end(), [](const il::Instruction& record) {
    return record.opcode == Opcode::BreakC || record.opcode == Opcode::IfC;
  });
  ASSERT_NE(jump, records.end()) << compile.listing();
  ASSERT_NE(jump, records.begin());
  EXPECT_EQ(jump->source[0].reg, std::prev(jump)->dest.reg) << compile.listing();
  EXPECT_EQ(jump->source[1].swizzle[0], Select::Zero) << compile.listing();
}

// The records of a static if give the program's values whichever way the boolean constant is set: one whose first arm
// runs where the boolean is clear puts that arm behind an else, and its second arm behind another if on the boolean.
TEST(IlOutputRecords, StaticIfsRunTheArmThatTheirBooleanChooses) {
  constexpr const char* kBodies[] = {
      "mov r0, v0; ifnz b3; else; add r0, r0, v1; endif; mov pos0, r0",
      "mov r0, v0; ifnz b3; else; add r0, r0, v1; mov r0.y, v1.x; ifnz b2; mul r0, r0, v1; endif; endif; mov pos0, r0",
      "mov r0, v0; ifnz b3; mul r0, r0, v1; else; add r0, r0, v1; endif; mov pos0, r0",
      "mov r0, v0; ifnz b3; else; add r0, r0, v1; ifnz b2; else; mul r0, r0, v0; endif; endif; mov pos0, r0",
  };
  constexpr il::Register kPosition{RegisterType::Pos}, kRecordPosition{RegisterType::VOutput, 99};
  bool sawElseFirst = false;
  for (const char* body : kBodies) {
    IlOutputCompile compile;
    ASSERT_EQ(compile.compile(body), sc::CompileError::None) << body;
    const il::Program records{.stage = il::Stage::Vertex, .instructions = compile.records()};
    for (int set = 0; set < 4; ++set) {
      const auto run = [&](const il::Program& program, const il::Register& output) {
        IlReference reference;
        reference.set(il::Register{RegisterType::Vertex, 0}, {1, 2, 3, 4});
        reference.set(il::Register{RegisterType::Vertex, 1}, {-2, 0.5f, 5, 1});
        reference.setBits(il::Register{RegisterType::ConstBool, 3}, {uint32_t(set & 1), 0, 0, 0});
        reference.setBits(il::Register{RegisterType::ConstBool, 2}, {uint32_t(set >> 1), 0, 0, 0});
        reference.run(program);
        return reference.get(output);
      };
      EXPECT_EQ(run(records, kRecordPosition), run(AssembleIl(kHead + std::string(body)), kPosition))
          << body << ", booleans " << set << "\n"
          << compile.listing();
    }
    const std::vector<il::Instruction>& all = compile.records();
    for (size_t n = 0; n + 1 < all.size(); ++n)
      sawElseFirst |= all[n].opcode == Opcode::IfNz && all[n + 1].opcode == Opcode::Else;
  }
  EXPECT_TRUE(sawElseFirst);
}

// A while loop that counts becomes a loop on a count that the compiler keeps in a register that the program left free:
// the records define it.
TEST(IlOutputRecords, ACountThatTheCompilerMadeIsDefinedInTheRecords) {
  constexpr char kBody[] =
      "def c9, 0, 1, 3, 0; mov r0, v0; mov r1.x, c9.x; whileloop; breakc(ge) r1.x, c9.z; add r1.x, r1, c9.y;"
      "add r0, r0, v1; endloop; mov pos0, r0";
  IlOutputCompile compile;
  compile.context.suppressedOptions = {sc::Option::UnrollBeforeSsa, sc::Option::UnrollInSsa};
  ASSERT_EQ(compile.compile(kBody), sc::CompileError::None);
  const std::vector<il::Instruction> loops = compile.all(Opcode::Loop);
  ASSERT_EQ(loops.size(), 1u) << compile.listing();
  const std::vector<il::Instruction> defs = compile.all(Opcode::Def);
  ASSERT_EQ(defs.size(), 1u) << compile.listing();
  EXPECT_EQ(defs[0].dest.reg, loops[0].source[0].reg);
  EXPECT_EQ(defs[0].words, (std::vector<uint32_t>{3, 0, 1, 0})) << compile.listing();

  const auto run = [](const il::Program& program, const il::Register& output) {
    IlReference reference;
    reference.set(il::Register{RegisterType::Vertex, 0}, {1, 2, 3, 4});
    reference.set(il::Register{RegisterType::Vertex, 1}, {-2, 0.5f, 5, 1});
    reference.run(program);
    return reference.get(output);
  };
  EXPECT_EQ(run({.stage = il::Stage::Vertex, .instructions = compile.records()}, {RegisterType::VOutput, 99}),
            run(AssembleIl(kHead + std::string(kBody)), {RegisterType::Pos}))
      << compile.listing();
}

// The records of generated programs give the programs' outputs, for the families whose shapes the compiler turns into
// other flow: loops that count, two ifs on one test, array accesses through indexes that may be equal, and long
// straight-line code. The processor's path runs the default family's records in its own tests.
TEST(IlOutputRecords, GeneratedProgramsOfEachFamilyKeepTheirOutputs) {
  constexpr IlGeneratorOptions kFamilies[] = {
      {.stage = il::Stage::Vertex, .flowShapes = true},
      {.stage = il::Stage::Vertex, .statements = 60, .nesting = 0},
  };
  const SeedRange seeds(150, 1);
  for (const IlGeneratorOptions& family : kFamilies) {
    int compiled = 0;
    for (uint32_t seed = seeds.first; seed < seeds.end; ++seed) {
      const GeneratedIl generated = GenerateIl(seed, family);
      IlOutputCompile compile;
      const il::Tokens tokens = il::Encode(generated.program);
      const ShaderCompileInput input = RequestFor(tokens);
      if (compile.context.compile(input, compile.output) != sc::CompileError::None) continue;
      ++compiled;
      // As the processor's path reads them: behind the program's own declarations.
      il::Program records{.stage = il::Stage::Vertex};
      std::copy_if(generated.program.instructions.begin(), generated.program.instructions.end(),
                   std::back_inserter(records.instructions),
                   [](const il::Instruction& instruction) { return instruction.isDeclaration(); });
      records.instructions.insert(records.instructions.end(), compile.records().begin(), compile.records().end());
      const auto run = [&](const il::Program& program) {
        IlReference reference;
        for (size_t n = 0; n < generated.constants.size(); ++n)
          reference.set(il::Constant(static_cast<int>(n)), generated.constants[n]);
        for (const il::Register& reg : generated.inputs) reference.set(reg, GeneratedInput(seed * 97 + reg.number));
        reference.run(program);
        return reference;
      };
      const IlReference want = run(generated.program), got = run(records);
      for (const il::Register& output : generated.outputs) {
        const std::optional<int> number = sc::RecordOutputNumber(output.type, output.number);
        ASSERT_TRUE(number);
        ASSERT_TRUE(NearlyEqual(got.get({RegisterType::VOutput, *number}), want.get(output)))
            << "seed " << seed << "\n"
            << il::Disassemble(generated.program) << "\nrecords:\n"
            << compile.listing();
      }
    }
    // More than two thirds of them compile, whatever range of seeds the run asks for.
    EXPECT_GT(3 * compiled, 2 * static_cast<int>(seeds.end - seeds.first));
  }
}

// Each allocation that the host refuses fails the compile with nothing kept, and the compile that gets all it asks
// for writes every record.
TEST(IlOutputRecords, AnAllocationThatFailsFailsTheCompileAndKeepsNothing) {
  const il::Tokens tokens = il::Encode(GenerateIl(3, {.stage = il::Stage::Vertex}).program);
  TestHost host(DeviceClass::IlOutput);
  ShaderCompilerHandle* handle = ShaderCompilerCreate(&host.record);
  ASSERT_TRUE(handle);
  const int kept = host.liveBlocks;
  ShaderCompileOutput first, output;
  ASSERT_EQ(ShaderCompilerCompile(handle, RequestFor(tokens), first), ShaderCompileResult::Ok);
  ShaderCompileResult result;
  long allowed = 0;
  do {
    host.allocationsLeft = allowed++;
    output = {};
    result = ShaderCompilerCompile(handle, RequestFor(tokens), output);
    ASSERT_EQ(host.liveBlocks, kept) << "compiling with " << allowed - 1 << " allocations";
  } while (result == ShaderCompileResult::OutOfMemory);
  EXPECT_EQ(result, ShaderCompileResult::Ok);
  EXPECT_GT(allowed, 1);
  EXPECT_EQ(std::get<il::Program>(output.record), std::get<il::Program>(first.record));
  ShaderCompilerDestroy(handle);
  EXPECT_EQ(host.liveBlocks, 0);
}

}  // namespace
}  // namespace vek::test
