/*
 * Compares fixed-function vertex programs run by the jit with the IL reference. A mask of features
 * becomes a key, the key becomes program text, and the text is parsed, has its inputs mapped and
 * is emitted as IL. That IL runs over five vertices at once, and the reference then runs it for
 * each vertex with the same constants and inputs. Outputs that the stage has a record for are
 * compared, colours as bytes and the others as floats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "il/disassemble.h"
#include "jit/output_map.h"
#include "jit_fixture.h"
#include "program/fixed/reduced_keys.h"
#include "program/fixed/vertex_text.h"
#include "shader/arb/emit_il.h"
#include "shader/arb/input_locations.h"
#include "shader/arb/parse.h"
#include "shader/test_limits.h"
#include "support/il_cases.h"
#include "support/il_reference.h"

namespace vek::test {
namespace {

/// A fixed-function key that each bit of `features` turns something on in.
program::VertexProgramKey KeyOf(uint32_t features) {
  program::VertexProgramKey key;
  const auto bit = [&](unsigned n) { return (features >> n & 1) != 0; };
  key.lighting = bit(0);
  key.twoSided = bit(1);
  // Light 0 is on for every mask, so the lighting bit has a light to work with even when bit 2
  // leaves light 1 off.
  key.lights[0].enabled = true;
  key.lights[1].enabled = bit(2);
  // Bit 3 sets two fields, so attenuation is tried together with a positional light and not apart
  // from it.
  key.lights[1].positional = bit(3);
  key.lights[1].attenuated = bit(3);
  key.lights[1].spot = bit(4);
  key.normalize = bit(5);
  key.separateSpecular = bit(6);
  key.localViewer = bit(7);
  key.fragment.texCoordMask = bit(8) ? 0x3 : 0x1;
  key.units[0].hasMatrix = bit(9);
  // Both values of bit 10 generate coordinates; the bit chooses the mode.
  key.units[1].texGen.fill(bit(10) ? program::TexGenMode::SphereMap : program::TexGenMode::ObjectLinear);
  key.fog = bit(11);
  key.pointAttenuation = bit(12);
  key.colorMaterial = bit(13);
  return program::ReduceVertexKey(key);
}

/// Il's outputs that a fixed-function program may write.
constexpr il::Register kOutputs[] = {
    {il::RegisterType::Pos},         {il::RegisterType::PriColor, 0}, {il::RegisterType::PriColor, 1},
    {il::RegisterType::SecColor, 0}, {il::RegisterType::SecColor, 1}, {il::RegisterType::Fog},
    {il::RegisterType::Sprite},      {il::RegisterType::TexCoord, 0}, {il::RegisterType::TexCoord, 1},
};

// The driver's own fixed-function programs run on the interpreter as the IL reference runs them.
TEST(JitFixedFunction, ProgramsMatchTheReference) {
  shader::ProgramLimitsRecord limits = kRoomyLimits;
  // The same count of 32 goes to MapVertexInputs below; the two should change together.
  limits.attributes.accepted = 32;
  constexpr uint32_t kVertices = 5;
  // Stepping by 37 takes 443 of the 16384 masks. As 37 is odd, the low bits keep changing from
  // mask to mask: the second mask, 37, sets bits 0, 2 and 5.
  for (uint32_t features = 0; features < (1u << 14); features += 37) {
    const std::string text = program::BuildFixedVertexText(KeyOf(features), false);
    const shader::ArbParseResult parsed = shader::ParseArbProgram(il::Stage::Vertex, text, limits, true);
    ASSERT_TRUE(parsed.ok()) << parsed.message << "\n" << text;
    const std::optional<shader::VertexInputMap> inputs = shader::MapVertexInputs(parsed, {}, 32);
    ASSERT_TRUE(inputs);
    const il::Program program = shader::EmitArbVertexIl(parsed, *inputs);
    std::vector<Vec4> constants;
    // The periods 7, 5 and 11 repeat together after 385 entries, so all 200 constants differ and a
    // read of the wrong one can show. Entry 8 is (-0.25, 0.625, 0.5, 1).
    for (int i = 0; i < 200; ++i)
      constants.push_back({0.25f * (i % 7) - 0.5f, 0.125f * (i % 5) + 0.25f, 1.0f - 0.0625f * (i % 11), 1.0f});
    JitProgramRun run(program, constants);
    const uint32_t inputCount = static_cast<uint32_t>(inputs->locations.size());
    // Both the jit's inputs and the reference's come from this function, so they cannot drift
    // apart. Register 2 at vertex 3 is (0.75, 0.5, 0.25, 1).
    const auto value = [](uint32_t reg, uint32_t vertex) {
      return Vec4{0.5f * reg - 1.0f + 0.25f * vertex, 0.75f - 0.125f * reg, 0.25f * vertex - 0.5f, 1.0f};
    };
    for (uint32_t reg = 0; reg < inputCount; ++reg) {
      std::vector<Vec4> values;
      for (uint32_t vertex = 0; vertex < kVertices; ++vertex) values.push_back(value(reg, vertex));
      run.setInput(reg, values);
    }
    ASSERT_EQ(run.run(kVertices), jit::JitResult::Ok) << il::Disassemble(program);
    for (uint32_t vertex = 0; vertex < kVertices; ++vertex) {
      // A fresh reference for each vertex keeps register values of the previous vertex from
      // leaking into this one.
      IlReference reference;
      for (size_t c = 0; c < constants.size(); ++c) reference.set(il::Constant(int(c)), constants[c]);
      for (uint32_t reg = 0; reg < inputCount; ++reg)
        reference.set({il::RegisterType::Vertex, int(reg)}, value(reg, vertex));
      reference.run(program);
      for (const il::Register& output : kOutputs) {
        // Records name an output by one index across all types: the first index of its type's
        // range plus its number.
        const uint32_t index = jit::OutputRange(output.type)->first + uint32_t(output.number);
        const auto record = std::find_if(run.stage().outputs.begin(), run.stage().outputs.end(),
                                         [&](const jit::JitOutputRecord& r) { return r.source.index() == index; });
        // A program writes only some of these outputs, depending on its features, and one without
        // a record has nothing to compare.
        if (record == run.stage().outputs.end()) continue;
        if (record->kind == jit::JitOutputKind::Color) {
          // Bytes, as the clamped value rounds to 255ths; the functions' approximations may move one by a step.
          const std::array<uint8_t, 4> got = run.colorOutput(output, vertex);
          const Vec4 want = reference.get(output);
          for (unsigned c = 0; c < 4; ++c) {
            // Where the reference takes a root or power of a negative value, any colour is right.
            if (std::isnan(want[c])) continue;
            const float clamped = std::clamp(want[c], 0.0f, 1.0f);
            // The byte wanted is the clamped value times 255, rounded to nearest: 0.5 gives 127.5
            // + 0.5, so 128.
            ASSERT_NEAR(got[c], static_cast<int>(clamped * 255.0f + 0.5f), 1)
                << "features " << features << " vertex " << vertex << " colour " << index << "\n"
                << il::Disassemble(program);
          }
          continue;
        }
        ASSERT_TRUE(NearlyEqual(run.output(output, vertex), reference.get(output)))
            << "features " << features << " vertex " << vertex << " output " << index << "\n"
            << il::Disassemble(program);
      }
    }
  }
}

}  // namespace
}  // namespace vek::test
