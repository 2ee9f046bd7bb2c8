// The Vorn pixel cores: programs packed by hand into the unit's words, loaded through the hardware layer's own
// encoder and loader into the model's pixel memory, and run on two quads against values worked out here.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <numbers>
#include <set>

#include "gpu/vorn/pixel/pixel_stage.h"
#include "hw/chip/vorn/pixel_code.h"
#include "hw/chip/vorn/pixel_printer.h"
#include "hw/chip/vorn/pixel_words.h"
#include "hw/chip/vorn/vorn_packets.h"
#include "hw/vorn_pixel_loader.h"
#include "vorn_pixel_assembler.h"

namespace vek::test {
namespace {

namespace px = vorn::pixel;
namespace un = vorn::pixel::unified;
using gpu::LaneVector;
using gpu::vorn::PixelCore;
using gpu::vorn::PixelMemory;
using gpu::vorn::PixelProgram;
using gpu::vorn::PixelStage;
using px::Inline;
using px::Triple;
using F4 = std::array<float, 4>;

// Two quads, lanes 0 to 3 and 4 to 7. Within a quad bit 0 of the lane is the column and bit 1 the
// row, which the derivative test relies on.
constexpr unsigned kLanes = 8;
/// The inputs land in these temporaries, so that programs read them through the input words.
constexpr uint32_t kInputRegister[] = {4, 5, 6};
// One chip family for each encoding or class under test; a family decides how load and AluRecord
// pack a program.
constexpr uint32_t kBase = 0, kExtended = 4, kUnified = 10;

using namespace vorn_pixel;

// A fixed wave between -1.7 and 1.7 that varies with input, channel and lane. A swizzle or lane
// mix-up therefore shows in the result, and both signs occur, which the kill and branch tests
// need.
float Input(unsigned k, unsigned c, unsigned lane) {
  return 1.7f *
         std::sin(1.3f * static_cast<float>(k) + 2.1f * static_cast<float>(c) + 0.7f * static_cast<float>(lane) + 0.2f);
}

/// Loads programs the way the driver does and runs them on two quads. It samples too: a texel is made of its
/// coordinates and the request, so that the test can tell what was asked.
class VornPixel : public testing::Test, public gpu::TextureUnit {
 protected:
  /// Packs the records into the layer's program format, has the layer build, load and place the program at ALU base
  /// 5 (texture base 3 below the unified class), and loads constants from 0 on. The last record of a unified program
  /// gets the mark that ends it.
  void load(uint32_t family, std::vector<vorn::PixelInstruction> records, const std::vector<F4>& constants = {},
            const std::vector<uint32_t>& integers = {}, uint32_t booleans = 0) {
    family_ = family;
    const bool unified = vorn::PixelUnitClassOf(family) == vorn::PixelUnitClass::Unified;
    // A test that places code after its end, such as a subroutine, sets the mark itself. Marking
    // the last record as well would add a second end, so one existing mark anywhere leaves the
    // records as they are.
    const bool marked =
        std::ranges::any_of(records, [](const auto& r) { return un::head::ProgramEnd::get(r.words[0]); });
    if (unified && !records.empty() && !marked) un::head::ProgramEnd::set(records.back().words[0], true);
    // Three inputs are declared for every program, whether it reads them or not, and the 16
    // temporaries bound the registers a test may use.
    vorn::PixelProgramHead head{
        .instructionCount = static_cast<uint32_t>(records.size()), .inputs = 3, .temporaries = 16};
    for (unsigned n = 0; n < 3; ++n)
      head.inputWords[n] = unified ? px::input_word::UnifiedRegister::encode(kInputRegister[n])
                                   : px::input_word::Register::encode(kInputRegister[n]);
    // The section is the head followed directly by the records, copied as raw bytes.
    std::vector<std::byte> bytes(sizeof head + records.size() * sizeof(vorn::PixelInstruction));
    std::memcpy(bytes.data(), &head, sizeof head);
    if (!records.empty()) std::memcpy(bytes.data() + sizeof head, records.data(), bytes.size() - sizeof head);

    // Printed from the records before loading, so the text is there even when the load itself
    // fails.
    listing_ = px::PrintPixelProgram(records, vorn::PixelUnitClassOf(family));
    LoadedPixelProgram loaded;
    // A failed assertion here returns from load but not from the test that called it; memory_ and
    // registers_ then keep what the previous load left. The float span covers the vectors as one
    // flat array, and the empty case is split off because it has no element 0 to take the address
    // of.
    ASSERT_TRUE(LoadPixelSection(
        family, bytes,
        {.floats = constants.empty() ? std::span<const float>() : std::span(&constants[0][0], 4 * constants.size()),
         .integers = integers,
         .booleans = booleans},
        loaded));
    memory_ = std::move(loaded.memory);
    registers_ = std::move(loaded.registers);
  }

  void setInput(unsigned k, const std::function<float(unsigned c, unsigned lane)>& value) { inputs_[k] = value; }

  /// Runs the loaded program on `kLanes` pixels with the inputs of `Input` unless set otherwise. A run after the last
  /// decodes as the next draw would, from the last run's program.
  testing::AssertionResult run(bool afterTheLast = false) {
    const PixelProgram* last = afterTheLast ? program_.get() : nullptr;
    // The old program is replaced only after Decode has returned, so the pointer to it stays valid
    // while the new one is decoded.
    program_ = std::make_unique<PixelProgram>(PixelProgram::Decode(*memory_, *registers_, last));
    // The fixture is passed as the texture unit, so a texture instruction of the program ends up
    // in sample below.
    PixelStage stage(*program_, core_, this);
    for (unsigned k = 0; k < 3; ++k) {
      LaneVector& input = stage.pixelInput(k);
      for (unsigned c = 0; c < 4; ++c)
        for (unsigned lane = 0; lane < kLanes; ++lane)
          input[c][lane] = inputs_[k] ? inputs_[k](c, lane) : Input(k, c, lane);
    }
    // Drops the colour pointers of the run before. A test that compares two runs has to copy the
    // values it wants before the second.
    outputs_ = {};
    // The return value decides about the run; the messages only explain it. Faults are not cleared
    // between runs, so the text can hold earlier ones too.
    if (!stage.shadePixels(kLanes, gpu::FirstLanes(kLanes), outputs_)) {
      std::string text;
      for (const auto& line : faults_.messages()) text += line + "\n";
      return testing::AssertionFailure() << "the core faulted: " << text << listing_;
    }
    return testing::AssertionSuccess();
  }

  // An output without a colour reads as NaN in all channels, which Near accepts only where NaN is
  // expected, so a missing export fails the comparison instead of passing as zero.
  F4 output(unsigned n, unsigned lane) const {
    const LaneVector* color = outputs_.colors[n];
    if (!color) return {NAN, NAN, NAN, NAN};
    return {(*color)[0][lane], (*color)[1][lane], (*color)[2][lane], (*color)[3][lane]};
  }

  // The unit number is added to twice x, so the texel tells which unit was asked. Coordinate (0.5,
  // 0.25) on unit 3 gives 4, -0.75 and 0.125, with w passed through unchanged.
  bool sample(const gpu::TextureRequest& request, LaneVector& result) override {
    // One entry for a request, not for a lane: eight pixels sampled together count once.
    requests_.push_back(request.op);
    for (unsigned lane = 0; lane < request.laneCount; ++lane) {
      const float x = (*request.coordinates[0])[lane], y = (*request.coordinates[1])[lane];
      const float w = (*request.coordinates[3])[lane];
      result[0][lane] = 2 * x + static_cast<float>(request.resource);
      result[1][lane] = y - 1;
      // With gradients, z mixes the first channel of one with the second of the other, so
      // exchanged gradient registers change the result.
      result[2][lane] = request.gradientX ? (*request.gradientX)[0][lane] + (*request.gradientY)[1][lane] : x * y;
      result[3][lane] = w;
    }
    return true;
  }

