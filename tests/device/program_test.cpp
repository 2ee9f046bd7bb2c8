/*
 * Builds two small shader binaries in memory and checks what the device makes of them: parsed
 * contents, register lists and loaded programs. The fragment binary is laid out by hand as
 * headers, notes and code, while the vertex binary goes through shader::WriteShaderBinary. The
 * damage test loads one good program first, then offers it cut and altered copies. The sampler
 * test stands apart from these and compares packed words with a table of cases.
 */
#include <random>

#include "base/bits.h"
#include "device/program/noted_binary.h"
#include "device/program/stage_programs.h"
#include "device/state/sampler_state.h"
#include "device_fixture.h"
#include "hw/chip/program_record.h"
#include "shader/binary/elf_layout.h"

namespace vek {

using shader::ShaderBinary;

namespace {

using Programs = DeviceTest;

// Copies the value's bytes as they lie in memory, so T has to be plain data and numbers take the
// host's byte order.
template <class T>
void Append(std::vector<std::byte>& bytes, const T& value) {
  const auto added = std::as_bytes(std::span(&value, 1));
  bytes.insert(bytes.end(), added.begin(), added.end());
}

/// A fragment program of two instructions with four routes, which samples units 0 and 3 and writes depth.
ShaderBinary NotedFragmentBinary() {
  std::vector<std::byte> notes;
  const auto note = [&](uint32_t type, std::vector<uint32_t> words) {
    // A note opens with the size of its name, the size of its data in bytes and its type; the two
    // zero words are the 8 bytes of name. The first note's 12 words give a data size of 48.
    for (const uint32_t word : {8u, static_cast<uint32_t>(4 * words.size()), type, 0u, 0u}) Append(notes, word);
    for (const uint32_t word : words) Append(notes, word);
  };
  note(1, {0, 11, 12, 13, 14, 15, 16, 0x23, 20, 21, 22, 23});
  note(2, {0, 3});
  note(9, {7});
  note(4, {1});

  // Offsets count from the start of the binary, so another program header would have to be counted
  // here as well as in programHeaderCount.
  const uint32_t notesAt = sizeof(shader::elf::FileHeader) + 2 * sizeof(shader::elf::ProgramHeader);
  const auto notesSize = static_cast<uint32_t>(notes.size());
  ShaderBinary binary;
  Append(binary,
         shader::elf::FileHeader{.flavour = shader::elf::kNotedFlavour, .machine = 0x7A, .programHeaderCount = 2});
  Append(binary, shader::elf::ProgramHeader{.type = 4, .offset = notesAt, .fileSize = notesSize});
  Append(binary, shader::elf::ProgramHeader{.type = 1, .offset = notesAt + notesSize, .fileSize = 48});
  binary.insert(binary.end(), notes.begin(), notes.end());
  for (uint32_t word = 0; word < 12; ++word) Append(binary, 100 + word);
  return binary;
}

ShaderBinary VertexBinary() {
  yolt::VertexStageRecord record;
  // Has to match the four zero words that are appended after the record.
  record.head.codeBytes = 16;
  shader::ShaderContents contents{
      .machine = shader::BinaryMachine::Yolt81,
      .inputs = {{shader::InputKind::Sampler, 0, 5}, {shader::InputKind::VertexAttribute, 0, 0}},
      .constants = {{.slot = 9}}};
  Append(contents.code, record);
  Append(contents.code, std::array<uint32_t, 4>());
  return shader::WriteShaderBinary(contents);
}

TEST(NotedBinary, BecomesRegisterLists) {
  const ShaderBinary binary = NotedFragmentBinary();
  const auto contents = device::ParseProgramBinary(binary);
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->inputs.at(1).slot, 3u);
  EXPECT_EQ(contents->outputs.at(0).kind, shader::OutputKind::Depth);

