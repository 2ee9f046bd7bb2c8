/*
 * Assembles short IL programs into software vertex programs, checks how their outputs are laid
 * out, and links them to fetch code. A program comes from buildProgram on the context's path;
 * SelectFetchCode then matches it with a fetch object, and LinkProgramFetch joins the program to
 * the record found. Programs, fetch records and links sit in the owner that the path exposes, so
 * the tests count entries there. The path's factory has to be registered before a context is
 * created, and the context goes before its device.
 */
#include "jit/draw/program_manager.h"

#include <set>

#include <gtest/gtest.h>

#include "device/device_fixture.h"
#include "device/hw_context.h"
#include "il/codec.h"
#include "jit/draw/fetch_cache.h"
#include "jit/draw/soft_vap_context.h"
#include "jit/run.h"
#include "shader/binary/shader_binary.h"
#include "shader/program_requests.h"
#include "support/il_text.h"

namespace vek::jit {

using device::VertexInputTables;
using shader::FetchInputRecord;

namespace {

// FormatByteOf gives a format byte or nothing, SoftVapFormatCode turns that byte into a code, and
// the code indexes kVertexFetchFormats. Three floats, for example, end at code 2, whose table row
// must again say three components.
TEST(SoftVapFormats, EveryVertexFormatHasAFetchFormatOfItsOwnKind) {
  struct Case {
    FetchInputRecord element;
    std::optional<uint32_t> code;
  };
  using enum shader::FetchDataType;
  const auto element = [](shader::FetchDataType type, uint32_t components, bool normalized) {
    return FetchInputRecord{.normalized = normalized, .components = components, .type = static_cast<uint32_t>(type)};
  };
  // The normalized flag makes no difference to floats: both three-float rows expect code 2. A
  // double, or an element without components, has no format, which the empty optional stands for.
  const Case kCases[] = {
      {element(Float, 3, false), 2},
      {element(Float, 3, true), 2},
      {element(UnsignedByte, 4, true), 8},
      {element(Byte, 1, false), 30},
      {element(Short, 2, true), 9},
      {element(UnsignedShort, 3, false), 41},
      {element(Int, 4, true), 67},
      {element(UnsignedInt, 1, true), 68},
      {element(Half, 3, false), 52},
      {element(Double, 2, false), std::nullopt},
      {element(Float, 0, false), std::nullopt},
  };
  for (const Case& c : kCases) {
    const std::optional<uint8_t> format = FormatByteOf(c.element);
    ASSERT_EQ(format.has_value(), c.code.has_value()) << c.element.type << " " << c.element.components;
    // The assertion above has shown that both sides are empty here, so there is no expected code
    // to compare with; going on would read an empty optional.
    if (!format) continue;
    EXPECT_EQ(SoftVapFormatCode(*format), *c.code) << c.element.type << " " << c.element.components;
    // The table and the JIT's formats agree on what an element holds.
    const VertexFetchFormat& fetch = kVertexFetchFormats[*c.code];
    EXPECT_EQ(fetch.components, c.element.components);
  }
}

// Programs and fetch objects made in a test body are locals of that body, so they are gone before
// TearDown counts the allocations.
class SoftVapProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kernel.selectAdapter("yolt"));
    // The context gets its path from this factory while it is being created, so registering it any
    // later would come too late.
    device::SetSoftwareVertexPathFactory(CreateSoftVapPathForContext);
    device = device::CreateDevice(nullptr, deviceOptions, {});
    context = device::CreateHwContext(*device, nullptr);
    path = static_cast<SoftVapContext*>(context->softVapPipeline());
    ASSERT_NE(path, nullptr);
  }
  void TearDown() override {
    // The factory outlives the fixture, so it is cleared for the tests that follow. The allocation
    // count means something only after both the context and the device have gone.
    device::SetSoftwareVertexPathFactory(nullptr);
    context.reset();
    device.reset();
    EXPECT_EQ(kernel.counter("liveAllocations"), 0u);
  }

  // Returns null when the path cannot build the program, so callers check the result before they
  // cast it. In the inputs, sourceOfSlot names the stream that feeds each input register.
  std::unique_ptr<device::SoftwareVertexProgram> build(std::string_view text, const VertexInputTables& inputs) {
    shader::ShaderContents contents;
    contents.il = il::Encode(test::AssembleIl(text));
    return path->buildProgram(contents, inputs);
  }

  kernel::KernelDriver& kernel = kernel::KernelDriver::Instance();
  // SetUp reads this when it creates the device, so a derived fixture can still replace it in its
  // constructor.
  config::DeviceOptionRecord deviceOptions{.softVap = true};
  // Declared before the context, so that the context is destroyed first even when the members are
  // left to clean up by themselves.
  std::unique_ptr<device::HwDevice> device;
  std::unique_ptr<device::HwContext> context;
  // Not owned, and not to be used once the context has been reset.
  SoftVapContext* path = nullptr;
};

