/*
 * Compiles assembly, IL and fetch programs for several chips and checks both the records in the
 * result and what the code computes. For the Yolt chips, a fixture joins a vertex program and a
 * fetch program on a simulated shader core, serves the fetches from byte streams in memory, and
 * returns the exported position. The later tests look at instruction limits, the code that stands
 * in for a refused program, and the processor variants a binary carries. A compiler manager has to
 * be initialised before a compile and shut down afterwards, while the settings are read anew by
 * each compile.
 */
#include "shader/compile.h"

#include <gtest/gtest.h>

#include <thread>

#include "gpu/fault_list.h"
#include "gpu/pipeline/element_codec.h"
#include "gpu/yolt/shader/shader_core.h"
#include "il/codec.h"
#include "jit/draw/program_builder.h"
#include "shader/compiler_manager.h"
#include "shader/fetch_program.h"
#include "shader/test_limits.h"
#include "support/il_cases.h"
#include "support/il_reference.h"
#include "support/il_text.h"

namespace vek {
namespace {

using Bytes = std::vector<std::byte>;
// The smallest program here that compiles; the position it exports is the fetched attribute, so it
// shows directly what a fetch program delivered.
const std::string kPassThrough = "!!ARBvp1.0 MOV result.position, vertex.position; END";

// Copies, so the result outlives the values. A braced list gives no type to deduce, which is why
// some callers name the element type.
template <class T>
Bytes BytesOf(const std::vector<T>& values) {
  const auto bytes = std::as_bytes(std::span(values));
  return {bytes.begin(), bytes.end()};
}

/// Compiles for a Yolt chip, and runs a vertex program behind a fetch program on the GPU model's shader core.
class CompileTest : public testing::Test, gpu::VertexFetchUnit {
 protected:
  // The limits are already set by the member's initialiser when the manager is created from them.
  CompileTest() {
    state.manager =
        shader::InitShaderCompiler({shader::TargetClass::Yolt71A}, state.fragmentLimits, state.vertexLimits);
  }
  // Pairs with the call in the constructor; without it the manager would still be held when the
  // next test asks for one.
  ~CompileTest() { shader::ShutdownShaderCompiler(state.manager); }

  // Reads the program type off the header: a text that does not begin with "!!ARBvp" is compiled
  // as a fragment program, even if it is malformed.
  shader::CompiledProgram compile(const std::string& text) {
    const bool isVertex = text.starts_with("!!ARBvp");
    return shader::CompileProgramObject(
        state, {}, {isVertex ? shader::ProgramType::ArbVertex : shader::ProgramType::ArbFragment, text});
  }
  // Builds a fetch program instead of compiling a text; the record supplies the streams'
  // tessellation, if there is one.
  shader::CompiledProgram compile(const std::vector<shader::FetchElementDescription>& elements,
                                  const shader::ProgramCompileRecord& record = {}) {
    return shader::CompileProgramObject(state, record, {.type = shader::ProgramType::Fetch, .elements = elements});
  }

  // A literal carries its own value, and for any other constant the index picks one from the
  // shared test table. The core and the IL reference both take their constants from here, so a
  // difference in their results cannot come from the inputs.
  static Vec4 valueOf(const shader::ConstantRecord& constant) {
    return constant.kind == shader::ParameterKind::Literal ? constant.value : test::kIlCaseConstants[constant.index];
  }

