#include <gtest/gtest.h>

#include <bit>
#include <set>
#include <string>

#include "checked_compiler.h"
#include "hw/chip/vorn/vertex_code.h"
#include "il/codec.h"
#include "sc/compiler_context.h"
#include "sc/ir/printer.h"
#include "sc/test_compiler.h"
#include "support/il_text.h"

namespace vek::test {
namespace {

using namespace vorn::vertex;

constexpr char kHead[] = "vertex; dclinput(0xff) v0; dclinput(0xff) v1; dcloutput(0) pos0; dcloutput(6) texcoord0; ";

/// With VEK_TEST_PASSES set, prints the graph after each pass.
struct PassPrinter : sc::PassObserver {
  void afterPass(const char* pass, sc::FlowGraph& graph) override {
    if (std::getenv("VEK_TEST_PASSES")) std::printf("--- after %s\n%s", pass, sc::ToString(graph).c_str());
  }
};

/// A compile for a Vorn device class, and what it wrote.
struct VornCompile {
  explicit VornCompile(DeviceClass deviceClass = DeviceClass::Vorn1, uint32_t limit = 0) : host(deviceClass, limit) {
    context.observer = &printer;
  }

  sc::CompileError compile(const std::string& body) {
    program = il::Encode(AssembleIl(kHead + body));
    input = RequestFor(program);
    output = {};
    return context.compile(input, output);
  }
  std::optional<CodeImage> image() const { return CodeImage::Read(std::as_bytes(std::span(output.code))); }
  Instruction instruction(size_t i) const { return image()->instruction(i); }
  OperationWord operation(size_t i) const { return Decode<OperationWord>(instruction(i).operation); }
  SourceWord source(size_t i, int word) const { return Decode<SourceWord>(instruction(i).sources[word]); }
  const VertexStoredProgram& record() const { return std::get<VertexStoredProgram>(output.record); }
  /// The first instruction that writes output `reg`.
  std::optional<size_t> writerOf(int reg) const {
    for (size_t i = 0; i < image()->instructionCount(); ++i) {
      const OperationWord op = operation(i);
      if (!instruction(i).isFiller() && op.destinationType == DestinationType::Output && op.destinationRegister == reg)
        return i;
    }
    return std::nullopt;
  }

