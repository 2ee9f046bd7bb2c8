#include <gtest/gtest.h>

#include "il/disassemble.h"
#include "support/il_cases.h"
#include "support/il_generator.h"
#include "support/il_reference.h"
#include "swrast/shader/shader_batch.h"

namespace vek::swrast {
namespace {

/// Lookups that depend on the coordinates alone, and gradients that are always zero.
struct FlatTextures final : ShaderEnvironment {
  Gradients gradients(uint32_t, const Vec4&) override { return {}; }
  Vec4 lookUp(const il::Instruction& instruction, const std::array<Vec4, 3>& sources,
              const std::optional<Gradients>&) override {
    return test::TestTexel(il::SampleControl::from(instruction.control).unit, sources[0][0], sources[0][1]);
  }
};

/// What the batch's fragments end with, against runs of their own on the same inputs. The generated programs branch
/// on their inputs, so that fragments part from the others and are left to run alone; where the lanes' inputs come
/// from a few sets, many go on together.
TEST(ShaderBatch, EachFragmentEndsAsARunOfItsOwn) {
  FlatTextures textures;
  uint32_t accepted = 0, withNeighbours = 0, together = 0, parted = 0;
  for (uint32_t seed = 0; seed < 300; ++seed) {
    const test::GeneratedIl generated = test::GenerateIl(seed, {.subroutines = seed % 5 == 0,
                                                                .relativeAddressing = seed % 2 == 0,
                                                                .kills = seed % 4 == 0,
                                                                .samples = seed % 3 == 0});
    const SwProgram program(generated.program, generated.constants.size());
    const BatchPlan plan = PlanBatch(program, kFragmentInputs, kFragmentResults);
    if (!plan.accepted) continue;
    ++accepted;
    withNeighbours += plan.neighbours;

    for (const uint32_t inputSets : {3 * ShaderBatch::kMostFragments, 3u}) {
      const auto input = [&](uint32_t lane, const il::Register& reg) {
        return test::GeneratedInput(seed * 7919 + lane % inputSets * 131 + static_cast<uint32_t>(reg.number));
      };
      ShaderBatch batch(program, plan, generated.constants);
      const uint32_t fragments = ShaderBatch::kMostFragments;
      batch.start(fragments);
      uint32_t lanes = fragments;
      for (uint32_t fragment = 0; plan.neighbours && fragment < fragments; ++fragment) {
        // The lookups do not depend on gradients, so any lane can stand for a neighbour.
        const bool shares = plan.sharesNeighbours && fragment % 2 == 0;
        const uint32_t right = shares ? (fragment + 1) % fragments : batch.addLane(fragment);
        const uint32_t up = batch.addLane(fragment);
        batch.setNeighbours(fragment, right, up);
        lanes = up + 1;
      }
      for (uint32_t lane = 0; lane < lanes; ++lane) {
        for (const il::Register& reg : generated.inputs) batch.set(lane, reg.type, reg.number, input(lane, reg));
      }
      batch.run(textures);

      for (uint32_t fragment = 0; fragment < fragments; ++fragment) {
        const ShaderBatch::Outcome outcome = batch.outcome(fragment);
        if (outcome == ShaderBatch::Outcome::Alone) {
          ++parted;
          continue;
        }
        ++together;
        SwShaderState own(program, generated.constants);
        for (const il::Register& reg : generated.inputs) own.set(reg.type, reg.number, input(fragment, reg));
        own.run(textures);
        ASSERT_EQ(outcome == ShaderBatch::Outcome::Killed, own.killed()) << seed << il::Disassemble(generated.program);
        if (own.killed()) continue;
        for (const il::Register& output : generated.outputs) {
          ASSERT_EQ(std::bit_cast<test::Bits4>(batch.get(fragment, output.type, output.number)),
                    std::bit_cast<test::Bits4>(own.get(output.type, output.number)))
              << seed << " fragment " << fragment << "\n"
              << il::Disassemble(generated.program);
        }
      }
    }
  }
  EXPECT_GT(accepted, 100u);
  EXPECT_GT(withNeighbours, 20u);
  EXPECT_GT(together, parted / 4);
}

/// Lookups in which the gradients show, as a level of detail would.
struct GradientTextures final : ShaderEnvironment {
  Gradients gradients(uint32_t, const Vec4&) override { return {}; }
  Vec4 lookUp(const il::Instruction& instruction, const std::array<Vec4, 3>& sources,
              const std::optional<Gradients>& implicit) override {
    const Vec4 texel = FlatTextures().lookUp(instruction, sources, implicit);
    return implicit ? Vec4{texel[0] + implicit->x[0], texel[1] + implicit->y[1], texel[2], texel[3]} : texel;
  }
};

/// A fragment's run of its own, whose neighbours run beside it as far as each gradient needs them, and whose
/// neighbours' gradients are the fragment's latest.
class OwnRunWithNeighbours final : public ShaderEnvironment {
 public:
  template <class Inputs>
  OwnRunWithNeighbours(const SwProgram& program, std::span<const Vec4> constants, Inputs inputs)
      : own_(program, constants), right_(program, constants), up_(program, constants) {
    inputs(own_, 0, 0);
    inputs(right_, 1, 0);
    inputs(up_, 0, 1);
    own_.run(*this);
  }

  const SwShaderState& own() const { return own_; }