  uint32_t family_ = 0;
  std::string listing_;  ///< The loaded program as text, for a test that fails.
  gpu::FaultList faults_;
  // Built with a reference to the fault list, which therefore has to be declared before it.
  PixelCore core_{faults_};
  std::unique_ptr<PixelMemory> memory_;
  std::unique_ptr<gpu::vorn::RegisterFile> registers_;
  // Kept between runs because the next decoding may be given it as the program of the last draw.
  std::unique_ptr<PixelProgram> program_;
  std::array<std::function<float(unsigned, unsigned)>, 3> inputs_;
  gpu::PixelOutputs outputs_;
  // Grows over all runs of a test. Neither load nor run empties it, so a test that counts requests
  // clears it first.
  std::vector<gpu::TextureOp> requests_;
};

// The tolerance is 2e-6 absolute up to magnitude 1 and relative beyond: an expected 100 allows
// 2e-4.
testing::AssertionResult Near(const F4& got, const F4& expected) {
  for (unsigned c = 0; c < 4; ++c) {
    // Plain equality comes before the difference because two equal infinities subtract to NaN,
    // which no tolerance accepts. NaN matches only NaN.
    const bool same = (std::isnan(got[c]) && std::isnan(expected[c])) || got[c] == expected[c] ||
                      std::fabs(got[c] - expected[c]) <= 2e-6f * std::max(1.0f, std::fabs(expected[c]));
    if (!same)
      return testing::AssertionFailure() << "channel " << c << ": got (" << got[0] << ", " << got[1] << ", " << got[2]
                                         << ", " << got[3] << "), expected (" << expected[0] << ", " << expected[1]
                                         << ", " << expected[2] << ", " << expected[3] << ")";
  }
  return testing::AssertionSuccess();
}

constexpr uint32_t kFamilies[] = {kBase, kExtended, kUnified};

/// What the three slots read: x, y and z of the RGB unit's source register, w of the alpha unit's.
using Slots = std::array<F4, 3>;

// The two instruction words of one program and a function that works out its result from the
// source values.
struct AluCase {
  const char* name;
  uint32_t rgb, alpha;
  std::function<F4(const Slots&)> expected;
  // Which input each alpha slot reads. The default follows the RGB slots; another order shows that
  // the two units address their registers independently.
  std::array<uint32_t, 3> alphaInputs = {0, 1, 2};
};

float Clamp(float v) { return std::min(std::max(v, 0.0f), 1.0f); }
// Counted from the floor, so the fraction of a negative number is positive: -0.25 gives 0.75.
float Frac(float v) { return v - std::floor(v); }

// Each case is a program of one instruction that exports to output 0. The expected values are
// computed in C++ from the same inputs, so one table serves all the classes. Opcode numbers belong
// to their unit: 2 is the four-component dot for RGB but the minimum for alpha.
TEST_F(VornPixel, EveryOperationOfBothUnitsGivesItsValueOnEachClass) {
  const AluCase cases[] = {
      {"multiply-add through xyz, yzx and wzy", Op(0, {Rgb(0, Triple::Xyz), Rgb(1, Triple::Yzx), Rgb(2, Triple::Wzy)}),
       Op(0, {Al(0, 0), Al(1, 3), Al(2, 2)}),
       [](const Slots& v) {
         // Triples permute before the operation. The third argument is read as w, z, y, so red
         // adds the w of slot 2 and blue its y.
         return F4{v[0][0] * v[1][1] + v[2][3], v[0][1] * v[1][2] + v[2][2], v[0][2] * v[1][0] + v[2][1],
                   v[0][0] * v[1][3] + v[2][2]};
       }},
      {"multiply-add through zxy, xxx and yyy", Op(0, {Rgb(0, Triple::Zxy), Rgb(1, Triple::Xxx), Rgb(2, Triple::Yyy)}),
       Op(0, {Al(2, 1), AlIn(Inline::One), Al(0, 3)}),
       [](const Slots& v) {
         return F4{v[0][2] * v[1][0] + v[2][1], v[0][0] * v[1][0] + v[2][1], v[0][1] * v[1][0] + v[2][1],
                   v[2][1] + v[0][3]};
       }},
      {"zzz, www and the modifiers", Op(0, {Rgb(2, Triple::Zzz), Rgb(0, Triple::Www), RgbIn(Inline::Half)}, {kNeg, kAbs, 0}),
       Op(0, {Al(1, 0), Al(1, 1), Al(1, 2)}, {kAbs | kNeg, 0, kNeg}),
       [](const Slots& v) {
         // The modifiers belong to one argument each: the first is negated, the second made
         // positive and the inline half left alone.
         const float rgb = -v[2][2] * std::fabs(v[0][3]) + 0.5f;
         return F4{rgb, rgb, rgb, -std::fabs(v[1][0]) * v[1][1] - v[1][2]};
       }},
      {"three-component dot", Op(1, {Rgb(0, Triple::Xyz), Rgb(1, Triple::Xyz)}), Op(1, {16, 16, 16}),
       [](const Slots& v) {
         // The alpha unit's opcode 1 takes over the dot product that the RGB unit computes, which
         // is why its own arguments do not matter here.
         const float d = v[0][0] * v[1][0] + v[0][1] * v[1][1] + v[0][2] * v[1][2];
         return F4{d, d, d, d};
       }},
      {"four-component dot", Op(2, {Rgb(0, Triple::Xyz), Rgb(1, Triple::Zxy)}), Op(1, {Al(0, 3), Al(1, 3), 16}),
       [](const Slots& v) {
         // The fourth product comes from the alpha unit's arguments, so here they do count,
         // although the opcode is the same as in the case above.
         const float d = v[0][0] * v[1][2] + v[0][1] * v[1][0] + v[0][2] * v[1][1] + v[0][3] * v[1][3];
         return F4{d, d, d, d};
       }},
      {"two-component dot and add, minimum", Op(3, {Rgb(0, Triple::Xyz), Rgb(1, Triple::Xyz), Rgb(2, Triple::Zzz)}),
       Op(2, {Al(0, 3), Al(2, 0), 16}),
       [](const Slots& v) {
         // Only x and y are multiplied; the third argument is added whole, taken from z by its
         // triple.
         const float d = v[0][0] * v[1][0] + v[0][1] * v[1][1] + v[2][2];
         return F4{d, d, d, std::min(v[0][3], v[2][0])};
       }},
      {"minimum, maximum", Op(4, {Rgb(0, Triple::Xyz), Rgb(1, Triple::Yzx)}), Op(3, {Al(0, 3), Al(1, 3), 16}),
       [](const Slots& v) {
         return F4{std::min(v[0][0], v[1][1]), std::min(v[0][1], v[1][2]), std::min(v[0][2], v[1][0]),
                   std::max(v[0][3], v[1][3])};
       }},
      {"maximum of magnitudes", Op(5, {Rgb(0, Triple::Xyz), Rgb(2, Triple::Xyz)}, {kAbs, kAbs | kNeg, 0}),
       Op(3, {Al(2, 1), Al(0, 1), 16}, {kNeg, kAbs, 0}),
       [](const Slots& v) {
         // The second argument is a negated magnitude and can never exceed the first, so what is
         // left is the magnitude of slot 0.
         return F4{std::fabs(v[0][0]), std::fabs(v[0][1]), std::fabs(v[0][2]), std::max(-v[2][1], std::fabs(v[0][1]))};
       }},
      {"select above one half", Op(7, {Rgb(0, Triple::Xyz), Rgb(1, Triple::Xyz), Rgb(2, Triple::Xyz)}),
       Op(5, {Al(0, 3), Al(1, 3), Al(2, 3)}),
       [](const Slots& v) {
         F4 r;
         // The comparison is strict: exactly one half selects the second argument.
         for (unsigned c = 0; c < 4; ++c) r[c] = v[2][c] > 0.5f ? v[0][c] : v[1][c];
         return r;
       }},
      {"select not negative", Op(8, {Rgb(0, Triple::Xyz), Rgb(1, Triple::Xyz), Rgb(2, Triple::Www)}, {0, 0, kNeg}),
       Op(6, {Al(0, 3), Al(1, 3), Al(2, 0)}, {0, 0, kNeg}),
       [](const Slots& v) {
         F4 r;
         // Zero counts as not negative and selects the first argument. The tested value is the
         // negated one, as the modifier on the third argument asks.
         for (unsigned c = 0; c < 3; ++c) r[c] = -v[2][3] >= 0 ? v[0][c] : v[1][c];
         r[3] = -v[2][0] >= 0 ? v[0][3] : v[1][3];
         return r;
       }},
      {"fraction, exp2", Op(9, {Rgb(2, Triple::Wzy)}), Op(8, {Al(0, 0)}),
       [](const Slots& v) { return F4{Frac(v[2][3]), Frac(v[2][2]), Frac(v[2][1]), std::exp2(v[0][0])}; }},
      {"log2 copied to every channel", Op(10), Op(9, {Al(1, 3)}, {kAbs}),
       [](const Slots& v) {
         // The alpha unit computes the scalar and RGB opcode 10 copies it to the other three
         // channels; the two cases below work the same way.
         const float r = std::log2(std::fabs(v[1][3]));
         return F4{r, r, r, r};
       }},
      {"reciprocal", Op(10), Op(10, {Al(2, 1)}),
       [](const Slots& v) {
         const float r = 1 / v[2][1];
         return F4{r, r, r, r};
       }},
      {"reciprocal root", Op(10), Op(11, {Al(0, 2)}, {kAbs}),
       [](const Slots& v) {
         const float r = 1 / std::sqrt(std::fabs(v[0][2]));
         return F4{r, r, r, r};
       }},
      {"pre-subtracts s1 - s0 and 1 - s0", Op(0, {RgbPre(Triple::Xyz), RgbIn(Inline::One), RgbIn(Inline::Zero)}, {}, 1),
       Op(0, {AlPre(3), AlIn(Inline::One), AlIn(Inline::Zero)}, {}, 3),
       [](const Slots& v) { return F4{v[1][0] - v[0][0], v[1][1] - v[0][1], v[1][2] - v[0][2], 1 - v[0][3]}; }},
      {"pre-subtracts 1 - 2 s0 and s1 + s0, read across the units",
       Op(0, {RgbPre(Triple::Yyy), Rgb(2, Triple::Xyz), RgbPre(Triple::Www)}, {}, 0),
       Op(0, {AlPre(0), AlIn(Inline::Half), AlPre(3)}, {}, 2),
       [](const Slots& v) {
         // Each unit has its own formula, but either can read the other's result. The RGB triple
         // Www takes the alpha sum s1 + s0, and alpha channel 0 takes the RGB unit's 1 - 2 s0 of
         // x.
         const float y = 1 - 2 * v[0][1], w = v[1][3] + v[0][3];
         return F4{y * v[2][0] + w, y * v[2][1] + w, y * v[2][2] + w, (1 - 2 * v[0][0]) * 0.5f + w};
       }},
      {"pre-subtract zzz and xxx", Op(0, {RgbPre(Triple::Zzz), RgbPre(Triple::Xxx), RgbIn(Inline::Zero)}, {}, 2),
       Op(0, {AlPre(1), AlPre(2), AlIn(Inline::Zero)}, {}, 0),
       [](const Slots& v) {
         // Alpha has no formula result of its own in this expectation: channels 1 and 2 come from
         // the RGB unit's sums of y and z.
         const float r = (v[1][2] + v[0][2]) * (v[1][0] + v[0][0]);
         return F4{r, r, r, (v[1][1] + v[0][1]) * (v[1][2] + v[0][2])};
       }},
      {"times four, saturated; an eighth", Op(0, {Rgb(0, Triple::Xyz), RgbIn(Inline::Half), RgbIn(Inline::Zero)}, {}, 0, 2, true),
       Op(0, {Al(1, 3), AlIn(Inline::One), 16}, {}, 0, -3),
       [](const Slots& v) {
         // The scale comes before the clamp: 0.7 is halved to 0.35, multiplied by four to 1.4 and
         // then cut to 1.
         return F4{Clamp(v[0][0] * 2), Clamp(v[0][1] * 2), Clamp(v[0][2] * 2), v[1][3] / 8};
       }},
      {"a half and a quarter, saturated", Op(0, {Rgb(1, Triple::Xyz), RgbIn(Inline::One), RgbIn(Inline::Zero)}, {}, 0, -1),
       Op(0, {Al(2, 3), AlIn(Inline::One), 16}, {}, 0, -2, true),
       [](const Slots& v) { return F4{v[1][0] / 2, v[1][1] / 2, v[1][2] / 2, Clamp(v[2][3] / 4)}; }},
      {"alpha from other registers than RGB", Op(0, {Rgb(0, Triple::Wzy), RgbIn(Inline::One), RgbIn(Inline::Zero)}),
       Op(0, {Al(1, 3), AlIn(Inline::One), 16}),
       [](const Slots& v) { return F4{v[0][3], v[0][2], v[0][1], v[1][3]}; }, {2, 0, 1}},
  };
  for (const uint32_t family : kFamilies) {
    for (const AluCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " on family " << family);
      Alu alu{.rgb = c.rgb, .alpha = c.alpha};
      // Only the alpha sources are redirected. With alphaInputs {2, 0, 1}, alpha slot 1 reads
      // input 0, while RGB slot 1 still reads input 1.
      for (unsigned k = 0; k < 3; ++k) alu.alphaSources[k] = {false, kInputRegister[c.alphaInputs[k]]};
      load(family, {AluRecord(alu, family)});
      ASSERT_TRUE(run());
      for (unsigned lane = 0; lane < kLanes; ++lane) {
        Slots v;
        // Rebuilds what the slots hold: x, y and z from the RGB source and w from the alpha
        // source, which may be different inputs.
        for (unsigned k = 0; k < 3; ++k) {
          for (unsigned ch = 0; ch < 3; ++ch) v[k][ch] = Input(k, ch, lane);
          v[k][3] = Input(c.alphaInputs[k], 3, lane);
        }
        EXPECT_TRUE(Near(output(0, lane), c.expected(v))) << "lane " << lane << "\n" << listing_;
      }
    }
  }
}

/// A move of temporary `from`, or of constant `from`, to output 0 through both units.
Alu Show(uint32_t from, bool constant = false) {
  // Multiplies by one and adds zero, so the value passes unchanged. Nothing but slot 0 is read,
  // and the defaults of Alu send the result to the output without writing a temporary.
  return {.rgb = Op(0, {Rgb(0, Triple::Xyz), RgbIn(Inline::One), RgbIn(Inline::Zero)}),
          .alpha = Op(0, {Al(0, 3), AlIn(Inline::One), AlIn(Inline::Zero)}),
          .rgbSources = {{{constant, from}, {false, from}, {false, from}}},
          .alphaSources = {{{constant, from}, {false, from}, {false, from}}}};
}

// Each program samples into temporary 8 and shows it. The sampler's made-up texel then proves
// which coordinate and unit were used, and the request list proves which operation was asked.
TEST_F(VornPixel, TextureInstructionsAskTheSamplerWhatTheirOpcodeSays) {
  // Besides the opcode and the request it should cause, a case says whether the coordinate is
  // divided by w and whether only the unified class has the opcode.
  struct Case {
    px::TextureOpcode op;
    gpu::TextureOp asked;
    bool projects;
    bool unifiedOnly;
  };
  using gpu::TextureOp;
  using px::TextureOpcode;
  // Projected has no request of its own: the core divides first and then asks for a plain sample.
  // Uncached is a plain sample to the sampler as well.
  const Case cases[] = {
      {TextureOpcode::Sample, TextureOp::Sample, false, false},
      {TextureOpcode::Projected, TextureOp::Sample, true, false},
      {TextureOpcode::Biased, TextureOp::SampleBias, false, false},
      {TextureOpcode::Level, TextureOp::SampleLevel, false, true},
      {TextureOpcode::Gradients, TextureOp::SampleGradients, false, true},
      {TextureOpcode::Uncached, TextureOp::Sample, false, true},
  };
  for (const uint32_t family : kFamilies) {
    const bool unified = vorn::PixelUnitClassOf(family) == vorn::PixelUnitClass::Unified;
    for (const Case& c : cases) {
      if (c.unifiedOnly && !unified) continue;
      SCOPED_TRACE(testing::Message() << "opcode " << unsigned(c.op) << " on family " << family);
      // The coordinate is input 0, in temporary 4. The gradients start at temporary 5, so they are
      // inputs 1 and 2. The classes below the unified one have no place for gradients in the
      // record.
      const auto texture = unified ? UnifiedTexture(c.op, 4, 8, 3, 0xE4, 15, 5) : TextureRecord(c.op, 4, 8, 3);
      load(family, {texture, AluRecord(Show(8), family)});
      requests_.clear();
      ASSERT_TRUE(run());
      // Exactly one request for both quads, so a repeated or divided request fails too.
      EXPECT_EQ(requests_, std::vector<TextureOp>{c.asked});
      for (unsigned lane = 0; lane < kLanes; ++lane) {
        // Projection scales x and y, while w reaches the sampler undivided, as the last expected
        // channel shows.
        const float w = Input(0, 3, lane), scale = c.projects ? 1 / w : 1;
        const float x = Input(0, 0, lane) * scale, y = Input(0, 1, lane) * scale;
        const float z = c.op == TextureOpcode::Gradients ? Input(1, 0, lane) + Input(2, 1, lane) : x * y;
        EXPECT_TRUE(Near(output(0, lane), {2 * x + 3, y - 1, z, w})) << "lane " << lane;
      }
    }
  }

  // A kill samples nothing: it kills the pixels with a negative component of the coordinate.
  for (const uint32_t family : kFamilies) {
    const bool unified = vorn::PixelUnitClassOf(family) == vorn::PixelUnitClass::Unified;
    // The unified kill looks only at the channels of its mask, here x and y. The older form has no
    // mask and looks at all four, hence the two bounds in the loop below.
    load(family, {unified ? UnifiedTexture(TextureOpcode::Kill, 4, 0, 0, 0xE4, 0b0011)
                          : TextureRecord(TextureOpcode::Kill, 4, 0, 0),
                  AluRecord(Show(4), family)});
    requests_.clear();
    ASSERT_TRUE(run());
    EXPECT_TRUE(requests_.empty());
    gpu::LaneMask expected = 0;
    for (unsigned lane = 0; lane < kLanes; ++lane)
      for (unsigned c = 0; c < (unified ? 2u : 4u); ++c)
        if (Input(0, c, lane) < 0) expected |= gpu::LaneMask{1} << lane;
    EXPECT_EQ(outputs_.killed, expected) << "family " << family;
    // Guards against inputs that would kill nothing and make the comparison above empty.
    EXPECT_NE(expected, 0u);
  }

  // The unified class swizzles the texel and writes only the channels of its mask.
  load(kUnified, {UnifiedTexture(TextureOpcode::Sample, 4, 5, 1, 0x1B, 0b1010), AluRecord(Show(5), kUnified)});
  ASSERT_TRUE(run());
  for (unsigned lane = 0; lane < kLanes; ++lane) {
    // Swizzle 0x1B reads w, z, y, x, and mask 0b1010 writes y and w, so y gets the texel's z and w
    // gets its x, 2x + 1 on unit 1. The destination is temporary 5, which holds input 1, so the
    // unwritten x and z still show that input.
    const float x = Input(0, 0, lane), y = Input(0, 1, lane);
    EXPECT_TRUE(Near(output(0, lane), {Input(1, 0, lane), x * y, Input(1, 2, lane), 2 * x + 1})) << lane;
  }
}

// Two levels of texture reads, one depending on arithmetic between them. Were the order within or
// between the nodes wrong, temporary 9 would be read before it is written.
TEST_F(VornPixel, EachNodeRunsItsTextureInstructionsThenItsAluInstructions) {
  for (const uint32_t family : {kBase, kExtended}) {
    // The second texture instruction reads what the first ALU instruction wrote, so it opens a second node.
    Alu half{.rgb = Op(0, {Rgb(0, Triple::Xyz), RgbIn(Inline::Half), RgbIn(Inline::Zero)}),
             .alpha = Op(0, {Al(0, 3), AlIn(Inline::Half), AlIn(Inline::Zero)}),
             .destination = 9,
             .alphaDestination = 9,
             .writeMask = 7,
             .alphaWrites = true,
             .exportMask = 0,
             .alphaExports = false};
    // Adds the dependent texel in temporary 10 to the independent one in temporary 11.
    Alu sum{.rgb = Op(0, {Rgb(0, Triple::Xyz), RgbIn(Inline::One), Rgb(1, Triple::Xyz)}),
            .alpha = Op(0, {Al(0, 3), AlIn(Inline::One), Al(1, 3)}),
            .rgbSources = {{{false, 10}, {false, 11}, {false, 11}}},
            .alphaSources = {{{false, 10}, {false, 11}, {false, 11}}}};
    // The flag on the third record opens the second level; the records themselves stay in program
    // order.
    load(family, {TextureRecord(px::TextureOpcode::Sample, 5, 11, 2), AluRecord(half, family),
                  TextureRecord(px::TextureOpcode::Sample, 9, 10, 1, vorn::pixel_instruction_flags::kOpensLevel),
                  AluRecord(sum, family)});
    ASSERT_TRUE(run());
    ASSERT_EQ(program_->nodes().size(), 2u);
    for (unsigned lane = 0; lane < kLanes; ++lane) {
      // x, y and w are the halved input 0 that the second sample gets on unit 1; u and v are the
      // unhalved input 1 sampled on unit 2. The expected colour is the sum of the two texels.
      const float x = Input(0, 0, lane) / 2, y = Input(0, 1, lane) / 2, w = Input(0, 3, lane) / 2;
      const float u = Input(1, 0, lane), v = Input(1, 1, lane);
      EXPECT_TRUE(Near(output(0, lane), {2 * x + 1 + 2 * u + 2, y - 1 + v - 1, x * y + u * v, w + Input(1, 3, lane)}))
          << "lane " << lane << " on family " << family;
    }
  }
}

// The same constant is loaded on each class, but its expected value depends on the format in which
// the class holds constants.
TEST_F(VornPixel, ConstantsAreShortFloatsBelowTheUnifiedClass) {
  // Five empty vectors put the values at constant 5, so that the program's constant number is not
  // 0.
  const std::vector<F4> constants = {{}, {}, {}, {}, {}, {0.1f, -2.0f, 1e-30f, 3.0f}};
  for (const uint32_t family : kFamilies) {
    load(family, {AluRecord(Show(5, true), family)}, constants);
    ASSERT_TRUE(run());
    const bool unified = family == kUnified;
    // The short format has 16 fraction bits, which turns 0.1 into 0x1.9999p-4, and 1e-30 lies
    // below its range and becomes 0. A constant is the same in every lane, so one lane is enough.
    EXPECT_TRUE(Near(output(0, 3), unified ? F4{0.1f, -2, 1e-30f, 3} : F4{0x1.9999p-4f, -2, 0, 3})) << family;
  }
}

// A decoding that starts from the last program must still notice a constant that changed while the
// instructions did not. The first repeat, with nothing written in between, checks the other side:
// an unchanged constant stays.
TEST_F(VornPixel, ADrawAfterAnotherReadsTheConstantsWrittenBetweenThem) {
  const std::vector<F4> constants = {{}, {}, {}, {}, {}, {0.5f, 1, 2, 4}};
  for (const uint32_t family : kFamilies) {
    load(family, {AluRecord(Show(5, true), family)}, constants);
    ASSERT_TRUE(run());
    ASSERT_TRUE(run(true));
    EXPECT_TRUE(Near(output(0, 3), {0.5f, 1, 2, 4})) << family;
    if (family == kUnified) {
      // The unified class takes constants through an index and data port: the index is set once
      // and the four words follow. Only y differs from before, 3 instead of 1.
      memory_->write(vorn::reg::kPixelInstructionIndex, 5 | vorn::reg::kPixelConstantPort);
      for (const float value : {0.5f, 3.0f, 2.0f, 4.0f})
        memory_->write(vorn::reg::kPixelInstructionData, std::bit_cast<uint32_t>(value));
    } else {
      // Below the unified class constants are registers of their own behind a page select. Four
      // registers of four bytes for each constant put the y of constant 5 at byte 4 * (4 * 5 + 1)
      // = 84, and the value has to be converted to the short format first.
      memory_->write(vorn::reg::kPixelPageSelect, 0);
      memory_->write(vorn::reg::kPixelConstants + 4 * (4 * 5 + 1), px::ToPixelFloat(3));
    }
    ASSERT_TRUE(run(true));
    EXPECT_TRUE(Near(output(0, 3), {0.5f, 3, 2, 4})) << family;
  }
}

/// A driver that clears and copies in turn writes each of their programs again before its draw; a program whose
/// words the memory holds again may be taken from an earlier decoding, and one that differs in one word may not.
TEST_F(VornPixel, ProgramsThatTakeTurnsInTheMemoryEachRunAsWritten) {
  const std::vector<F4> constants = {{}, {}, {}, {}, {}, {0.5f, 1, 2, 4}, {8, 16, 32, 64}};
  // The words are copied out because the next load replaces the memory they lie in.
  const auto wordsOf = [&](uint32_t shown) {
    load(kUnified, {AluRecord(Show(shown, true), kUnified)}, constants);
    const std::span<const uint32_t> words = memory_->instructionWords(0);
    return std::vector<uint32_t>(words.begin(), words.end());
  };
  // Declared in this order, the program that shows constant 5 is loaded last and is the one in
  // memory for the first run.
  const std::vector<uint32_t> sixth = wordsOf(6), fifth = wordsOf(5);
  // If the words were equal, the turns below would prove nothing.
  ASSERT_NE(sixth, fifth);
  ASSERT_TRUE(run());
  // The order holds changes both ways and one program twice in a row, so both a reused and a fresh
  // decoding are called for.
  for (const bool showsSixth : {true, false, true, false, false, true}) {
    // Writing starts again at instruction 0, over the program of the last turn, as the index moves
    // on with the data.
    memory_->write(vorn::reg::kPixelInstructionIndex, 0);
    for (const uint32_t word : showsSixth ? sixth : fifth) memory_->write(vorn::reg::kPixelInstructionData, word);
    ASSERT_TRUE(run(true));
    EXPECT_TRUE(Near(output(0, 3), showsSixth ? F4{8, 16, 32, 64} : F4{0.5f, 1, 2, 4})) << showsSixth;
  }
}

// Goes through all 256 swizzles on each class, so that no channel combination depends on a few
// chosen examples.
TEST_F(VornPixel, EverySourceSwizzleReadsItsChannels) {
  for (const uint32_t family : kFamilies) {
    for (uint32_t swizzle = 0; swizzle < 256; ++swizzle) {
      // Two bits for each channel, x in the lowest: 0x1B gives 3, 2, 1, 0, which reads as w, z, y,
      // x.
      const std::array<uint32_t, 4> s = {swizzle & 3, swizzle >> 2 & 3, swizzle >> 4 & 3, swizzle >> 6};
      std::vector<vorn::PixelInstruction> records;
      const auto alpha = Op(0, {Al(0, s[3]), AlIn(Inline::One), AlIn(Inline::Zero)});
      // Appends one move that exports only the channels in its mask, so several of them can fill
      // one output piece by piece.
      const auto read = [&](Triple triple, uint32_t mask, bool withAlpha) {
        Alu alu{.rgb = Op(0, {Rgb(0, triple), RgbIn(Inline::One), RgbIn(Inline::Zero)}),
                .alpha = withAlpha ? alpha : Op(0, {16, 16, 16}),
                .exportMask = mask,
                .alphaExports = withAlpha};
        records.push_back(AluRecord(alu, family));
      };
      // Below the unified class a swizzle whose first three channels are no native triple goes in one piece for
      // each channel; the unified class reads every swizzle in one.
      const auto native = std::find_if(px::kTripleChannels.begin(), px::kTripleChannels.end(),
                                       [&](const auto& t) { return t[0] == s[0] && t[1] == s[1] && t[2] == s[2]; });
      if (native != px::kTripleChannels.end() || family == kUnified) {
        // The first RGB argument is a placeholder: its swizzle is put in below for the unified
        // class, and the whole word is built anew for the others.
        Alu alu{.rgb = Op(0, {0, RgbIn(Inline::One), RgbIn(Inline::Zero)}), .alpha = alpha};
        std::array<uint32_t, 6> w;
        if (family == kUnified) {
          w = PackUnified(alu);
          // Overwrites the swizzle that PackUnified took from the placeholder, since no base-form
          // triple could describe an arbitrary one.
          w[4] = un::WithRgbSwizzle(w[4], 0, un::RgbSwizzle(un::Channel(s[0]), un::Channel(s[1]), un::Channel(s[2])));
        } else {
          // A triple's value is its position in the channel table, so the search result turns
          // straight into one.
          alu.rgb =
              Op(0, {Rgb(0, Triple(native - px::kTripleChannels.begin())), RgbIn(Inline::One), RgbIn(Inline::Zero)});
          w = Pack(alu);
        }
        records.push_back({.kind = vorn::PixelInstructionKind::Alu, .words = w});
      } else {
        // Triples 1 to 4 repeat x, y, z or w in all channels. A swizzle y, x, x, x that is not
        // native goes as Yyy into red, then Xxx into green and Xxx into blue; alpha travels with
        // the first so that it is exported once.
        for (unsigned c = 0; c < 3; ++c) read(Triple(1 + s[c]), 1u << c, c == 0);
      }
      load(family, records);
      ASSERT_TRUE(run());
      for (unsigned lane = 0; lane < kLanes; ++lane)
        ASSERT_TRUE(Near(output(0, lane),
                         {Input(0, s[0], lane), Input(0, s[1], lane), Input(0, s[2], lane), Input(0, s[3], lane)}))
            << "swizzle " << swizzle << " on family " << family << ", lane " << lane;
    }
  }
}

// ---- The unified class's flow control

using un::CounterAction;
using un::FlowOp;

Source Reg(uint32_t number) { return {.number = number}; }
// Searches the 128 codes for an exact match; nothing is rounded. Without one the test is marked as
// failed but goes on, with temporary 0 as the source.
Source InlineFloat(float value) {
  for (uint32_t code = 0; code < 128; ++code)
    if (px::InlineFloatValue(code) == value) return {.number = code, .kind = un::address::Kind::InlineFloat};
  ADD_FAILURE() << value << " is no inline float";
  return {};
}

/// Writes unified programs in the order the class-3 compiler lays them out, jumps by instruction address.
struct Flow {
  std::vector<vorn::PixelInstruction> records;