  TestHost host;
  PassPrinter printer;
  sc::CompilerContext context{host.record};
  il::Tokens program;
  ShaderCompileInput input;
  ShaderCompileOutput output;
};

SourceWord Read(SourceType type, int reg, Selects selects = kSelectXyzw, uint8_t negates = 0) {
  return {.type = type, .registerNumber = static_cast<uint8_t>(reg), .selects = selects, .negates = negates};
}

constexpr Selects kSelectZero = {Select::Zero, Select::Zero, Select::Zero, Select::Zero};

// The words of one instruction, from the rules of the encoding: what each kind of operation and operand becomes.
struct EncodingCase {
  const char* body;
  /// Of the instruction that writes the position, or these channels of it: an operation whose result the program
  /// only exports writes the output itself.
  OperationWord operation;
  std::array<SourceWord, 3> sources;
};

constexpr OperationWord WritesPosition(uint8_t opcode, uint8_t writeMask, bool math = false) {
  return {.opcode = opcode, .math = math, .destinationType = DestinationType::Output, .writeMask = writeMask};
}

const EncodingCase kEncodingCases[] = {
    // A move is a maximum of a source with itself, and so never a math operation. The inputs that a program reads take
    // the input registers from 0.
    {"mov pos0, v1",
     WritesPosition(uint8_t(VectorOp::Max), 0xF),
     {Read(SourceType::Input, 0), Read(SourceType::Input, 0), Read(SourceType::Input, 0)}},
    {"mov pos0, -c7.wzyx",
     WritesPosition(uint8_t(VectorOp::Max), 0xF),
     {Read(SourceType::Constant, 7, {Select::W, Select::Z, Select::Y, Select::X}, 0xF),
      Read(SourceType::Constant, 7, {Select::W, Select::Z, Select::Y, Select::X}, 0xF),
      Read(SourceType::Constant, 7, {Select::W, Select::Z, Select::Y, Select::X}, 0xF)}},
    // Two sources: the third word repeats the second.
    {"add r0, v0, c3; mov pos0, r0",
     WritesPosition(uint8_t(VectorOp::Add), 0xF),
     {Read(SourceType::Input, 0), Read(SourceType::Constant, 3), Read(SourceType::Constant, 3)}},
    // Three products: the dot product of four with the w selects at 0. Its four channels hold one value, which the
    // position takes in all four.
    {"dp3 r0, v0, c2; mov pos0, r0",
     WritesPosition(uint8_t(VectorOp::Dot4), 0xF),
     {Read(SourceType::Input, 0, {Select::X, Select::Y, Select::Z, Select::Zero}),
      Read(SourceType::Constant, 2, {Select::X, Select::Y, Select::Z, Select::Zero}),
      Read(SourceType::Constant, 2, {Select::X, Select::Y, Select::Z, Select::Zero})}},
    // The math unit reads its operand in w and replicates it.
    {"rcp r0, c1.y; mov pos0, r0",
     WritesPosition(uint8_t(MathOp::Recip), 0xF, true),
     {Read(SourceType::Constant, 1, {Select::Y, Select::Y, Select::Y, Select::Y}),
      Read(SourceType::Constant, 1, {Select::Y, Select::Y, Select::Y, Select::Y}),
      Read(SourceType::Constant, 1, {Select::Y, Select::Y, Select::Y, Select::Y})}},
    // Inline constants take no register: 0 and 1 are selects. The position's w that the program leaves is 1.
    {"mov pos0.xyz, v0",
     WritesPosition(uint8_t(VectorOp::Max), 0x8),
     {Read(SourceType::Temporary, 0, {Select::Zero, Select::Zero, Select::Zero, Select::One}),
      Read(SourceType::Temporary, 0, {Select::Zero, Select::Zero, Select::Zero, Select::One}),
      Read(SourceType::Temporary, 0, {Select::Zero, Select::Zero, Select::Zero, Select::One})}},
    // A negated constant negates every channel. A value that it holds twice is read from its first place.
    {"def c9, 1.0, 0.0, 1.0, 0.0; add r0, v0, -c9; mov pos0, r0",
     WritesPosition(uint8_t(VectorOp::Add), 0xF),
     {Read(SourceType::Input, 0), Read(SourceType::Constant, 9, {Select::X, Select::Y, Select::X, Select::Y}, 0xF),
      Read(SourceType::Constant, 9, {Select::X, Select::Y, Select::X, Select::Y}, 0xF)}},
};

TEST(VornVertexCode, EachOperationAndOperandHasItsWords) {
  for (const EncodingCase& c : kEncodingCases) {
    VornCompile vorn;
    ASSERT_EQ(vorn.compile(c.body), sc::CompileError::None) << c.body;
    std::optional<size_t> at;
    for (size_t i = 0; i < vorn.image()->instructionCount() && !at; ++i) {
      const OperationWord op = vorn.operation(i);
      if (op.destinationType == DestinationType::Output && op.destinationRegister == 0 &&
          op.writeMask == c.operation.writeMask)
        at = i;
    }
    ASSERT_TRUE(at) << c.body;
    const Instruction words = vorn.instruction(*at);
    EXPECT_EQ(words.operation, Encode(c.operation)) << c.body;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(words.sources[i], Encode(c.sources[i])) << c.body << " word " << i + 1;
  }
}

TEST(VornVertexCode, ThreeTemporariesMakeTheTwoCycleMultiplyAdd) {
  VornCompile vorn;
  ASSERT_EQ(vorn.compile("add r0, v0, c0; add r1, v0, c1; add r2, v0, c2; mad r3, r0, r1, r2; mov pos0, r3"),
            sc::CompileError::None);
  const OperationWord mad = vorn.operation(*vorn.writerOf(0));
  EXPECT_EQ(mad.opcode, uint8_t(VectorOp::Nop));
  EXPECT_TRUE(mad.macro);
  // A multiply-add that reads a constant keeps its own opcode.
  ASSERT_EQ(vorn.compile("add r0, v0, c0; mad r3, r0, c1, r0; mov pos0, r3"), sc::CompileError::None);
  const OperationWord plain = vorn.operation(*vorn.writerOf(0));
  EXPECT_EQ(plain.opcode, uint8_t(VectorOp::MulAdd));
  EXPECT_FALSE(plain.macro);
}

TEST(VornVertexCode, RelativeReadsNameTheirIndex) {
  VornCompile vorn;
  ASSERT_EQ(vorn.compile("mova a0.x, v1.x; mov pos0, c[a0.x+2]"), sc::CompileError::None);
  const size_t count = vorn.image()->instructionCount();
  std::optional<size_t> load;
  for (size_t i = 0; i < count && !load; ++i) {
    if (vorn.operation(i).opcode == uint8_t(VectorOp::MovaFloor) && !vorn.operation(i).math) load = i;
  }
  ASSERT_TRUE(load);
  const OperationWord loaded = vorn.operation(*load);
  EXPECT_EQ(loaded.destinationType, DestinationType::Output);
  ASSERT_EQ(std::popcount(loaded.writeMask), 1);
  bool read = false;
  for (size_t i = *load + 1; i < count; ++i) {
    const SourceWord source = vorn.source(i, 0);
    if (!source.addressRelative) continue;
    read = true;
    EXPECT_EQ(source.type, SourceType::Constant);
    EXPECT_EQ(source.registerNumber, 2);
    EXPECT_EQ(1 << source.addressComponent, loaded.writeMask);
  }
  EXPECT_TRUE(read);
  EXPECT_TRUE(vorn.record().relativeAddressing);
  EXPECT_EQ(vorn.record().relativeConstants, kFloatConstants);

  ASSERT_EQ(vorn.compile("mov r0, v0; loop i0; add r0, r0, c[loop+1]; endloop; mov pos0, r0"), sc::CompileError::None);
  const FlowRecord loop = vorn.image()->flowRecord(0);
  const SourceWord byCounter = vorn.source(loop.end, 1);
  EXPECT_TRUE(byCounter.loopRelative);
  EXPECT_EQ(byCounter.type, SourceType::Constant);
  EXPECT_EQ(byCounter.registerNumber, 1);
}

TEST(VornVertexCode, AMathResultThatTheNextInstructionReadsIsPacked) {
  VornCompile vorn;
  ASSERT_EQ(vorn.compile("rcp r1.x, v0.y; add r0, v0, c1; mul r2, r0, -r1.x; mov pos0, r2"), sc::CompileError::None);
  ASSERT_EQ(vorn.image()->instructionCount(), 2u);
  const OperationWord add = vorn.operation(0);
  EXPECT_EQ(add.opcode, uint8_t(VectorOp::Add));
  EXPECT_TRUE(add.packed);
  ScalarWord expected{.type = SourceType::Input,
                      .registerNumber = 0,
                      .firstSelect = Select::Y,
                      .secondSelect = Select::Y,
                      .destinationRegister = 0,
                      .destinationChannel = 0};
  expected.setOpcode(MathOp::Recip);
  EXPECT_EQ(vorn.instruction(0).sources[2], Encode(expected));
  EXPECT_EQ(vorn.source(1, 1).type, SourceType::SecondBank);
  EXPECT_EQ(vorn.source(1, 1).negates, 0xF);
  EXPECT_EQ(vorn.record().secondBankRegisters, 1u);

  // A result that the program reads later than the block or at two channels stays in a temporary.
  vorn.context.suppressedOptions = {sc::Option::PackScalarPairs};
  ASSERT_EQ(vorn.compile("rcp r1.x, v0.y; add r0, v0, c1; mul r2, r0, -r1.x; mov pos0, r2"), sc::CompileError::None);
  EXPECT_EQ(vorn.image()->instructionCount(), 3u);
  EXPECT_FALSE(vorn.operation(0).packed);
}

TEST(VornVertexCode, AnInstructionReadsOneConstantAndOneInput) {
  VornCompile vorn;
  ASSERT_EQ(vorn.compile("mad r0, v0, v1, c1; mad r0, r0, c2, c3; mov pos0, r0"), sc::CompileError::None);
  for (size_t i = 0; i < vorn.image()->instructionCount(); ++i) {
    std::set<int> constants, inputs;
    for (int word = 0; word < 3; ++word) {
      const SourceWord source = vorn.source(i, word);
      if (source.type == SourceType::Constant) constants.insert(source.registerNumber);
      if (source.type == SourceType::Input) inputs.insert(source.registerNumber);
    }
    EXPECT_LE(constants.size(), 1u) << i;
    EXPECT_LE(inputs.size(), 1u) << i;
  }
}

TEST(VornVertexCode, AProgramThatOpensWithALoopStartsWithFillers) {
  VornCompile vorn;
  ASSERT_EQ(vorn.compile("loop i0; add r0, r0, v0; endloop; mov pos0, r0"), sc::CompileError::None);
  const std::optional<CodeImage> image = vorn.image();
  ASSERT_EQ(image->flowRecordCount(), 1u);
  const FlowRecord loop = image->flowRecord(0);
  EXPECT_EQ(loop.kind, FlowKind::Loop);
  EXPECT_EQ(loop.constant, 0u);
  // Three fillers open the program; the body's first instruction takes the place of the last.
  EXPECT_EQ(loop.first, 1u);
  EXPECT_TRUE(vorn.instruction(0).isFiller());
  EXPECT_TRUE(vorn.instruction(1).isFiller());
  EXPECT_EQ(loop.end, 2u) << "the add is the body's last instruction";
  EXPECT_EQ(vorn.record().positionWrite, *vorn.writerOf(0));
  EXPECT_EQ(*vorn.writerOf(0), 3u);
}

TEST(VornVertexCode, StaticBranchesNameTheirArms) {
  VornCompile vorn;
  ASSERT_EQ(vorn.compile("mov r0, v0; ifnz b3; add r0, r0, c1; endif; ifnz b4; add r0, r0, c2; else; mul r0, r0, c3; "
                         "endif; mov pos0, r0"),
            sc::CompileError::None);
  const std::optional<CodeImage> image = vorn.image();
  ASSERT_EQ(image->flowRecordCount(), 2u);
  const FlowRecord single = image->flowRecord(0), both = image->flowRecord(1);
  EXPECT_EQ(single.kind, FlowKind::StaticBranch);
  EXPECT_EQ(single.constant, 3u);
  EXPECT_EQ(single.condition, 0u) << "skipped where the constant is false";
  EXPECT_GT(single.end, single.first + 1);
  EXPECT_EQ(both.constant, 4u);
  EXPECT_GT(both.elseStart, both.first);
  EXPECT_GT(both.end, both.elseStart + 1);
  EXPECT_LE(single.end, both.first);
  for (const FlowRecord& record : {single, both}) {
    EXPECT_FALSE(vorn.instruction(record.first + 1).isFiller()) << "a body starts with its own instruction";
  }
}

TEST(VornVertexCode, ProgramsBeyondTheLimitsFailAndTheNextCompileWorks) {
  VornCompile vorn;
  std::string longer = "mov r0, v0; ";
  for (int i = 0; i < 257; ++i) longer += "add r0, r0, c" + std::to_string(i % 200) + "; ";
  EXPECT_EQ(vorn.compile(longer + "mov pos0, r0"), sc::CompileError::ProgramTooLong);
  EXPECT_TRUE(vorn.output.code.empty());

  std::string branches = "mov r0, v0; ";
  for (int i = 0; i < 17; ++i)
    branches += "ifnz b" + std::to_string(i) + "; add r0, r0, c" + std::to_string(i) + "; endif; ";
  EXPECT_EQ(vorn.compile(branches + "mov pos0, r0"), sc::CompileError::ProgramTooLong);

  EXPECT_EQ(vorn.compile("mov pos0, v0"), sc::CompileError::None);
  EXPECT_EQ(vorn.image()->instructionCount(), 1u);
}

TEST(VornVertexCode, AHostLimitHoldsWithinTheUnits) {
  struct LimitCase {
    DeviceClass deviceClass;
    uint32_t hostLimit;
    int instructions;  ///< The most that compile.
  };
  constexpr LimitCase kCases[] = {{DeviceClass::Vorn1, 0, 256},
                                  {DeviceClass::Vorn2, 40, 40},
                                  {DeviceClass::Vorn1, 5000, 256},
                                  {DeviceClass::Vorn3, 0, 1024}};
  for (const LimitCase& c : kCases) {
    VornCompile vorn(c.deviceClass, c.hostLimit);
    const auto program = [](int adds) {
      std::string text = "mov r0, v0; ";
      for (int i = 0; i < adds; ++i) text += "add r0, r0, c" + std::to_string(i % 200) + "; ";
      return text + "mov pos0, r0";
    };
    // The first move goes into the first add, and the last add writes the position.
    EXPECT_EQ(vorn.compile(program(c.instructions)), sc::CompileError::None) << c.instructions;
    EXPECT_EQ(vorn.compile(program(c.instructions + 1)), sc::CompileError::ProgramTooLong) << c.instructions;
  }
}

TEST(VornVertexCode, DynamicControlFlowIsFlattenedOrRefused) {
  VornCompile vorn;
  // An if that a select can take runs as straight-line code.
  ASSERT_EQ(vorn.compile("mov r0, v0; ifc(ge) v0.x, c0.x; add r0, v0, c1; else; mul r0, v0, c2; endif; mov pos0, r0"),
            sc::CompileError::None);
  EXPECT_EQ(vorn.image()->flowRecordCount(), 0u);
  // A break has no encoding.
  EXPECT_EQ(vorn.compile("def i0, 3, 0, 1, 0; mov r0, v0; loop i0; add r0, r0, c2; ifc(ge) r0.x, c0.x; break; endif; "
                         "endloop; mov pos0, r0"),
            sc::CompileError::UnsupportedOperation);
  EXPECT_EQ(vorn.compile("mov pos0, v0"), sc::CompileError::None);
}

/// Every round of a loop runs, so nested rounds multiply: past what the unit goes through for one vertex, the
/// program is refused.
TEST(VornVertexCode, LoopsWhoseRoundsOutlastTheUnitAreRefused) {
  VornCompile vorn;
  const auto nested = [&](int outer, int inner) {
    const std::string text = "def i0, " + std::to_string(outer) + ", 0, 1, 0; def i1, " + std::to_string(inner) +
                             ", 0, 1, 0; mov r0, v0; loop i0; loop i1; add r0, r0, c2; endloop; endloop; mov pos0, r0";
    return vorn.compile(text);
  };
  EXPECT_EQ(nested(1000, 1000), sc::CompileError::None);
  EXPECT_EQ(nested(4096, 1), sc::CompileError::None);
  EXPECT_EQ(nested(4096, 2048), sc::CompileError::UnsupportedOperation);
  EXPECT_EQ(nested(2048, 4096), sc::CompileError::UnsupportedOperation);
}

TEST(VornVertexCode, AValueExportedTwiceTakesOneOutput) {
  VornCompile vorn;
  ASSERT_EQ(vorn.compile("dcloutput(6) texcoord1; add r0, v0, c1; mov pos0, v0; mov texcoord0, r0; mov texcoord1, r0"),
            sc::CompileError::None);
  const VertexStoredProgram& record = vorn.record();
  int texcoord0 = -1, texcoord1 = -1;
  for (const Declaration& declared : record.declarations) {
    for (int c = 0; c < 4; ++c) {
      if (!(declared.channelMask() >> c & 1)) continue;
      EXPECT_EQ(declared.swizzles[c], c) << "each channel stays where it was written";
      (declared.usageIndex == 0 ? texcoord0 : texcoord1) = declared.value;
    }
  }
  EXPECT_EQ(record.declarations.size(), 8u) << "both inputs of the pixel stage are declared";
  EXPECT_EQ(texcoord0, texcoord1);
  EXPECT_TRUE(vorn.writerOf(texcoord0));
  int outputs = 0;
  for (size_t i = 0; i < vorn.image()->instructionCount(); ++i)
    outputs += vorn.operation(i).destinationType == DestinationType::Output;
  EXPECT_EQ(outputs, 2) << "the position and one texture coordinate";
}

/// Packing moves values out of the channels and exports that the program wrote them to; the graph checker reads them
/// where the declarations send the rasteriser.
TEST(VornVertexCode, PackedOutputsHoldWhatThePixelStageReads) {
  struct PackCase {
    const char* body;
    int exports;
    const char* texcoordWrite;
    bool second = false;
  };
  constexpr PackCase kCases[] = {
      {"mul r1, v0, c0; mov texcoord1, r1.xyzy", 1, "INTEX1.xyz_ = MUL_V"},
      {"mul r1, v0, c0; mov texcoord1, r1; mov texcoord2, r1.yxxx", 1, "INTEX1 = MUL_V", true},
  };
  for (const PackCase& c : kCases) {
    const std::string text =
        std::string(kHead) + "dcloutput(6) texcoord1; dcloutput(6) texcoord2; mov pos0, v0;" + c.body;
    GeneratedIl generated{AssembleIl(text),
                          {{1, 2, 3, 4}},
                          {{il::RegisterType::Vertex, 0}, {il::RegisterType::Vertex, 1}},
                          {{il::RegisterType::Pos}, {il::RegisterType::TexCoord, 1}}};
    if (c.second) generated.outputs.push_back({il::RegisterType::TexCoord, 2});
    CheckedCompiler compiler(DeviceClass::Vorn3);
    EXPECT_TRUE(compiler.check(generated)) << c.body;
    const std::string& placed = compiler.listings["AllocateExports"];
    EXPECT_EQ(CountOf(placed, "EXPORT_V"), c.exports) << c.body << "\n" << placed;
    EXPECT_EQ(CountOf(placed, c.texcoordWrite), 1) << c.body << "\n" << placed;
  }
}

TEST(VornVertexCode, EqualProgramsGiveEqualBytes) {
  // Class 1 has no sine: its compiler writes a series where class 3 has one instruction.
  const std::string body =
      "mad r0, v0, c1, v1; ifnz b0; rcp r1, r0.x; mul r0, r0, r1; endif; sin r2, r0.y; add r0, r0, r2; "
      "mov pos0, r0; mov texcoord0, r0.yzwx";
  VornCompile first(DeviceClass::Vorn1), third(DeviceClass::Vorn3), again(DeviceClass::Vorn1);
  ASSERT_EQ(first.compile(body), sc::CompileError::None);
  ASSERT_EQ(third.compile(body), sc::CompileError::None);
  ASSERT_EQ(again.compile(body), sc::CompileError::None);
  EXPECT_EQ(first.output.code, again.output.code);
  EXPECT_GT(first.image()->instructionCount(), third.image()->instructionCount() + 5);
  ASSERT_EQ(first.compile(body), sc::CompileError::None);
  EXPECT_EQ(first.output.code, again.output.code);
}

/// The rasteriser finds the outputs as its output formats name them: the position, the point size, the four colour
/// slots (front and back of the first colour, then of the second) whenever the second colour is written, and the
/// texture sets after them.
TEST(VornVertexCode, OutputsTakeTheRegistersThatTheOutputFormatsName) {
  struct Case {
    const char* body;
    std::vector<std::pair<const char*, int>> writers;  ///< The output and the register that it must take.
  };
  // Every output a value of its own, so that none shares another's register.
  const std::string values = "add r1, v1, c1; add r2, v1, c2; add r3, v1, c3; add r4, v1, c4; mov pos0, v0; ";
  const Case kCases[] = {
      {"mov pricolor0, r1; mov texcoord0, r2", {{"colour", 1}, {"set", 2}}},
      {"mov sprite0.x, r1.x; mov pricolor0, r2; mov texcoord0, r3", {{"point size", 1}, {"colour", 2}, {"set", 3}}},
      {"mov pricolor0, r1; mov seccolor0, r2; mov texcoord0, r3", {{"colour", 1}, {"secondary", 3}, {"set", 5}}},
      {"mov pricolor0, r1; mov pricolor1, r2; mov seccolor0, r3; mov seccolor1, r4",
       {{"colour", 1}, {"back colour", 2}, {"secondary", 3}, {"back secondary", 4}}},
      {"mov pricolor0, r1; mov pricolor1, r2", {{"colour", 1}, {"back colour", 2}}},
      // Faces that repeat each other, and a colour of one channel, keep their places all the same.
      {"mov pricolor0, r1; mov pricolor1, r1; mov seccolor0.w, r2.x; mov seccolor1.w, r2.x",
       {{"colour", 1}, {"back colour", 2}, {"secondary", 3}, {"back secondary", 4}}},
  };
  for (const Case& c : kCases) {
    VornCompile vorn;
    ASSERT_EQ(vorn.compile(values + c.body), sc::CompileError::None) << c.body;
    EXPECT_EQ(vorn.writerOf(0).has_value(), true) << c.body;
    int highest = 0;
    for (const auto& [what, reg] : c.writers) {
      EXPECT_TRUE(vorn.writerOf(reg).has_value()) << c.body << ": " << what << " in " << reg;
      highest = std::max(highest, reg);
    }
    EXPECT_FALSE(vorn.writerOf(highest + 1).has_value()) << c.body;
    if (c.body == kCases[std::size(kCases) - 1].body) {
      EXPECT_EQ(vorn.operation(*vorn.writerOf(3)).writeMask, 0b1000) << "the secondary colour's w stays in w";
    }
  }
}

}  // namespace
}  // namespace vek::test
