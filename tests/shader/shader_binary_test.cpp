/*
 * Writes one set of sample shader contents as an ELF container and checks it three ways: raw
 * header words at fixed offsets, a round trip through the reader and into CompiledProgram, and
 * damaged copies. The tests share SampleContents, so a value changed there can also change the
 * numbers expected below.
 */
#include "shader/binary/shader_binary.h"

#include <gtest/gtest.h>

#include <random>

#include "base/bits.h"
#include "shader/compiled_program.h"

namespace vek {

using shader::BinaryStage;
using shader::ParameterKind;
using shader::ShaderContents;

namespace {

ShaderContents SampleContents(BinaryStage stage) {
  ShaderContents contents;
  contents.stage = stage;
  contents.machine = shader::BinaryMachine::Yolt70;
  contents.code = {std::byte{1}, std::byte{2}, std::byte{3}};
  contents.inputs = {{shader::InputKind::VertexAttribute, 8, 1}, {shader::InputKind::Sampler, 2, 2}};
  contents.outputs = {{shader::OutputKind::Position}, {shader::OutputKind::TexCoord, 5, 5}};
  contents.constants = {{ParameterKind::Local, 600, 7}, {ParameterKind::Literal, 0, 3, {1, 2, 3, 4}}};
  contents.scalarConstants = {{ParameterKind::Local, 600, 0, 7}};
  contents.loopConstants = {{ParameterKind::Literal, 0, 1, {3, 1e20f, 1, -2.7f}}};
  contents.symbols = {{shader::SymbolKind::Generic0, shader::SymbolType::Mat4, {8}, {}, 1, "bones"},
                      {shader::SymbolKind::Uniform, shader::SymbolType::Vec2, {1, 2}, {4}, 3, "a[1]", "a"}};
  contents.il = contents.patchedIl = {1, 0x200, 40};
  for (auto& set : contents.softwareVertex.sets) set = {{contents.code, {std::byte{9}}}};
  return contents;
}

TEST(ShaderBinary, HasTheLayoutOfAnElfFile) {
  const shader::ShaderBinary binary = shader::WriteShaderBinary(SampleContents(BinaryStage::Fragment));
  const auto word = [&](size_t offset) { return LoadUnaligned<uint32_t>(&binary.at(offset)); };
  EXPECT_EQ(word(0), 0x464C457Fu);
  EXPECT_EQ(word(4), 0x63010101u);
  EXPECT_EQ(word(16), 123u << 16 | 2);
  EXPECT_EQ(word(36), 1u);
  // Ten section headers, with the name table as section 9. They are 40 bytes each and close the
  // file.
  EXPECT_EQ(word(48), 9u << 16 | 10);
  EXPECT_EQ(word(32) + 10 * 40, binary.size());
  // The ELF header takes 52 bytes and the program header 32, so the code starts at 84. Offset 16
  // in the program header is the file size of its segment, which spans the whole file.
  EXPECT_EQ(word(52 + 16), binary.size());
  EXPECT_EQ(binary[84], std::byte{1});

  const char kNames[] =
      "\0.text\0inputs\0outputs\0constants\0loopconstants\0info\0symbols\0scalarconstants\0.il\0.shstrtab";
  // sizeof counts the closing null, so the name table has to end exactly where the section headers
  // begin.
  EXPECT_EQ(std::memcmp(&binary[word(32) - sizeof kNames], kNames, sizeof kNames), 0);
}

TEST(ShaderBinary, ReadsBackIntoTheProgramsTables) {
  const ShaderContents contents = SampleContents(BinaryStage::Vertex);
  shader::CompileStatusRecord record;
  record.binary = shader::WriteShaderBinary(contents);
  EXPECT_EQ(shader::WriteShaderBinary(shader::ReadShaderBinary(record.binary).value()), record.binary);

  const shader::CompiledProgram program(record);
  EXPECT_EQ(program.symbols, contents.symbols);
  EXPECT_EQ(program.il, contents.il);
  EXPECT_EQ(program.inputLayout.inputs, (std::vector<shader::ProgramInput>{{8, 1}}));
  EXPECT_EQ(program.inputLayout.locations[shader::VertexInputLayout::kPosition], 8);
  // The four columns of the Mat4 at 8 take locations 8 to 11; the generic after them is unused and
  // reads -1.
  EXPECT_EQ(program.inputLayout.locations[shader::VertexInputLayout::kGeneric0 + 3], 11);
  EXPECT_EQ(program.inputLayout.locations[shader::VertexInputLayout::kGeneric0 + 4], -1);
  EXPECT_EQ(program.info.exportedOutputs, 6);
  EXPECT_EQ(program.highestConstantRegister, 7);
  EXPECT_EQ(program.highestLocalParameter, 600);
  const auto slotOf = [&](ParameterKind kind, uint32_t index) -> std::optional<uint32_t> {
    for (const shader::ScalarConstantRecord& scalar : program.scalarConstants)
      if (scalar.kind == kind && scalar.index == index) return scalar.slot;
    return std::nullopt;
  };
  EXPECT_EQ(slotOf(ParameterKind::Local, 600), 7u);
  EXPECT_FALSE(slotOf(ParameterKind::State, 600));
  // 1e20 does not fit an int and becomes INT32_MIN; -2.7 is cut toward zero to -2.
  EXPECT_EQ(LoopConstantValues(program.loopConstants[0]), (std::array{3, INT32_MIN, 1, -2}));
}

TEST(ShaderBinary, DamagedContainersAreReadSafely) {
  const shader::ShaderBinary whole = shader::WriteShaderBinary(SampleContents(BinaryStage::Vertex));
  for (size_t length = 0; length < whole.size(); ++length) {
    // Every proper prefix, from 0 bytes to one short of the whole, must be refused.
    EXPECT_FALSE(shader::ReadShaderBinary(std::span(whole).first(length))) << length;
  }
  std::mt19937 random(1);
  for (int round = 0; round < 3000; ++round) {
    shader::CompileStatusRecord record;
    record.binary = whole;
    // The fixed seed makes each run damage the same bytes. A changed byte may still parse, so the
    // check is only that construction finishes and the binary keeps its size.
    record.binary[random() % whole.size()] = std::byte(random());
    EXPECT_EQ(shader::CompiledProgram(record).binary.size(), whole.size());
  }
}

}  // namespace
}  // namespace vek