  /// The position of the second vertex, or of the patch that starts there.
  Vec4 run(const shader::CompiledProgram& program, const shader::CompiledProgram& fetchProgram,
           yolt::AluLayout fetchLayout = yolt::AluLayout::Wide) {
    // Kept in a local variable for the whole run, because the code section is read from its bytes.
    const shader::ShaderContents vertex = shader::ReadShaderBinary(program.binary).value();
    const auto section = yolt::ReadCodeSection<yolt::VertexStageRecord>(vertex.code).value();
    // Stored in a member because fetch() looks up the strides in it while the core runs. It must
    // be set before word() is called below.
    image_ = shader::ReadShaderBinary(fetchProgram.binary).value().code;
    const auto code = gpu::ShaderProgram::decode(section.code, yolt::AluLayout::Wide, faults_);
    // Row 0 of the image tells where the instructions are: word 5 is their first row and word 6
    // their length in bytes. With 28-byte rows, a start of 4 would mean byte 112.
    const auto fetchCode =
        gpu::ShaderProgram::decode(std::span(image_).subspan(kRowBytes * word(0, 5), word(0, 6)), fetchLayout, faults_);
    EXPECT_TRUE(fetchCode) << (faults_.messages().empty() ? "" : faults_.messages().back());

    // Four words for each of 256 slots, zero where the program names no constant.
    std::vector<uint32_t> constants(4 * 256);
    for (const shader::ConstantRecord& constant : program.constants)
      std::memcpy(&constants[4 * constant.slot], valueOf(constant).data(), sizeof(Vec4));
    // Lists the slots in the order of the program's inputs, which is how the core matches a
    // fetched element to the register that expects it.
    std::vector<uint8_t> semantics;
    for (const shader::InputRecord& input : vertex.inputs) semantics.push_back(static_cast<uint8_t>(input.slot));

    const auto core = std::make_unique<gpu::ShaderCore>(faults_);
    // The fetch program finds the vertex index in the first component of register 0. Index 1
    // rather than 0 makes the stride matter: a fetch that ignored it would read the first vertex,
    // which the tests fill with other data.
    core->registerAt(0)[0].setInteger(0, 1);
    // The last argument is the lane mask; lane 0 alone runs, so lane 0 of the exported position is
    // what counts.
    EXPECT_TRUE(core->run({.program = code.get(),
                           .constants = constants,
                           .loopConstants = {},
                           .vertices = this,
                           .fetchProgram = fetchCode.get(),
                           .inputSemantics = semantics},
                          1));
    const gpu::LaneVector& position = *core->exported(yolt::ExportType::Position, yolt::target::kPosition);
    return {position[0][0], position[1][0], position[2][0], position[3][0]};
  }

  shader::ShaderCompileState state{nullptr, test::kRoomyLimits, test::kRoomyLimits, {}};
  std::vector<Bytes> streams;

 private:
  static constexpr size_t kRowBytes = 28;
  // Reads one 32-bit word of the fetch program's image, whose rows hold 7 words each.
  uint32_t word(size_t row, size_t column) const {
    return LoadUnaligned<uint32_t>(&image_[kRowBytes * row + 4 * column]);
  }

  // Called by the core for each vertex fetch. It serves lane 0 and leaves the other lanes of the
  // result as they were, which suffices because run() starts a single lane.
  bool fetch(const yolt::VertexFetch& fetch, const gpu::LaneRow& indices, gpu::LaneMask,
             gpu::LaneVector& result) override {
    using enum gpu::Numeric;
    // The instruction's number format and sign bit choose the conversion: plain integers become
    // floats of the same value, normalised ones are scaled to 0..1 or -1..1. Signed normalised
    // data has two mappings, and the instruction says which of them applies.
    const bool isNormalized = fetch.number == yolt::FetchNumber::Normalized;
    const gpu::Numeric whenSigned = !isNormalized ? Sscaled : fetch.signedWithoutZero ? SnormWithoutZero : Snorm;
    const gpu::ElementCodec codec(yolt::DataFormat(fetch.dataFormat), fetch.isSigned ? whenSigned
                                                                      : isNormalized ? Unorm
                                                                                     : Uscaled);
    // Fetch constants of the vertex streams start at kFirstStream, so the difference indexes the
    // test's streams.
    const size_t stream = fetch.buffer - yolt::buffer::kFirstStream;
    // The stride is the first word of row 2 + stream in the image, so it comes from the compiled
    // fetch program and not from the test. For index 1, stride 40 and offset 8 the element starts
    // at byte 48. Both at() calls throw when a fetch leaves the streams or starts beyond the data.
    const auto value =
        codec.decode(&streams.at(stream).at(indices.integer(0) * word(2 + stream, 0) + fetch.byteOffset));
    for (int c = 0; c < 4; ++c) result[c][0] = value[c];
    return true;
  }