TEST_F(SoftVapProgramTest, OutputsLieWhereTheProgramWritesThemAndInputsComeFromTheirStreams) {
  VertexInputTables inputs;
  // Inputs 0, 1 and 3 read streams 2, 5 and 0, so a mix-up of input and stream shows in the masks:
  // bits 0, 1 and 3 give 0b1011, while bits 0, 2 and 5 give 0b100101.
  inputs.sourceOfSlot[0] = 2;
  inputs.sourceOfSlot[1] = 5;
  inputs.sourceOfSlot[3] = 0;
  const auto built = build("vertex; mov pos0, v0; mov pricolor0, v3; mov texcoord0, v1", inputs);
  ASSERT_TRUE(built);
  const auto& program = static_cast<const SoftVapProgram&>(*built);
  EXPECT_EQ(program.inputMask(), 0b1011u);
  EXPECT_EQ(program.streamMask(), 0b100101u);
  EXPECT_EQ(program.streamOfInput()[1], 5u);

  const SoftVapOutputLayout& layout = program.layout();
  ASSERT_EQ(layout.entries.size(), 3u);
  // The position's four floats fill bytes 0 to 15, the packed colour takes 4 bytes at 16, and the
  // texture coordinate's four floats run from 20 to the vertex's end at 36.
  const uint32_t expected[3][4] = {{0, 0, 4, 0}, {2, 16, 4, 1}, {6, 20, 4, 0}};  // slot, offset, components, packed
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(layout.entries[i].slotCode, expected[i][0]) << i;
    EXPECT_EQ(layout.entries[i].offset, expected[i][1]) << i;
    EXPECT_EQ(layout.entries[i].components, expected[i][2]) << i;
    EXPECT_EQ(layout.entries[i].packed, expected[i][3] != 0) << i;
  }
  EXPECT_EQ(layout.vertexSize, 36u);
  EXPECT_EQ(layout.colorOffsets[static_cast<int>(ColorSlot::FrontPrimary)], 16u);
  // The program writes no back colour, so its offset is 0. That cannot be mistaken for a colour in
  // this layout, because the position lies there.
  EXPECT_EQ(layout.colorOffsets[static_cast<int>(ColorSlot::BackPrimary)], 0u);
  EXPECT_EQ(layout.genericComponents[0], 4u);
  EXPECT_EQ(program.outputCount(), 3u);

  // The GPU reads them back as semantics 0 to 2 from one stream of the vertex's size, the colour as bytes.
  const device::SoftwareVertexProgram::Output output = program.output(true);
  ASSERT_NE(output.fetch, nullptr);
  ASSERT_EQ(output.fetch->allElements().size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    const FetchInputRecord& element = output.fetch->allElements()[i];
    // These are running numbers, not the layout's slot codes 0, 2 and 6.
    EXPECT_EQ(element.slot, i);
    EXPECT_EQ(element.stride, 36u);
    EXPECT_EQ(element.components, 4u);
  }
  EXPECT_EQ(output.fetch->allElements()[1].normalized, 1u);
  EXPECT_EQ(output.fetch->allElements()[1].type, static_cast<uint32_t>(shader::FetchDataType::UnsignedByte));
  const std::vector<uint32_t> description(output.description.begin(), output.description.end());
  // The vector starts as zeros, so an output that the program does not write must be 0 in the
  // description.
  std::vector<uint32_t> expectedDescription(21);
  expectedDescription[0] = 4;  // the front colour, whole
  expectedDescription[4] = 4;  // the first texture set
  EXPECT_EQ(description, expectedDescription);
}