  // The address the next record will get. Jumps count in records from the start of the program.
  uint32_t here() const { return static_cast<uint32_t>(records.size()); }
  // The extra head bits are merged into word 0 and cannot clear what PackUnified set there. The
  // returned address lets a caller patch the record later.
  uint32_t alu(const Alu& alu, uint32_t head = 0) {
    auto words = PackUnified(alu);
    words[0] |= head;
    records.push_back({.kind = vorn::PixelInstructionKind::Alu, .words = words});
    return here() - 1;
  }
  /// `destination.mask` = `a` * `b` + `c`, channel by channel.
  void mad(uint32_t destination, uint32_t mask, Source a, Source b, Source c, uint32_t rgbOp = 0,
           uint32_t alphaOp = 0) {
    // Both units get the same sources. Mask bits 0 to 2 are x to z and bit 3 is w, and nothing is
    // exported, so only show makes a value visible.
    alu({.rgb = Op(rgbOp, {Rgb(0, Triple::Xyz), Rgb(1, Triple::Xyz), Rgb(2, Triple::Xyz)}),
         .alpha = Op(alphaOp, {Al(0, 3), Al(1, 3), Al(2, 3)}),
         .rgbSources = {a, b, c},
         .alphaSources = {a, b, c},
         .destination = destination,
         .alphaDestination = destination,
         .writeMask = mask & 7,
         .alphaWrites = (mask & 8) != 0,
         .exportMask = 0,
         .alphaExports = false});
  }
  void add(uint32_t destination, uint32_t mask, Source a, Source b) { mad(destination, mask, a, InlineFloat(1), b); }
  /// The flow predicate of `channel` of a minus x of b.
  void compare(Source a, uint32_t channel, Source b, un::Compare code) {
    using namespace un::alu0;
    // Subtracts and tests the difference against zero: 0.25 against 0.5 gives -0.25, for which
    // LessThanZero holds. The chosen channel is repeated through the triple, and the result goes
    // to the predicate alone, with no temporary or output written.
    alu({.rgb = Op(0, {Rgb(0, Triple(1 + channel)), RgbIn(Inline::One), Rgb(1, Triple::Xxx)}, {0, 0, kNeg}),
         .rgbSources = {a, b, a},
         .exportMask = 0,
         .alphaExports = false},
        PredicateOnlyCompare::encode(static_cast<uint32_t>(code)) | PredicateOnlyWrite::encode(true));
  }
  // The two actions are for the pixels that stay and for those that jump. The address is left at 0
  // here; a jump that needs one gets it through target once the destination is known.
  uint32_t flow(FlowOp op, uint8_t condition, CounterAction stay = CounterAction::None,
                CounterAction jump = CounterAction::None, uint32_t pops = 0, uint32_t flags = 0, uint32_t loop = 0) {
    using namespace un;
    records.push_back(
        {.kind = vorn::PixelInstructionKind::Flow,
         .words = {flow0::Op::encode(op) | flow0::StayAction::encode(stay) | flow0::JumpAction::encode(jump) | flags,
                   flow1::Condition::encode(condition) | flow1::PopCount::encode(pops),
                   flow2::LoopRegister::encode(loop)}});
    return here() - 1;
  }
  void target(uint32_t at, uint32_t address) { un::flow1::Address::set(records[at].words[1], address); }