  Bytes image_;
  gpu::FaultList faults_;
};

// Runs each instruction twice, as machine code on the core and as IL in the reference interpreter,
// and compares the positions. The IL comes out of the same compile, so this checks the steps after
// it; the translation from assembly has its own tests.
TEST_F(CompileTest, EveryVertexInstructionReachesTheShaderCore) {
  const Vec4 input = {2, -0.75f, 1.5f, 3};
  // The vertex that is read is the second one; the zeros before it would show up if the index or
  // the stride were lost.
  streams = {BytesOf(std::vector{Vec4{}, input})};
  const shader::CompiledProgram fetch = compile({{.stride = 16}});
  for (const char* code : {"ABS o, -v.yxwz",
                           "ADD o, v, p[1]",
                           "DP3 o.xz, v, p[0]",
                           "DP4 o, v, -p[1]",
                           "DPH o, v, p[0]",
                           "DST o, v, p[0]",
                           "EX2 o, v.y",
                           "EXP o, v.z",
                           "FLR o, v",
                           "FRC o, v",
                           "LG2 o, v.w",
                           "LIT o, v.xzyw",
                           "LOG o, v.w",
                           "MAD o, v, p[1], {0.5, 7}",
                           "MAX o, v, p[0]",
                           "MIN o, v, p[0]",
                           "MUL o.yw, v.wzyx, p[1]",
                           "POW o, v.x, v.z",
                           "RCP o, v.y",
                           "RSQ o, v.y",
                           "SGE o, v, p[0]",
                           "SLT o, v, p[0]",
                           "SUB o, p[0], v",
                           "SWZ o, v, -1, 0, -z, x",
                           "XPD o.xyz, v, p[0]",
                           "ARL A.x, v.w; ADD t, v, p[A.x - 2]; MUL o, t, p[A.x + 2]"}) {
    // The MOV in front fills all of o, so the channels that a masked case such as "DP3 o.xz"
    // leaves alone still have a defined value to compare. In the ARL case v.w is 3, so the two
    // reads are p[1] and p[5], both inside the eight elements.
    const shader::CompiledProgram program =
        compile(std::string("!!ARBvp1.0 ATTRIB v = vertex.position; OUTPUT o = result.position; TEMP t; ADDRESS A;"
                            "PARAM p[] = {program.env[0..7]}; MOV o, v;") +
                code + "; END");
    ASSERT_EQ(program.status, shader::ProgramStatus::Compiled) << code << program.message;
    test::IlReference reference;
    reference.set({il::RegisterType::Vertex}, input);
    // The constants go in by the slot that the compiler chose, since the IL names them by slot.
    for (const shader::ConstantRecord& constant : program.constants)
      reference.set(il::Constant(constant.slot), valueOf(constant));
    reference.run(il::Decode(program.il).value());
    const Vec4 result = run(program, fetch);
    EXPECT_TRUE(test::NearlyEqual(result, reference.get({il::RegisterType::Pos})))
        << code << testing::PrintToString(result);
  }
}

// Combines eight data types with eight variants: 1 to 4 components, first as plain numbers and
// then normalised. Components that are not fetched have to come out as 0, 0, 0, 1.
TEST_F(CompileTest, FetchProgramsDeliverEveryFormat) {
  using enum shader::FetchDataType;
  const struct {
    shader::FetchDataType type;
    Bytes data;
    float first;
    // The sign picks the formula below. A signed byte of -100 gives (2 * -100 + 1) / 255, about
    // -0.78, and an unsigned 200 gives 200 / 255. The range of 1 for the float types means that
    // normalising leaves them unchanged.
    double range;  ///< Of the normalised values; negative for a signed type.
  } kCases[] = {{Byte, BytesOf<int8_t>({-100, 2, 3, 4}), -100, -255},
                {UnsignedByte, BytesOf<uint8_t>({200, 2, 3, 4}), 200, 255},
                {Short, BytesOf<int16_t>({-30000, 2, 3, 4}), -30000, -65535},
                {UnsignedShort, BytesOf<uint16_t>({60000, 2, 3, 4}), 60000, 65535},
                {Int, BytesOf<int32_t>({-(1 << 30), 2, 3, 4}), -0x1p30f, -0x1p32},
                {UnsignedInt, BytesOf<uint32_t>({3u << 30, 2, 3, 4}), 0x3p30f, 0x1p32},
                {Float, BytesOf<float>({-1.5f, 2, 3, 4}), -1.5f, 1},
                {Half, BytesOf<uint16_t>({0xBE00, 0x4000, 0x4200, 0x4400}), -1.5f, 1}};
  const shader::CompiledProgram program = compile(kPassThrough);
  for (const auto& c : kCases) {
    for (uint32_t variant = 0; variant < 8; ++variant) {
      // The stride grows from 0 to 140 bytes. With variant 0 the first and the second vertex are
      // the same element, which is why the stream below then has no padding.
      const uint32_t components = variant % 4 + 1, stride = 20 * variant;
      const bool normalized = variant >= 4;
      // Zeros as long as one stride, so that the data starts exactly at vertex 1.
      streams = {Bytes(stride)};
      streams[0].insert(streams[0].end(), c.data.begin(), c.data.end());
      Vec4 expected = {0, 0, 0, 1};
      for (uint32_t i = 0; i < components; ++i) {
        // The later components are 2, 3 and 4 in every case. The calculation stays in double
        // because large integers such as 2 * -2^30 + 1 do not fit a float exactly.
        const double value = i ? i + 1.0 : c.first;
        expected[i] = static_cast<float>(!normalized   ? value
                                         : c.range < 0 ? (2 * value + 1) / -c.range
                                                       : value / c.range);
      }
      const Vec4 result = run(program, compile({{false, components, c.type, normalized, stride}}));
      EXPECT_TRUE(test::NearlyEqual(result, expected))
          << int(c.type) << " " << variant << testing::PrintToString(result);
    }
  }
  // Requests that cannot be met are reported through the status: a type without support, and a
  // slot beyond the last one.
  EXPECT_EQ(compile({{.type = Double}}).status, shader::ProgramStatus::Failed);
  EXPECT_EQ(compile({{.slot = 32}}).status, shader::ProgramStatus::Failed);
}

// The program computes t = 10 * t + attribute for ten inputs, so each input becomes one decimal
// digit and a swapped or shifted one shows at its place. The first four digits are zero to keep
// the number, 456789, small enough for a float to hold exactly.
TEST_F(CompileTest, MergedFetchesReadTheSameAsSeparateOnes) {
  constexpr uint32_t kInputs = 10;
  std::string text = "!!ARBvp1.0 TEMP t; MOV t, 0;";
  std::vector<shader::FetchElementDescription> elements;
  std::vector<float> vertices(2 * kInputs);
  for (uint32_t n = 0; n < kInputs; ++n) {
    text += "MAD t, t, 10, vertex.attrib[" + std::to_string(n) + "];";
    // The offset tells where this element lies relative to the others, which is what makes them
    // candidates for one fetch.
    elements.push_back({.components = 1, .stride = 4 * kInputs, .stream = n, .slot = n, .offset = 4 * n});
    vertices[kInputs + n] = n > 3 ? static_cast<float>(n) : 0;
  }
  // Stream n already starts at float n of the vertex, so a separate fetch must not add the
  // element's offset again: input 9 would then land on float 10 + 9 + 9 = 28 of 20. A merged fetch
  // reads its neighbours from the stream it uses, which is why each stream runs to the end of the
  // data.
  for (uint32_t n = 0; n < kInputs; ++n) streams.push_back(BytesOf(std::vector(vertices.begin() + n, vertices.end())));
  const shader::CompiledProgram program = compile(text + "MOV result.position, t; END");
  for (bool merges : {false, true}) {
    // The vertex program stays the same; the setting affects the fetch program compiled in the
    // next line.
    state.settings.mergeFetches = merges;
    EXPECT_EQ(run(program, compile(elements))[0], 456789);
  }
}

// The program weights the three corners by 1, 10 and 100 and adds the second stream. Vertices 1, 2
// and 3 give x = 1 + 20 + 300 = 321 and y = 642, and z = 1 comes from the second stream, so a
// corner in the wrong register changes the digits.
TEST_F(CompileTest, TessellatedFetchesReadEveryCornerOfThePatch) {
  // Vertex n holds (n, 2n, 0, 0) in the first stream and (0, 0, 1, 0) in the second.
  std::vector<Vec4> first, second;
  for (float n = 0; n < 5; ++n) {
    first.push_back({n, 2 * n, 0, 0});
    second.push_back({0, 0, 1, 0});
  }
  streams = {BytesOf(first), BytesOf(second)};
  const shader::CompiledProgram program = compile(
      "!!ARBvp1.0 TEMP t; MOV t, vertex.attrib[0]; MAD t, vertex.attrib[1], 10, t; MAD t, vertex.attrib[2], 100, t;"
      "ADD result.position, t, vertex.attrib[3]; END");
  shader::ProgramCompileRecord record;
  record.fetchStreams = {.tessellated = 1, .cornerCount = 3};
  constexpr uint32_t kNone = shader::FetchStreamTable::kUnused;
  // The position in the list is the corner and the value is the register that receives it. The
  // second stream delivers its corner 1 alone, to register 3.
  record.fetchStreams.streams[0].registers = {0, 1, 2, kNone};
  record.fetchStreams.streams[1].registers = {kNone, 3, kNone, kNone};
  const std::vector<shader::FetchElementDescription> elements = {{.stride = 16, .stream = 0},
                                                                 {.stride = 16, .stream = 1}};
  // The patch starts at vertex 1, so its corners are vertices 1, 2 and 3.
  for (const shader::TargetClass target : {shader::TargetClass::Yolt71A, shader::TargetClass::Yolt81}) {
    shader::CompileOptionsRecord options;
    options.fetchStreams = record.fetchStreams;
    // Built directly, because the fixture's manager compiles for one chip and this loop needs two.
    // The layout must fit the target, or the fetch code is decoded wrongly; the vertex program
    // keeps the wide layout in both rounds.
    const shader::CompiledProgram fetch(shader::BuildFetchProgram(target, options, elements));
    const auto layout = target == shader::TargetClass::Yolt81 ? yolt::AluLayout::Narrow : yolt::AluLayout::Wide;
    const Vec4 result = run(program, fetch, layout);
    EXPECT_TRUE(test::NearlyEqual(result, {321, 642, 1, 0})) << int(target) << testing::PrintToString(result);
  }
  // A patch of four corners is refused as a whole, even though the table names no register for the
  // fourth.
  record.fetchStreams.cornerCount = 4;
  EXPECT_EQ(compile(elements, record).status, shader::ProgramStatus::Failed);
}

// Checks two extra parts of the binary: the map from the attributes to the inputs of the
// processor's program, and a small GPU program that takes over the finished vertices. The same
// text is compiled with the setting off first, when the map has to be empty.
TEST_F(CompileTest, VertexProgramsForTheSoftwarePathMapTheirInputsAndPassTheResultsOn) {
  // Attributes 2 and 3 are read, as registers 0 and 1; position, colour and a texture set are written.
  const std::string text =
      "!!ARBvp1.0 ATTRIB a = vertex.attrib[2]; MOV result.position, a; MOV result.color, vertex.attrib[3];"
      "MOV result.texcoord[1], a; END";
  EXPECT_TRUE(shader::ReadShaderBinary(compile(text).binary)->softwareInputMap.empty());

  state.settings.softwareVertexFallback = true;
  const shader::ShaderContents contents = shader::ReadShaderBinary(compile(text).binary).value();
  std::vector<std::pair<uint32_t, uint32_t>> map;
  for (const shader::InputRecord& mapped : contents.softwareInputMap) {
    EXPECT_EQ(mapped.kind, shader::InputKind::VertexAttribute);
    // Stops the test before the slot is used as an index in the next line.
    ASSERT_LT(mapped.slot, contents.inputs.size());
    EXPECT_EQ(contents.inputs[mapped.slot].slot, mapped.index);
    map.push_back({mapped.index, contents.inputs[mapped.slot].index});
  }
  // Pairs of register and attribute: register 0 receives attribute 2, and register 1 attribute 3.
  EXPECT_EQ(map, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 2}, {1, 3}}));

  // The processor's vertex holds position, colour and texture set in that order; the pass-through program reads
  // them from its inputs 1 to 3, which the device feeds from semantics 0 to 2.
  ASSERT_FALSE(contents.passThroughCode.empty());
  // The pass-through code comes without a binary of its own, so one is put around it here; run()
  // can then treat it like any compiled program. It needs the machine of the original contents and
  // an input list, as the semantics are taken from that.
  shader::ShaderContents passThrough{.stage = shader::BinaryStage::Vertex, .machine = contents.machine};
  passThrough.code = contents.passThroughCode;
  for (uint32_t n = 0; n < 3; ++n) passThrough.inputs.push_back({.index = n + 1, .slot = n});
  shader::CompiledProgram program;
  program.binary = shader::WriteShaderBinary(passThrough);
  const Vec4 position = {1, 2, 3, 4};
  // The second vertex of the first stream is the position. Colour and texture set are zeros, so a
  // mix-up of the inputs would give a zero position.
  streams = {BytesOf(std::vector{Vec4{}, position}), BytesOf(std::vector<Vec4>(2)), BytesOf(std::vector<Vec4>(2))};
  const shader::CompiledProgram fetch = compile({{.stride = 16, .stream = 0, .slot = 0},
                                                 {.stride = 16, .stream = 1, .slot = 1},
                                                 {.stride = 16, .stream = 2, .slot = 2}});
  EXPECT_EQ(run(program, fetch), position);
}