// The arrays are indexed by the input slot, and deviceStream gives the element's place in the
// list. The element for slot 3 comes first, so deviceStream[3] is 0; the one for slot 0 comes
// second and gives 1.
TEST(SoftVapFetchObjectTest, InputsFindTheirElementsByTheInputThatEachFillsNotByItsStream) {
  const SoftVapFetchObject layout(std::vector<FetchInputRecord>{{.slot = 3, .stride = 16, .components = 4, .type = 6},
                                                                {.slot = 0, .stride = 4, .components = 4, .type = 1}});
  EXPECT_EQ(layout.deviceStream[3], 0u);
  EXPECT_EQ(layout.strideOfStream[3], 16u);
  EXPECT_EQ(layout.deviceStream[0], 1u);
  EXPECT_EQ(layout.strideOfStream[0], 4u);
  // No element fills input 1, so its format stays 0.
  EXPECT_EQ(layout.formatOfStream[1], 0u);
}

TEST_F(SoftVapProgramTest, AProgramThatOutlivesItsContextKeepsItsJitContextUntilItGoes) {
  // Taken after SetUp, so the count includes the owner that belongs to this fixture's context;
  // hence the last check expects one fewer.
  const uint32_t owners = JitObjectOwner::LiveCount();
  const uint32_t deferred = SoftVapContext::DeferredCount();
  auto first = build("vertex; mov pos0, v0", {});
  auto second = build("vertex; mul pos0, v0, c0", {});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(path->programOwner().programs.size(), 2u);

  context.reset();
  // Two programs still need the JIT context, so it is deferred and its object owner stays alive.
  // Releasing the first program changes nothing; the second is the last user and frees it.
  EXPECT_EQ(SoftVapContext::DeferredCount(), deferred + 1);
  EXPECT_EQ(JitObjectOwner::LiveCount(), owners);
  first.reset();
  EXPECT_EQ(SoftVapContext::DeferredCount(), deferred + 1);
  second.reset();
  EXPECT_EQ(SoftVapContext::DeferredCount(), deferred);
  EXPECT_EQ(JitObjectOwner::LiveCount(), owners - 1);
}

TEST_F(SoftVapProgramTest, AProgramThatTheProcessorCannotRunIsNotBuilt) {
  // A failed build gives null and leaves no entry behind in the owner.
  EXPECT_FALSE(build("vertex; noise pos0, v0", {}));
  EXPECT_TRUE(path->programOwner().programs.empty());
}

TEST_F(SoftVapProgramTest, LayoutsThatReadTheSameFormatsShareAFetchRecordAndLinksGoWithTheirProgram) {
  VertexInputTables inputs;
  inputs.sourceOfSlot[0] = 0;
  inputs.sourceOfSlot[1] = 1;
  auto a = build("vertex; mov pos0, v0; mov texcoord0, v1", inputs);
  // The swizzle makes this a different program that reads the same two inputs, so it can be linked
  // with the same fetch record but needs a link of its own.
  const auto b = build("vertex; mov pos0, v0; mov texcoord0, v1.yxzw", inputs);
  ASSERT_TRUE(a && b);
  const auto& first = static_cast<const SoftVapProgram&>(*a);
  const auto& second = static_cast<const SoftVapProgram&>(*b);

  const auto fetch = [](uint32_t type) {
    return std::vector<FetchInputRecord>{{.slot = 0, .stride = 16, .components = 4, .type = 6},
                                         {.slot = 1, .stride = 8, .components = 2, .type = type},
                                         {.slot = 2, .stride = 4, .components = 1}};
  };
  const auto floats = path->createFetchObject(fetch(6));
  // A second object with equal contents: getting the same record for it shows that records are
  // matched by format and not by the object's address.
  const auto floatsAgain = path->createFetchObject(fetch(6));
  const auto shorts = path->createFetchObject(fetch(2));
  SoftVapProgramOwner& owner = const_cast<SoftVapProgramOwner&>(path->programOwner());
  const auto layout = [](const std::unique_ptr<device::SoftwareFetchObject>& object) -> const SoftVapFetchObject& {
    return static_cast<const SoftVapFetchObject&>(*object);
  };
  const SoftVapFetchRecord* one = SelectFetchCode(owner, first, layout(floats));
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(SelectFetchCode(owner, first, layout(floatsAgain)), one);
  const SoftVapFetchRecord* other = SelectFetchCode(owner, first, layout(shorts));
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, one);
  // Three selections leave two records, since the repeated float layout added none.
  EXPECT_EQ(owner.fetchRecords.size(), 2u);
  // Each record's entries fetch the inputs that the program reads, by the format of their streams: four floats, then
  // two floats or two shorts; input 2 is read by no program here.
  using Entries = std::vector<std::array<uint32_t, 4>>;
  const auto entries = [](const SoftVapFetchRecord& record) {
    return Entries(record.block->entries, record.block->entries + record.block->entryCount);
  };
  // The last word follows the format: 3 for four floats, 1 for two floats and 6 for two shorts.
  EXPECT_EQ(entries(*one), (Entries{{1, 0, 0, 3}, {1, 1, 0, 1}}));
  EXPECT_EQ(entries(*other), (Entries{{1, 0, 0, 3}, {1, 1, 0, 6}}));
  EXPECT_EQ(one->block->extra, one);

  // Links are kept per program and record. Asking again returns the same pointer, while the second
  // program adds a link although it uses the same record.
  const SoftVapLinkedCode* linked = LinkProgramFetch(owner, first, *one);
  ASSERT_NE(linked, nullptr);
  EXPECT_EQ(LinkProgramFetch(owner, first, *one), linked);
  EXPECT_EQ(linked->set.slots[0].program, first.variant().stages[0]);
  ASSERT_NE(LinkProgramFetch(owner, second, *one), nullptr);
  EXPECT_EQ(owner.links.size(), 2u);

  // Releasing a program takes only its own links with it.
  a.reset();
  // The reference called first named the program just destroyed, so from here on the checks use
  // the owner and the second program.
  ASSERT_EQ(owner.links.size(), 1u);
  EXPECT_EQ(owner.links.begin()->first.programSerial, second.serial());
}