  Gradients gradients(uint32_t step, const Vec4& value) override {
    if (!std::exchange(started_, true)) right_.restart(), up_.restart();
    const auto change = [&](SwShaderState& neighbour) {
      Vec4 there = neighbour.advanceTo(step, neighbours_).value_or(value);
      for (int c = 0; c < 4; ++c) there[c] -= value[c];
      return there;
    };
    return neighbours_.latest = {change(right_), change(up_)};
  }
  Vec4 lookUp(const il::Instruction& instruction, const std::array<Vec4, 3>& sources,
              const std::optional<Gradients>& implicit) override {
    return neighbours_.lookUp(instruction, sources, implicit);
  }

 private:
  struct Neighbours final : ShaderEnvironment {
    Gradients gradients(uint32_t, const Vec4&) override { return latest; }
    Vec4 lookUp(const il::Instruction& instruction, const std::array<Vec4, 3>& sources,
                const std::optional<Gradients>& implicit) override {
      return GradientTextures().lookUp(instruction, sources, implicit);
    }
    Gradients latest;
  };

  SwShaderState own_, right_, up_;
  Neighbours neighbours_;
  bool started_ = false;
};

/// Derivatives and lookups with gradients over a block of 8 by 8 fragments, each with inputs of its own place: the
/// batch's gradients, from neighbours of their own or from the fragments beside, are those of runs of their own.
TEST(ShaderBatch, GradientsAreThoseOfRunsOfTheirOwn) {
  constexpr uint32_t kSide = 8;
  uint32_t compared = 0;
  for (uint32_t seed = 0; seed < 200; ++seed) {
    const test::GeneratedIl generated = test::GenerateIl(seed, {.nesting = 1,
                                                                .subroutines = false,
                                                                .relativeAddressing = false,
                                                                .samples = seed % 2 == 0,
                                                                .derivatives = true});
    const SwProgram program(generated.program, generated.constants.size());
    const BatchPlan plan = PlanBatch(program, kFragmentInputs, kFragmentResults);
    if (!plan.accepted || !plan.neighbours) continue;
    // Inputs that change across the block by steps that differ by input and component.
    const auto input = [&](const il::Register& reg, uint32_t x, uint32_t y) {
      Vec4 value = test::GeneratedInput(seed * 31 + static_cast<uint32_t>(reg.number));
      for (int c = 0; c < 4; ++c) value[c] += static_cast<float>(x * (c + 1)) / 8 - static_cast<float>(y * (3 - c)) / 4;
      return value;
    };

    ShaderBatch batch(program, plan, generated.constants);
    batch.start(kSide * kSide);
    const auto setAt = [&](uint32_t lane, uint32_t x, uint32_t y) {
      for (const il::Register& reg : generated.inputs) batch.set(lane, reg.type, reg.number, input(reg, x, y));
    };
    const auto neighbourAt = [&](uint32_t fragment, uint32_t x, uint32_t y) {
      if (plan.sharesNeighbours && x < kSide && y < kSide) return y * kSide + x;
      const uint32_t lane = batch.addLane(fragment);
      setAt(lane, x, y);
      return lane;
    };
    for (uint32_t fragment = 0; fragment < kSide * kSide; ++fragment) {
      const uint32_t x = fragment % kSide, y = fragment / kSide;
      setAt(fragment, x, y);
      batch.setNeighbours(fragment, neighbourAt(fragment, x + 1, y), neighbourAt(fragment, x, y + 1));
    }
    GradientTextures textures;
    batch.run(textures);

    for (uint32_t fragment = 0; fragment < kSide * kSide; ++fragment) {
      const uint32_t x = fragment % kSide, y = fragment / kSide;
      if (batch.outcome(fragment) == ShaderBatch::Outcome::Alone) continue;
      const OwnRunWithNeighbours reference(program, generated.constants, [&](SwShaderState& state, int dx, int dy) {
        for (const il::Register& reg : generated.inputs) state.set(reg.type, reg.number, input(reg, x + dx, y + dy));
      });
      ++compared;
      ASSERT_EQ(batch.outcome(fragment) == ShaderBatch::Outcome::Killed, reference.own().killed()) << seed;
      for (const il::Register& output : generated.outputs) {
        ASSERT_EQ(std::bit_cast<test::Bits4>(batch.get(fragment, output.type, output.number)),
                  std::bit_cast<test::Bits4>(reference.own().get(output.type, output.number)))
            << seed << " fragment " << fragment << "\n"
            << il::Disassemble(generated.program);
      }
    }
  }
  EXPECT_GT(compared, 1000u);
}

/// A program that reads what an earlier run left cannot run in step: its fragments would see each other's values.
TEST(ShaderBatch, ProgramsThatReadWhatAnEarlierRunLeftRunAlone) {
  constexpr test::IlCase kCases[] = {
      {"add r0, r1, c0; mov r1, c1", {}},                         // r1 read before it is written
      {"mov r1.x, c0; mov r0, r1.xxxy", {}},                      // r1.y never written
      {"ifc(lt) c0.x, c1.x; mov r1, c0; endif; mov r0, r1", {}},  // written on one way only
  };
  for (const test::IlCase& ilCase : kCases) {
    const SwProgram program(IlCaseProgram(ilCase, il::Stage::Fragment), test::kIlCaseConstants.size());
    EXPECT_FALSE(PlanBatch(program, kFragmentInputs, kFragmentResults).accepted) << ilCase;
  }
  const SwProgram whole(test::IlCaseProgram({"mov r1.xy, c0; mov r1.zw, c1; mov r0, r1", {}}, il::Stage::Fragment),
                        test::kIlCaseConstants.size());
  EXPECT_TRUE(PlanBatch(whole, kFragmentInputs, kFragmentResults).accepted);
}

}  // namespace
}  // namespace vek::swrast