TEST_F(CompileTest, ReportsErrorsAndWhatAFragmentProgramNeeds) {
  const shader::CompiledProgram bad = compile("!!ARBfp1.0\nMOV result.color, nothing;\nEND");
  EXPECT_EQ(bad.status, shader::ProgramStatus::Failed);
  // The header line has 11 characters with its newline and "MOV result.color, " has 18, so the
  // unknown name starts at 29.
  EXPECT_EQ(bad.errorPosition, 29);
  EXPECT_TRUE(bad.binary.empty());
  EXPECT_EQ(compile("!!ARBvp1.0 END").status, shader::ProgramStatus::Failed);
  // An IL token stream that breaks off must end in a failed status as well.
  const uint32_t cutShort[] = {1, 0x200, 71};
  EXPECT_EQ(CompileProgramObject(state, {}, {.type = shader::ProgramType::IlVertex, .tokens = cutShort}).status,
            shader::ProgramStatus::Failed);

  const shader::CompiledProgram good =
      compile("!!ARBfp1.0 OPTION ARB_fog_exp; TEX result.color, fragment.texcoord[2], texture[3], CUBE; END");
  ASSERT_EQ(good.status, shader::ProgramStatus::Compiled) << good.message;
  EXPECT_EQ(good.errorPosition, -1);
  // Masks have one bit per unit: texture[3] gives 1 << 3 = 8, and further down texcoord[2] gives 1
  // << 2 = 4. The fog slot is set although the text does not read the fog coordinate itself,
  // because the fog option needs it.
  EXPECT_EQ(good.info.samplerMask, 8u);
  EXPECT_EQ(good.info.samplers[3].target, shader::TextureTarget::CubeMap);
  EXPECT_EQ(good.info.fragmentInputs.texCoordMask, 4u);
  EXPECT_EQ(good.info.fragmentInputs.fogSlot, 7);
}