/// A context that balances its draws against the GPU's lag.
class BalancedSoftVapProgramTest : public SoftVapProgramTest {
 protected:
  // Runs before SetUp, which creates the device from these options. The assignment replaces the
  // whole record, so softVap falls back to its default.
  BalancedSoftVapProgramTest() { deviceOptions = {.loadBalance = true}; }
};

TEST_F(BalancedSoftVapProgramTest, TrianglesThatTheGpuTransformsAgainRunOnlyWhatThePositionNeeds) {
  VertexInputTables inputs;
  inputs.sourceOfSlot[0] = 0;
  inputs.sourceOfSlot[3] = 1;
  // The position depends on v0 and c0 through r0, the colour on v3 and c1 through r1. The two
  // chains share nothing, so code for the position alone can drop input 3.
  const auto built = build("vertex; mul r0, v0, c0; mov pos0, r0; add r1, v3, c1; mov pricolor0, r1", inputs);
  ASSERT_TRUE(built);
  const auto& program = static_cast<const SoftVapProgram&>(*built);
  const auto fetch = path->createFetchObject(std::vector<FetchInputRecord>{
      {.slot = 0, .stride = 16, .components = 4, .type = 6}, {.slot = 3, .stride = 16, .components = 4, .type = 6}});
  SoftVapProgramOwner& owner = const_cast<SoftVapProgramOwner&>(path->programOwner());
  const SoftVapFetchRecord& record = *SelectFetchCode(owner, program, static_cast<const SoftVapFetchObject&>(*fetch));
  const SoftVapLinkedCode* whole = LinkProgramFetch(owner, program, record);
  // The last argument asks for the position-only code, which is kept beside the whole program's
  // link: the two pointers differ, and asking again finds the same one.
  const SoftVapLinkedCode* position = LinkProgramFetch(owner, program, record, true);
  ASSERT_TRUE(whole && position);
  EXPECT_NE(whole, position);
  EXPECT_EQ(LinkProgramFetch(owner, program, record, true), position);

  const auto reads = [](const SoftVapLinkedCode& linked) {
    // A set, so that a register with several uses counts once.
    std::set<uint32_t> registers;
    for (const JitInputUse& use : linked.set.slots[0].program->inputs) registers.insert(use.reg.index());
    return registers;
  };
  EXPECT_EQ(reads(*whole), (std::set<uint32_t>{0, 3}));
  EXPECT_EQ(reads(*position), std::set<uint32_t>{0});
  const auto& outputs = position->set.slots[0].program->outputs;
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0].kind, JitOutputKind::Position);
  // The position stage writes the whole program's vertex, in its place.
  EXPECT_EQ(position->set.slots[0].program->outputStride, program.layout().vertexSize);
}

}  // namespace
}  // namespace vek::jit