  // The records of an if on the flow predicate, of its else and of the pop at its end.
  uint32_t ifHeader(bool hasElse) {
    // Jumps when the predicate is false, so the body belongs to the pixels for which the
    // comparison held. With an else the jumping pixels push a level too, so hasElse has to agree
    // with whether elseJump follows. The jump stays open until elseJump or pop sets it.
    return flow(FlowOp::Jump, un::condition::kPredicateFalse, CounterAction::Push,
                hasElse ? CounterAction::Push : CounterAction::None, 0, un::head::PhaseMark::encode(true));
  }
  uint32_t elseJump(uint32_t header) {
    // Ends the first part and begins the second. The header's jump goes past this record to the
    // first instruction of the else, and the returned address is the jump that pop still has to
    // close.
    const uint32_t at = flow(FlowOp::Jump, un::condition::kNever, CounterAction::None, CounterAction::Pop, 1,
                             un::flow0::Else::encode(true));
    target(header, at + 1);
    return at;
  }
  void pop(uint32_t pending, uint32_t levels = 1) {
    // The pending jump leads to the pop itself, not past it. More than one level closes several
    // ifs that end at the same place.
    target(pending, here());
    flow(FlowOp::Jump, un::condition::kNever, CounterAction::Pop, CounterAction::None, levels,
         un::flow0::Any::encode(true));
  }
  uint32_t loop(uint32_t integer) {
    return flow(FlowOp::Loop, un::condition::kNever, CounterAction::None, CounterAction::None, 0, 0, integer);
  }
  void end(uint32_t loop, std::initializer_list<uint32_t> leaving = {}, CounterAction folded = CounterAction::None) {
    // Must run before the EndLoop is appended, while here() is still its address. With the loop at
    // 3 and its end at 10, Loop and the breaks get 10, a Continue gets 9, one before the end, and
    // EndLoop goes back to 4, the first instruction of the body.
    target(loop, here());
    for (uint32_t at : leaving)
      target(at, un::flow0::Op::get(records[at].words[0]) == FlowOp::Continue ? here() - 1 : here());
    // A folded pop lets the end of the loop close one if level as well; the comparison yields 1
    // level for Pop and 0 otherwise.
    const uint32_t at = flow(FlowOp::EndLoop, un::condition::kAlways, folded, folded, folded == CounterAction::Pop,
                             un::flow0::Any::encode(true), un::flow2::LoopRegister::get(records[loop].words[2]));
    target(at, loop + 1);
  }
  void show(uint32_t from, uint32_t output = 0) {
    Alu alu = Show(from);
    alu.exportIndex = output;
    this->alu(alu);
  }
};

// Count, start and step take one byte each, from the lowest up, and the step is signed: two rounds
// from 2 with step -1 give 0xFF0202.
constexpr uint32_t kLoopConstant(uint32_t count, uint32_t start = 0, int32_t step = 1) {
  return count | start << 8 | (static_cast<uint32_t>(step) & 0xFF) << 16;
}

float X(unsigned k, unsigned lane) { return Input(k, 0, lane); }

// Each body adds an amount of its own, so the sum tells which bodies a pixel went through.
TEST_F(VornPixel, NestedIfsAndElsesThatSplitAQuadTakeEachPixelItsOwnWay) {
  // Called zero, but its value is 2^-10. The comparisons below are therefore against 2^-10, and
  // the expected values subtract it too.
  const Source zero = InlineFloat(0x1p-10f);
  Flow f;
  f.mad(8, 15, Reg(4), InlineFloat(0x1p-10f), zero);  // A start of (x + 1) / 1024, to tell the pixels apart.
  f.compare(Reg(4), 0, InlineFloat(0.5f), un::Compare::LessThanZero);
  const uint32_t outer = f.ifHeader(true);
  // With x = 0.2 and y = 0.5, a pixel adds 1 here, 16 in the inner else, 256 in the later pair of
  // ifs and 0.25 at the end: 273.25 on top of its start.
  f.add(8, 15, Reg(8), InlineFloat(1));
  f.compare(Reg(4), 1, zero, un::Compare::LessThanZero);
  const uint32_t inner = f.ifHeader(true);
  f.add(8, 15, Reg(8), InlineFloat(4));
  const uint32_t innerElse = f.elseJump(inner);
  f.add(8, 15, Reg(8), InlineFloat(16));
  f.pop(innerElse);
  const uint32_t outerElse = f.elseJump(outer);
  f.add(8, 15, Reg(8), InlineFloat(64));
  f.pop(outerElse);
  // An if without an else, whose end folds into the end of an if around it.
  f.compare(Reg(4), 1, zero, un::Compare::NotLessThanZero);
  const uint32_t a = f.ifHeader(false);
  f.compare(Reg(4), 0, zero, un::Compare::NotLessThanZero);
  const uint32_t b = f.ifHeader(false);
  f.add(8, 15, Reg(8), InlineFloat(256));
  // Both ifs end at one pop. The outer header's jump is pointed at it by hand, and the pop then
  // takes two levels instead of one.
  f.target(a, f.here());
  f.pop(b, 2);
  // Outside all ifs: a pixel that was not brought back by the pops would miss this quarter.
  f.add(8, 15, Reg(8), InlineFloat(0.25f));
  f.show(8);
  load(kUnified, f.records);
  ASSERT_TRUE(run());
  // Counts pixels on the other side of 0.5 than the first of their quad. Without any, whole quads
  // would branch together and the masks would go untested.
  unsigned split = 0;
  for (unsigned lane = 0; lane < kLanes; ++lane) {
    const float x = X(0, lane), y = Input(0, 1, lane);
    float r = x * 0x1p-10f + 0x1p-10f;
    if (x - 0.5f < 0) {
      r += 1;
      r += y - 0x1p-10f < 0 ? 4 : 16;
    } else {
      r += 64;
    }
    // The two nested conditions amount to both holding at once, as neither has an else.
    if (y - 0x1p-10f >= 0 && x - 0x1p-10f >= 0) r += 256;
    r += 0.25f;
    split += (x < 0.5f) != (X(0, lane & ~3u) < 0.5f);
    EXPECT_FLOAT_EQ(output(0, lane)[0], r) << "lane " << lane << "\n" << listing_;
  }
  EXPECT_GT(split, 0u) << "no quad splits";
}

// Limits that differ from pixel to pixel make them leave and skip in different rounds. The same
// control flow is written twice, once with predicated jumps and once with jumps inside ifs, which
// also have to keep the branch levels in balance.
TEST_F(VornPixel, LoopsBreakAndContinueEachPixelOnItsOwnRound) {
  // Predicated breaks and continues, as an if that holds only one becomes.
  Flow f;
  f.mad(8, 15, Reg(4), InlineFloat(0x1p-10f), InlineFloat(0x1p-10f));
  // Temporary 10 holds the value at which a pixel breaks and 11 the one below which it continues,
  // each spread to twice its input.
  f.mad(10, 15, Reg(5), InlineFloat(2), InlineFloat(0x1p-10f));
  f.mad(11, 15, Reg(6), InlineFloat(2), InlineFloat(0x1p-10f));
  const uint32_t loop = f.loop(0);
  // x counts the rounds a pixel begins; y, further down, counts those it gets through without a
  // continue.
  f.add(8, 1, Reg(8), InlineFloat(1));
  f.compare(Reg(8), 0, Reg(10), un::Compare::NotLessThanZero);
  // Needs no push or pop, since the predicate alone decides which pixels leave.
  const uint32_t brk = f.flow(FlowOp::BreakLoop, un::condition::kPredicateTrue, CounterAction::None,
                              CounterAction::None, 0, un::head::PhaseMark::encode(true));
  f.compare(Reg(8), 0, Reg(11), un::Compare::LessThanZero);
  const uint32_t cont = f.flow(FlowOp::Continue, un::condition::kPredicateTrue, CounterAction::None,
                               CounterAction::None, 0, un::head::PhaseMark::encode(true));
  f.add(8, 2, Reg(8), InlineFloat(1));
  f.end(loop, {brk, cont});
  f.show(8);
  load(kUnified, f.records, {}, {kLoopConstant(5)});
  ASSERT_TRUE(run());

  // A break inside an if, which takes the if's pop, and a continue inside the first part of an if with an else.
  Flow g;
  g.mad(8, 15, Reg(4), InlineFloat(0x1p-10f), InlineFloat(0x1p-10f));
  g.mad(10, 15, Reg(5), InlineFloat(2), InlineFloat(0x1p-10f));
  g.mad(11, 15, Reg(6), InlineFloat(2), InlineFloat(0x1p-10f));
  const uint32_t loop2 = g.loop(1);
  g.add(8, 1, Reg(8), InlineFloat(1));
  g.compare(Reg(8), 0, Reg(10), un::Compare::NotLessThanZero);
  const uint32_t leave = g.ifHeader(false);
  // z marks that a pixel left through the break and not because the count ran out.
  g.add(8, 4, Reg(8), InlineFloat(1));
  // This break is also the end of its if: it pops the one level that the header pushed. The
  // header's jump is pointed at it below, and no separate pop follows.
  const uint32_t brk2 = g.flow(FlowOp::BreakLoop, un::condition::kAlways, CounterAction::Pop, CounterAction::Pop, 1);
  g.target(leave, brk2);
  g.compare(Reg(8), 0, Reg(11), un::Compare::LessThanZero);
  const uint32_t skip = g.ifHeader(true);
  // Jumps out of the first part of an if, so the jumping pixels pop its level on the way; the pop
  // further down is not on their path.
  const uint32_t cont2 = g.flow(FlowOp::Continue, un::condition::kAlways, CounterAction::None, CounterAction::Pop, 1);
  const uint32_t otherwise = g.elseJump(skip);
  g.add(8, 2, Reg(8), InlineFloat(1));
  g.pop(otherwise);
  g.add(8, 8, Reg(8), InlineFloat(1));
  g.end(loop2, {brk2, cont2});
  g.show(8, 1);

  // Copied now because the second program's run replaces the outputs.
  std::array<F4, kLanes> first;
  for (unsigned lane = 0; lane < kLanes; ++lane) first[lane] = output(0, lane);
  // The second loop counts by integer constant 1, so constant 0 is only a filler.
  load(kUnified, g.records, {}, {0, kLoopConstant(4)});
  ASSERT_TRUE(run());

  std::set<int> rounds;
  for (unsigned lane = 0; lane < kLanes; ++lane) {
    F4 start;
    for (unsigned c = 0; c < 4; ++c) start[c] = Input(0, c, lane) * 0x1p-10f + 0x1p-10f;
    // With a limit of 2.5, a low of 1.5 and a start near 0, round 1 continues, round 2 adds to y
    // and round 3 breaks, which leaves x near 3 and y near 1.
    const float limit = X(1, lane) * 2 + 0x1p-10f, low = X(2, lane) * 2 + 0x1p-10f;
    F4 r = start;
    for (int i = 0; i < 5; ++i) {
      r[0] += 1;
      if (r[0] - limit >= 0) break;
      if (r[0] - low < 0) continue;
      r[1] += 1;
    }
    rounds.insert(static_cast<int>(r[0] - start[0]));
    EXPECT_TRUE(Near(first[lane], r)) << "predicated, lane " << lane;

    // The same walk with four rounds at most, z set on a break and w counted like y, as the second
    // program does.
    F4 q = start;
    for (int i = 0; i < 4; ++i) {
      q[0] += 1;
      if (q[0] - limit >= 0) {
        q[2] += 1;
        break;
      }
      if (q[0] - low < 0) continue;
      q[1] += 1;
      q[3] += 1;
    }
    EXPECT_TRUE(Near(output(1, lane), q)) << "inside ifs, lane " << lane << "\n" << listing_;
  }
  // More than two different round counts are required, or the loops would hardly separate the
  // pixels.
  EXPECT_GT(rounds.size(), 2u) << "the pixels should leave on different rounds";
}

// A killed pixel has to go on computing, because its neighbours in the quad take differences from
// it. One derivative is taken before the kill and the other after it, and both are checked in all
// lanes, the killed ones included.
TEST_F(VornPixel, KillsInsideAnIfKeepTheQuadAndDerivativesBesideItAreRight) {
  Flow f;
  f.mad(9, 15, Reg(4), InlineFloat(1), InlineFloat(0x1p-10f), 11, 14);  // x derivatives of input 0
  f.compare(Reg(4), 0, InlineFloat(0.5f), un::Compare::LessThanZero);
  const uint32_t header = f.ifHeader(false);
  // Tests y and w of input 0 and samples nothing. Standing inside the if, it may kill only pixels
  // whose x is below one half.
  f.records.push_back({.kind = vorn::PixelInstructionKind::Texture,
                       .words = {un::texture0::Opcode::encode(px::TextureOpcode::Kill) |
                                     un::texture0::WriteMask::encode(2) | un::texture0::WritesW::encode(true),
                                 un::texture1::Coordinate::encode(4), un::texture2::Coordinate::encode(0xE4)}});
  f.pop(header);
  f.mad(12, 15, Reg(5), InlineFloat(1), InlineFloat(0x1p-10f), 12, 15);  // y derivatives of input 1
  f.show(9);
  f.show(12, 1);
  load(kUnified, f.records);
  ASSERT_TRUE(run());
  gpu::LaneMask killed = 0;
  for (unsigned lane = 0; lane < kLanes; ++lane) {
    const unsigned quad = lane & ~3u, column = lane & 1, row = lane & 2;
    F4 dx, dy;
    for (unsigned c = 0; c < 4; ++c) {
      // The right pixel minus the left one of the same row, so both pixels of a row get the same
      // value: lanes 6 and 7 both get 7 minus 6. The y derivative pairs lanes 4 and 6 in the same
      // way.
      dx[c] = Input(0, c, quad + row + 1) - Input(0, c, quad + row);
      dy[c] = Input(1, c, quad + 2 + column) - Input(1, c, quad + column);
    }
    EXPECT_TRUE(Near(output(0, lane), dx)) << "lane " << lane;
    EXPECT_TRUE(Near(output(1, lane), dy)) << "lane " << lane;
    if (X(0, lane) < 0.5f && (Input(0, 1, lane) < 0 || Input(0, 3, lane) < 0)) killed |= gpu::LaneMask{1} << lane;
  }
  EXPECT_EQ(outputs_.killed, killed);
  // Some pixels must be killed and, by the next line, some must survive; otherwise the condition
  // around the kill would not be tested.
  EXPECT_NE(killed, 0u);
  EXPECT_NE(killed, gpu::FirstLanes(kLanes));
}

// One program runs with three loop constants. Its sum shows which constants the loop read, which
// branch was skipped and that the subroutine came back.
TEST_F(VornPixel, LoopIndicesStaticBranchesAndCallsFollowTheirConstants) {
  Flow f;
  f.mad(8, 15, Reg(4), InlineFloat(0x1p-10f), InlineFloat(0x1p-10f));
  const uint32_t loop = f.loop(2);
  // Adds the constant at 4 plus the loop index. The source leaves its constant flag unset, as a
  // set flag would override the kind and read constant 4 in each round.
  f.alu({.rgb = Op(0, {Rgb(0, Triple::Xyz), RgbIn(Inline::One), Rgb(1, Triple::Xyz)}),
         .alpha = Op(0, {Al(0, 3), AlIn(Inline::One), Al(1, 3)}),
         .rgbSources = {{{.number = 4, .kind = un::address::Kind::ConstantByLoop}, Reg(8), Reg(8)}},
         .alphaSources = {{{.number = 4, .kind = un::address::Kind::ConstantByLoop}, Reg(8), Reg(8)}},
         .destination = 8,
         .alphaDestination = 8,
         .writeMask = 7,
         .alphaWrites = true,
         .exportMask = 0,
         .alphaExports = false});
  f.end(loop);
  // Boolean 3 is set and boolean 5 is not: the first branch skips its body, the second does not.
  for (const uint32_t boolean : {3u, 5u}) {
    // A boolean is the same for all pixels, so they move together and no level is pushed or
    // popped.
    const uint32_t branch = f.flow(FlowOp::Jump, un::condition::kBooleanTrue);
    un::flow2::BooleanRegister::set(f.records[branch].words[2], boolean);
    // The 64 must not appear in the result, as boolean 3 skips it; the 16 must.
    f.add(8, 15, Reg(8), InlineFloat(boolean == 3 ? 64 : 16));
    f.target(branch, f.here());
  }
  // A jump that also uses the call stack; execution goes on with the next record after the
  // subroutine returns.
  const uint32_t call = f.flow(FlowOp::Jump, un::condition::kAlways, CounterAction::None, CounterAction::Push, 0,
                               un::flow0::Any::encode(true) | un::flow0::CallStack::encode(2));
  f.add(8, 15, Reg(8), InlineFloat(0.25f));
  f.show(8);
  // The main program ends here, before the subroutine. As this mark is present, load adds none to
  // the last record.
  un::head::ProgramEnd::set(f.records.back().words[0], true);
  f.target(call, f.here());
  f.add(8, 15, Reg(8), InlineFloat(4));
  // The return, which pops the level that the call pushed. Its address is left alone, since the
  // way back comes from the call stack.
  f.flow(FlowOp::Jump, un::condition::kAlways, CounterAction::None, CounterAction::Pop, 1,
         un::flow0::CallStack::encode(1));
  // Constant k of the table holds k + channel / 8; the loop reads from constant 4 on.
  std::vector<F4> constants(8);
  // Both the number and the channel show in the value, so reading the wrong constant or the wrong
  // channel gives another sum.
  for (unsigned k = 0; k < constants.size(); ++k)
    for (unsigned c = 0; c < 4; ++c) constants[k][c] = static_cast<float>(k) + static_cast<float>(c) / 8;
  const auto expected = [&](std::initializer_list<unsigned> read, unsigned lane) {
    F4 r;
    for (unsigned c = 0; c < 4; ++c) {
      // 16 from the branch not taken, 4 from the subroutine and 0.25 from the instruction after
      // the call.
      r[c] = Input(0, c, lane) * 0x1p-10f + 0x1p-10f + 16 + 4 + 0.25f;
      for (unsigned k : read) r[c] += constants[k][c];
    }
    return r;
  };
  // Three rounds from index 0 read constants 4 to 6; the loop constant counts back from 2 in another program.
  load(kUnified, f.records, constants, {0, 0, kLoopConstant(3, 0, 1)}, 1u << 3);
  ASSERT_TRUE(run());
  for (unsigned lane = 0; lane < kLanes; ++lane)
    EXPECT_TRUE(Near(output(0, lane), expected({4, 5, 6}, lane))) << "lane " << lane;
  // Start 2 and step -1 give indices 2 and 1, hence constants 6 and 5.
  load(kUnified, f.records, constants, {0, 0, kLoopConstant(2, 2, -1)}, 1u << 3);
  ASSERT_TRUE(run());
  EXPECT_TRUE(Near(output(0, 0), expected({6, 5}, 0)));
  // An index below 0 reaches below the base.
  load(kUnified, f.records, constants, {0, 0, kLoopConstant(2, 0, -1)}, 1u << 3);
  ASSERT_TRUE(run());
  EXPECT_TRUE(Near(output(0, 0), expected({4, 3}, 0)));
}

/// The units that a program samples are those that its run can reach: a texture instruction past its end, left in
/// the memory by an earlier program, names none, while one in a subroutine placed after the end does.
TEST_F(VornPixel, OnlyTheInstructionsThatARunReachesNameTheUnitsItSamples) {
  // Unit 5 is used nowhere else in this test, so bit 5 in the mask could only come from this
  // leftover.
  const auto left = UnifiedTexture(px::TextureOpcode::Sample, 4, 9, 5);
  Flow plain;
  plain.show(4);
  // Marked by hand, because load would otherwise put the end on the leftover and make it part of
  // the program.
  un::head::ProgramEnd::set(plain.records.back().words[0], true);
  plain.records.push_back(left);
  load(kUnified, plain.records);
  ASSERT_TRUE(run());
  EXPECT_EQ(program_->sampledUnits(), 0u);

  Flow called;
  const uint32_t call = called.flow(FlowOp::Jump, un::condition::kAlways, CounterAction::None, CounterAction::Push, 0,
                                    un::flow0::Any::encode(true) | un::flow0::CallStack::encode(2));
  called.show(8);
  un::head::ProgramEnd::set(called.records.back().words[0], true);
  called.target(call, called.here());
  // Lies after the end mark but is reached through the call, and show(8) runs only once it has
  // returned.
  called.records.push_back(UnifiedTexture(px::TextureOpcode::Sample, 4, 8, 3));
  called.flow(FlowOp::Jump, un::condition::kAlways, CounterAction::None, CounterAction::Pop, 1,
              un::flow0::CallStack::encode(1));
  called.records.push_back(left);
  load(kUnified, called.records);
  requests_.clear();
  ASSERT_TRUE(run());
  // Bit 3 alone: the subroutine's unit is counted and the leftover's is not.
  EXPECT_EQ(program_->sampledUnits(), 1u << 3);
  EXPECT_EQ(requests_.size(), 1u);
  EXPECT_TRUE(Near(output(0, 0),
                   {2 * Input(0, 0, 0) + 3, Input(0, 1, 0) - 1, Input(0, 0, 0) * Input(0, 1, 0), Input(0, 3, 0)}));
}

// One instruction sets the four predicate bits, then two others write under them with different
// selections. Temporaries 8 and 9 begin alike, so a channel that keeps its start was not written.
TEST_F(VornPixel, PredicateWritesChooseWhichChannelsLaterInstructionsWrite) {
  using namespace un::alu0;
  Flow f;
  const Source tiny = InlineFloat(0x1p-10f);
  f.mad(8, 15, Reg(4), tiny, tiny);
  f.mad(9, 15, Reg(4), tiny, tiny);
  // The predicate's x, y and z: input 0 below zero; its w: input 0's w not below zero.
  f.alu({.rgb = Op(0, {Rgb(0, Triple::Xyz), RgbIn(Inline::One), RgbIn(Inline::Zero)}),
         .alpha = Op(0, {Al(0, 3), AlIn(Inline::One), AlIn(Inline::Zero)}),
         .exportMask = 7,
         .alphaExports = true},
        RgbExportIndex::encode(static_cast<uint32_t>(un::Compare::LessThanZero)) |
            AlphaExportIndex::encode(static_cast<uint32_t>(un::Compare::NotLessThanZero)));
  // As a predicate instruction the record's export fields change their meaning: the masks name the
  // predicate bits to set and the index fields hold the comparisons. The helper leaves both
  // indices at 0, so the codes merged in above arrive unaltered.
  f.records.back().kind = vorn::PixelInstructionKind::AluPredicate;
  // Select 1 lets each of x, y and z follow its own bit, while w follows the inverse of the w bit.
  f.alu({.rgb = Op(0, {RgbIn(Inline::One), RgbIn(Inline::One), RgbIn(Inline::Zero)}),
         .alpha = Op(0, {AlIn(Inline::One), AlIn(Inline::One), AlIn(Inline::Zero)}),
         .destination = 8,
         .alphaDestination = 8,
         .writeMask = 7,
         .alphaWrites = true,
         .exportMask = 0,
         .alphaExports = false},
        RgbPredicateSelect::encode(1) | AlphaPredicateSelect::encode(5) | AlphaPredicateInverted::encode(true));
  // Here x, y and z all follow the y bit, and w follows the x bit.
  f.alu({.rgb = Op(0, {RgbIn(Inline::Half), RgbIn(Inline::One), RgbIn(Inline::Zero)}),
         .alpha = Op(0, {AlIn(Inline::Half), AlIn(Inline::One), AlIn(Inline::Zero)}),
         .destination = 9,
         .alphaDestination = 9,
         .writeMask = 7,
         .alphaWrites = true,
         .exportMask = 0,
         .alphaExports = false},
        RgbPredicateSelect::encode(3) | AlphaPredicateSelect::encode(2));
  f.show(8);
  f.show(9, 1);
  load(kUnified, f.records);
  ASSERT_TRUE(run());
  for (unsigned lane = 0; lane < kLanes; ++lane) {
    F4 start, first, second;
    std::array<bool, 4> p;
    for (unsigned c = 0; c < 4; ++c) {
      start[c] = Input(0, c, lane) * 0x1p-10f + 0x1p-10f;
      p[c] = c < 3 ? Input(0, c, lane) < 0 : Input(0, c, lane) >= 0;
    }
    for (unsigned c = 0; c < 4; ++c) {
      // For an input (-1, 1, -1, 1) the bits are 1, 0, 1, 1. The first result then gets 1 in x and
      // z and keeps y and w; the second gets 0.5 in w only.
      first[c] = (c < 3 ? p[c] : !p[3]) ? 1.0f : start[c];
      second[c] = (c < 3 ? p[1] : p[0]) ? 0.5f : start[c];
    }
    EXPECT_TRUE(Near(output(0, lane), first)) << "lane " << lane << "\n" << listing_;
    EXPECT_TRUE(Near(output(1, lane), second)) << "lane " << lane << "\n" << listing_;
  }
}

// A program that cannot run must end with a fault rather than hang or give values, and the same
// core has to accept a good program afterwards.
TEST_F(VornPixel, ProgramsThatLoseTheirWayAreFaultsAndTheNextRuns) {
  Flow f;
  const uint32_t loop = f.loop(0);
  f.add(8, 15, Reg(8), InlineFloat(1));
  f.flow(FlowOp::Jump, un::condition::kAlways);  // Back to the start, for ever.
  // Address 0 is the loop instruction itself, so the loop is entered again each time and its end
  // is never reached.
  f.target(f.here() - 1, 0);
  f.end(loop);
  load(kUnified, f.records, {}, {kLoopConstant(1)});
  EXPECT_FALSE(run());
  // The false result has to come with a message in the fault list.
  EXPECT_NE(faults_.count(), 0u);

  Flow g;
  g.flow(FlowOp::BreakLoop, un::condition::kAlways);
  load(kUnified, g.records);
  EXPECT_FALSE(run()) << "a break outside any loop";

  // An opcode that only the unified class has, below it.
  load(kBase, {AluRecord({.rgb = Op(11, {Rgb(0, Triple::Xyz), RgbIn(Inline::One), RgbIn(Inline::Zero)})}, kBase)});
  EXPECT_FALSE(run());
  // The earlier faults are still listed, which does not matter, as run goes by the shader's own
  // return value.
  load(kBase, {AluRecord(Show(4), kBase)});
  EXPECT_TRUE(run());
}

// The stages get inputs of different sizes before they run in parallel, so a stage that shared its
// inputs or outputs with another would give a wrong product.
TEST_F(VornPixel, EachWorkerOfThePoolShadesWithACoreOfItsOwn) {
  load(kExtended, {AluRecord({.rgb = Op(0, {Rgb(0, Triple::Xyz), Rgb(1, Triple::Xyz), RgbIn(Inline::Zero)}),
                              .alpha = Op(0, {Al(0, 3), Al(1, 3), AlIn(Inline::Zero)})},
                             kExtended)});
  const PixelProgram program = PixelProgram::Decode(*memory_, *registers_);
  gpu::Gpu gpu({.chipFamily = kExtended, .workers = 3}, faults_);
  // All workers get this fixture as their texture unit. The program has no texture instruction, so
  // the request list is not appended to from several threads.
  gpu::vorn::PixelStages stages(gpu, core_, program, [this](unsigned) { return this; });
  std::array<gpu::PixelOutputs, 3> outputs{};
  for (unsigned worker = 0; worker < 3; ++worker) {
    gpu::PixelShader& stage = stages.stage(worker);
    // Asking twice for a worker gives the same stage, so the inputs set here are those shaded
    // below.
    EXPECT_EQ(&stages.stage(worker), &stage);
    for (unsigned k = 0; k < 2; ++k)
      for (unsigned c = 0; c < 4; ++c)
        for (unsigned lane = 0; lane < kLanes; ++lane)
          stage.pixelInput(k)[c][lane] = static_cast<float>(worker + 1) * Input(k, c, lane);
  }
  // Written from the workers' threads and only ever set to false, so one failure is enough
  // whatever the order.
  std::atomic<bool> ok = true;
  // The stages are looked up here, on the calling thread, before the parallel part begins.
  std::array<gpu::PixelShader*, 3> shaders = {&stages.stage(0), &stages.stage(1), &stages.stage(2)};
  // Goes by the index of the task, not by the worker that takes it, so each stage is shaded once
  // whichever thread gets it.
  gpu.workers().run(3, [&](unsigned, unsigned index) {
    if (!shaders[index]->shadePixels(kLanes, gpu::FirstLanes(kLanes), outputs[index])) ok = false;
  });
  ASSERT_TRUE(ok);
  for (unsigned worker = 0; worker < 3; ++worker) {
    // Two inputs, each scaled by worker + 1, are multiplied, so the factor is squared: 1, 4 and 9.
    const float scale = static_cast<float>((worker + 1) * (worker + 1));
    ASSERT_NE(outputs[worker].colors[0], nullptr);
    for (unsigned c = 0; c < 4; ++c)
      EXPECT_FLOAT_EQ((*outputs[worker].colors[0])[c][5], scale * Input(0, c, 5) * Input(1, c, 5)) << worker;
  }
}

}  // namespace
}  // namespace vek::test