// The texts registered here differ from the compiled one in blanks, line breaks and remarks, so a
// match must not depend on these. After the second entry is removed the compile fails whether or
// not the first one is applied, since "!!ARBvp1.0 END" does not compile either.
TEST_F(CompileTest, ReplacesRegisteredTexts) {
  const std::string broken = "!!ARBvp1.0 # a remark\nWRONG;\nEND";
  shader::ReplacementPrograms& replacements = state.manager->replacements;
  replacements.add("!!ARBvp1.0 WRONG; END", "!!ARBvp1.0 END", false);
  const uint32_t id = replacements.add("!!ARBvp1.0\tWRONG;END#", kPassThrough, true);
  // Equal bytes prove that the replacement was compiled, and not just that something succeeded.
  EXPECT_EQ(compile(broken).binary, compile(kPassThrough).binary);
  replacements.remove(id);
  EXPECT_EQ(compile(broken).status, shader::ProgramStatus::Failed);
}

// While the fixture holds the manager, a further call to initialise returns the same one, and the
// matching shutdown must leave it alive for the other thread. Each round therefore pairs the two
// calls.
TEST_F(CompileTest, ThreadsShareTheManagerAndGetTheSameBytes) {
  const shader::ShaderBinary alone = compile(kPassThrough).binary;
  ASSERT_FALSE(alone.empty());
  const auto work = [&] {
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(shader::InitShaderCompiler({}, {}, {}), state.manager);
      EXPECT_EQ(compile(kPassThrough).binary, alone);
      shader::ShutdownShaderCompiler(state.manager);
    }
  };
  std::thread other(work);
  work();
  // Must come before the end of the test, because the thread uses the local variables by
  // reference.
  other.join();
}

}  // namespace
}  // namespace vek