  const auto lists = device::BuildNotedFragmentLists(binary);
  ASSERT_TRUE(lists);
  EXPECT_EQ(lists->instructionCount, 2u);
  // 72 is 4 times the 18 words compared next, which begin at index 16.
  EXPECT_EQ(lists->stateList[0], 72u);
  EXPECT_EQ(std::vector(lists->stateList.begin() + 16, lists->stateList.end()),
            (std::vector<uint32_t>{0x12F6, 11, 0x11180, 12, 13, 0x1189, 14, 0x2118C, 15, 16, 0, 0x10C1, 0x23, 0x310C8,
                                   20, 21, 22, 23}));
  EXPECT_EQ(LoadUnaligned<uint32_t>(&lists->code[0]), 68u);
  EXPECT_EQ(LoadUnaligned<uint32_t>(&lists->code[4 * 20]), 0xB9095u);
}

TEST_F(Programs, DamagedBinariesAreRefusedAndLeaveTheProgramAsItWas) {
  const ShaderBinary good = VertexBinary();
  const Ref<device::HwProgram> program = device::CreateHwProgram(*context, device::HwStage::Vertex, good);
  ASSERT_TRUE(program);
  EXPECT_FALSE(CreateHwProgram(*context, device::HwStage::Fragment, good));
  EXPECT_FALSE(CreateHwProgram(*context, device::HwStage::Fragment, NotedFragmentBinary()));

  // Tries the lengths 0, 7, 14 and so on; the size stays below the full one, so the intact binary
  // is not among them.
  for (size_t size = 0; size < good.size(); size += 7) {
    const ShaderBinary cut(good.begin(), good.begin() + size);
    EXPECT_EQ(program->upload(*context, cut), device::ResourceResult::Unsupported) << size;
  }
  // Bit 5 comes from the sampler input and 10 is one past constant slot 9, both from VertexBinary,
  // so the refused uploads changed neither.
  EXPECT_EQ(program->units().textures, 1u << 5);
  EXPECT_EQ(program->constantCount(), 10u);

  // Whether these load is a matter of chance; they must not be read out of bounds.
  std::mt19937 random(2);
  // The fixed seed gives the same 2000 mutants in each run, which lets a failing round be
  // repeated.
  for (int round = 0; round < 2000; ++round) {
    ShaderBinary mutant = round % 2 ? good : NotedFragmentBinary();
    for (int hits = 0; hits < 4; ++hits) mutant[random() % mutant.size()] = static_cast<std::byte>(random());
    program->upload(*context, mutant);
    if (device::IsNotedBinary(mutant)) device::BuildNotedFragmentLists(mutant);
  }
}

TEST_F(Programs, AFilterWithoutMipMappingIsPinnedToItsBaseLevel) {
  using enum hw::HwMinFilter;
  struct Case {
    hw::HwMinFilter filter;
    uint32_t baseLevel;
    float minLod;
    hw::HwMinFilter sentFilter;
    uint32_t sentBase, sentMax;
  };
  // A pinned filter is sent as its mip-mapped counterpart with base and maximum level equal. A
  // minLod of 2.7 on base 0 gives level 2, and base 20 is held to 15. A minLod of 1000 adds
  // nothing to base 1, while -1000 leaves the filter unpinned with levels 0 to 16.
  constexpr Case kCases[] = {
      {Nearest, 3, 0, NearestMipNearest, 3, 3},    {Linear, 0, 2.7f, LinearMipLinear, 2, 2},
      {Nearest, 20, 0, NearestMipNearest, 15, 15}, {LinearMipNearest, 3, 0, LinearMipNearest, 3, 16},
      {Linear, 0, -1000, Linear, 0, 16},           {Linear, 1, 1000, LinearMipLinear, 1, 1},
  };
  const auto sampler = MakeRef<device::HwSamplerState>(*context);
  for (const Case& c : kCases) {
    sampler->setParameters(*context, {.minFilter = c.filter, .baseLevel = c.baseLevel, .minLod = c.minLod});
    const hw::SamplerParameterBlock sent = sampler->packWords();
    EXPECT_EQ(std::tuple(sent.minFilter, sent.baseLevel, sent.maxLevel),
              std::tuple(c.sentFilter, c.sentBase, c.sentMax))
        << &c - kCases;
  }
  // The eleven entries that the array leaves out have to be zero.
  EXPECT_EQ(state->samplerSlotMap()[5], (std::array<uint8_t, 16>{4, 5, 6, 14, 15}));
  EXPECT_EQ(state->samplerSlotMap()[15][1], 18);
}

}  // namespace
}  // namespace vek