namespace vek {
namespace {

// Makes a program of a chosen length, about one ALU instruction per ADD. The remainder keeps the
// parameter index within 0 to 89 for any length.
std::string LongVertexProgram(int adds) {
  std::string text = "!!ARBvp1.0 TEMP r; MOV r, vertex.position;";
  for (int i = 0; i < adds; ++i) text += " ADD r, r, program.env[" + std::to_string(i % 90) + "];";
  return text + " MOV result.position, r; END";
}

/// A Vorn chip's compiler manager, whose vertex programs may say this many ALU instructions.
struct VornCompiles {
  explicit VornCompiles(int aluInstructions) {
    // Has to be set before the manager is created, which receives the limits in the next
    // statement.
    state.vertexLimits.aluInstructions.native = aluInstructions;
    state.manager = shader::InitShaderCompiler({shader::TargetClass::Vorn56}, state.fragmentLimits, state.vertexLimits);
  }
  ~VornCompiles() { shader::ShutdownShaderCompiler(state.manager); }

  shader::CompiledProgram compile(const std::string& text) const {
    return shader::CompileProgramObject(state, {}, {shader::ProgramType::ArbVertex, text});
  }
  static Bytes codeOf(const shader::CompiledProgram& program) {
    return shader::ReadShaderBinary(program.binary).value().code;
  }

  shader::ShaderCompileState state{nullptr, test::kRoomyLimits, test::kRoomyLimits, {}};
};

// The order of the compiles matters: the first success on this manager provides the code that a
// refused program carries later, so nothing else may be compiled before it.
TEST(VornVertexCompile, AProgramCarriesItsCodeImageOrTheFirstThatCompiled) {
  const VornCompiles vorn(1024);
  const shader::CompiledProgram first =
      vorn.compile("!!ARBvp1.0 MAD result.position, vertex.position, program.env[0], program.env[1]; END");
  ASSERT_EQ(first.status, shader::ProgramStatus::Compiled) << first.message;
  const Bytes image = VornCompiles::codeOf(first);
  const std::optional<vorn::vertex::CodeImage> section = vorn::vertex::CodeImage::Read(image);
  ASSERT_TRUE(section);
  EXPECT_GE(section->instructionCount(), 1u);
  // The program has no branches, calls or loops, so it needs no flow records.
  EXPECT_EQ(section->flowRecordCount(), 0u);

  const shader::CompiledProgram second = vorn.compile(LongVertexProgram(3));
  ASSERT_EQ(second.status, shader::ProgramStatus::Compiled) << second.message;
  // Without this difference, the comparison at the end could not tell the first program from the
  // most recent one.
  EXPECT_NE(VornCompiles::codeOf(second), image);

  // Beyond the unit's instructions, but within what the device lets a program say: no program of its own, which an
  // assembly program reports as a failure.
  const shader::CompiledProgram refused = vorn.compile(LongVertexProgram(300));
  EXPECT_EQ(refused.status, shader::ProgramStatus::Failed);
  EXPECT_EQ(refused.message, "Unable to compile vertex shader on hardware");
  EXPECT_EQ(VornCompiles::codeOf(refused), image) << "the first program that compiled stands in";
}

// The same 300 additions as in the test above, but with a device limit of 256, which gives the
// more specific status instead of a plain failure.
TEST(VornVertexCompile, AProgramBeyondTheDevicesLimitSaysSo) {
  const VornCompiles vorn(256);
  EXPECT_EQ(vorn.compile(LongVertexProgram(300)).status, shader::ProgramStatus::TooManyAluInstructions);
}

/// Installs the software vertex path's builder for the length of a test.
struct VariantBuilderScope {
  // The factory is global, so it is taken back at the end to keep other tests from building
  // variants. Declare the scope before the compiler manager, so that it is destroyed after it.
  VariantBuilderScope() { shader::SetSoftwareVertexCompilerFactory(jit::CreateSoftVapProgramBuilder); }
  ~VariantBuilderScope() { shader::SetSoftwareVertexCompilerFactory(nullptr); }
};

/// The binary's variants in 32-bit and 64-bit code, as many of either; 0 when the binary carries none.
size_t VariantGroupsOf(const shader::CompiledProgram& program) {
  // Throws if the binary cannot be read, so a program that was refused must still come with a
  // readable one.
  const shader::SoftwareVertexDescription variants = shader::ReadShaderBinary(program.binary).value().softwareVertex;
  EXPECT_EQ(variants.sets[0].size(), variants.sets[1].size());
  return variants.sets[1].size();
}

// With the processor's vertex path on, a program that the unit refuses runs there, unless it is longer than the device
// allows, which is said first, or it asks for noise, which the path leaves alone. The binary of one that runs there
// carries its variants.
TEST(VornVertexCompile, ARefusedProgramRunsOnTheProcessorUnlessTooLongOrNoisy) {
  const VariantBuilderScope builder;
  struct Case {
    int deviceLimit;
    const char* more;
    shader::ProgramStatus status;
  };
  const Case cases[] = {
      {1024, "", shader::ProgramStatus::SoftwareVertexPath},
      {1024, "noise r1, v0; add r0, r0, r1;", shader::ProgramStatus::NotSupportedByHardware},
      {256, "", shader::ProgramStatus::TooManyAluInstructions},
      {256, "noise r1, v0; add r0, r0, r1;", shader::ProgramStatus::TooManyAluInstructions},
  };
  for (const Case& c : cases) {
    VornCompiles vorn(c.deviceLimit);
    // Can be set after the manager was created, since the settings go along with each compile.
    vorn.state.settings.softwareVertexPath = true;
    std::string text = "vertex; dclv v0; mov r0, v0;";
    // 300 additions exceed what the unit can hold, as well as the limit of 256, but stay below
    // 1024.
    for (int i = 0; i < 300; ++i) text += " add r0, r0, c" + std::to_string(i % 90) + ";";
    const il::Tokens tokens = il::Encode(test::AssembleIl(text + c.more + " mov pos0, r0"));
    const shader::CompiledProgram compiled =
        shader::CompileProgramObject(vorn.state, {}, {.type = shader::ProgramType::IlVertex, .tokens = tokens});
    EXPECT_EQ(compiled.status, c.status) << c.deviceLimit << " " << c.more << ": " << compiled.message;
    // Holds in both directions: variants are present exactly when the program runs on the
    // processor.
    EXPECT_EQ(VariantGroupsOf(compiled) > 0, c.status == shader::ProgramStatus::SoftwareVertexPath) << c.more;
  }
}

// A program that the unit runs carries the path's variants as well, for the devices that import them.
TEST(YoltVertexCompile, WithTheVertexPathOnTheBinaryCarriesItsVariants) {
  // Installed for both rounds, so that the setting alone decides whether there are variants.
  const VariantBuilderScope builder;
  for (const bool pathOn : {false, true}) {
    shader::ShaderCompileState state{nullptr, test::kRoomyLimits, test::kRoomyLimits, {}};
    state.settings.softwareVertexPath = pathOn;
    state.manager = shader::InitShaderCompiler({shader::TargetClass::Yolt70}, state.fragmentLimits, state.vertexLimits);
    const shader::CompiledProgram compiled =
        shader::CompileProgramObject(state, {},
                                     {shader::ProgramType::ArbVertex,
                                      "!!ARBvp1.0 DP4 result.position.x, vertex.position, program.env[0];"
                                      " MOV result.position.yzw, vertex.position;"
                                      " MUL result.color, vertex.color, program.env[1]; END"});
    // Comes before the assertion, which would leave the test early on failure and skip it.
    shader::ShutdownShaderCompiler(state.manager);
    ASSERT_EQ(compiled.status, shader::ProgramStatus::Compiled) << compiled.message;
    EXPECT_EQ(VariantGroupsOf(compiled) > 0, pathOn);
  }
}

}  // namespace
}  // namespace vek

namespace vek {
namespace {

// The two parameters of a MAD are three apart modulo 8 and therefore differ; for i = 6 they are 6
// and 1.
std::string LongFragmentProgram(int mads) {
  std::string text = "!!ARBfp1.0 TEMP r; MOV r, fragment.texcoord[0];";
  for (int i = 0; i < mads; ++i) {
    text += " MAD r, r, program.env[" + std::to_string(i % 8) + "], program.env[" + std::to_string((i + 3) % 8) + "];";
  }
  return text + " MOV result.color, r; END";
}

// The base pixel unit runs 64 ALU instructions: a program that needs more is reported as such once it compiled.
TEST(VornFragmentCompile, MoreAluInstructionsThanTheUnitRunsSaySo) {
  shader::ShaderCompileState state{nullptr, test::kRoomyLimits, test::kRoomyLimits, {}};
  state.fragmentLimits.aluInstructions.native = 64;
  state.manager = shader::InitShaderCompiler({shader::TargetClass::Vorn52}, state.fragmentLimits, state.vertexLimits);
  // Both compiles use the same manager and differ in their length alone.
  const auto compile = [&](int mads) {
    return shader::CompileProgramObject(state, {}, {shader::ProgramType::ArbFragment, LongFragmentProgram(mads)});
  };
  const shader::CompiledProgram tooLong = compile(64);
  EXPECT_EQ(tooLong.status, shader::ProgramStatus::TooManyAluInstructions) << "65 with the output's move";
  EXPECT_NE(tooLong.message.find("too many ALU instructions"), std::string::npos) << tooLong.message;
  // 62 MADs and the move make 63, which fits. The check rules out this one status and does not
  // demand success.
  EXPECT_NE(compile(62).status, shader::ProgramStatus::TooManyAluInstructions);
  shader::ShutdownShaderCompiler(state.manager);
}

}  // namespace
}  // namespace vek
