/*
 * Runs a decoded pixel program over a group of lanes at once and leaves colours, depth and a kill
 * mask in the core's members. `run` resets the state of the last program, then either walks the
 * nodes in order or steps through unified code, where flow records choose the next address and the
 * lanes that stay active. An ALU instruction goes through four stages that share scratch rows:
 * locate the arguments, make the dot product and the alpha result, make the RGB result, then land
 * both. Whatever the unit cannot run records a fault and makes `run` return false, with the
 * outputs as far as they had come.
 */
#include "gpu/vorn/pixel/pixel_core.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vek::gpu::vorn {
namespace {

namespace px = vek::vorn::pixel;
namespace un = vek::vorn::pixel::unified;

/// A program that runs this long has lost its way; loops end after 255 rounds, but they nest.
constexpr uint32_t kMaxSteps = 1u << 22;
constexpr size_t kMaxCalls = 32;

// Bit n of the mask is lane n. The test's result is widened to `LaneMask` before the shift, so
// that high lanes are not lost. Testing the row (0, 1, 0) for zero gives 0b101.
template <class Test>
LaneMask LanesWhere(const LaneRow& row, unsigned count, Test test) {
  LaneMask lanes = 0;
  for (unsigned lane = 0; lane < count; ++lane) lanes |= LaneMask{test(row.lane[lane])} << lane;
  return lanes;
}

/// The first `count` lanes whose value meets the compare.
LaneMask Meeting(Compare compare, const LaneRow& row, unsigned count) {
  // NaN meets only `NotEqualZero`, since its other comparisons are false. Negative zero counts as
  // zero, so it meets `EqualZero` and `NotLessThanZero`.
  switch (compare) {
    case Compare::EqualZero: return LanesWhere(row, count, [](float value) { return value == 0; });
    case Compare::LessThanZero: return LanesWhere(row, count, [](float value) { return value < 0; });
    case Compare::NotLessThanZero: return LanesWhere(row, count, [](float value) { return value >= 0; });
    case Compare::NotEqualZero: return LanesWhere(row, count, [](float value) { return value != 0; });
  }
  return 0;
}

/// The neighbour across the quad: to the right or left for x, below or above for y.
float Derivative(const float* row, size_t lane, bool y) {
  // Lanes come in quads of four, where bit 0 of the position is x and bit 1 is y. Lane 6 lies in
  // the quad from 4 at position 2: its x derivative is row[7] - row[6], its y derivative row[6] -
  // row[4]. Both lanes of a pair get the same difference, with the same sign.
  const size_t quad = lane & ~size_t{3}, across = y ? 2 : 1;
  const size_t first = (lane - quad) & ~across;
  return row[quad + (first | across)] - row[quad + first];
}

// These two tests rest on the order of the enumerators: whatever stands from the named one upwards
// belongs to the unified class alone. An opcode added to the enums has to keep to that order.
bool IsUnifiedRgbOp(uint8_t op) { return op >= static_cast<uint8_t>(RgbOp::DerivativeX); }
bool IsUnifiedAlphaOp(uint8_t op) { return op >= static_cast<uint8_t>(AlphaOp::Sine); }
bool IsDot(uint8_t op) {
  return op == static_cast<uint8_t>(RgbOp::Dot3) || op == static_cast<uint8_t>(RgbOp::Dot4) ||
         op == static_cast<uint8_t>(RgbOp::Dot2Add);
}
/// Sets the first `count` lanes of `into` to `value(lane)`, and the rest of their last block: what lands in a register
/// or an output is only ever the first `count`.
template <class Value>
void ForLanes(unsigned count, float* into, Value value) {
  ForEachLane(count, [into, &value](size_t lane) { into[lane] = value(lane); });
}

/// Scales the results and, when the instruction saturates, clamps them to 0..1; saturation sends NaN to 0, like the
/// clamp of a colour.
void Finish(LaneRow& row, const PixelUnitOp& op, unsigned count) {
  const float scale = op.scale;
  if (op.saturate)
    ForEachLane(count, [&row, scale](size_t i) {
      const float value = row.lane[i] * scale;
      // The comparison is false for NaN, which therefore takes the 0; `std::min` alone would hand
      // the NaN through. A value of 0.75 with a scale of 2 becomes 1.5 and lands as 1.
      row.lane[i] = value > 0 ? std::min(value, 1.0f) : 0.0f;
    });
  else
    ForEachLane(count, [&row, scale](size_t i) { row.lane[i] *= scale; });
}

/// Copies the lanes in `lanes`, all the first `count` at once when every one of them is there.
void CopyLanes(const LaneRow& from, LaneRow& into, LaneMask lanes, unsigned count) {
  // Lanes outside the mask keep what `into` held. The quick path needs an exact match, so callers
  // first cut their masks down to the lanes in use.
  if (lanes == FirstLanes(count))
    std::copy_n(from.lane, count, into.lane);
  else
    for (unsigned lane : SetBits(lanes)) into[lane] = from[lane];
}

/// Rows of the values that an argument may name inline, 0, 1/2 and 1, and of their negations: the absolute value
/// leaves them as they are.
constexpr std::array<LaneRow, 6> kInlineRows = [] {
  // The row of value v is 2 * v, and its negation follows it: -1/2 is row 3.
  std::array<LaneRow, 6> rows{};
  constexpr float kValues[] = {0.0f, 0.5f, 1.0f};
  for (unsigned v = 0; v < 3; ++v)
    for (unsigned lane = 0; lane < kLaneCount; ++lane) {
      rows[2 * v].lane[lane] = kValues[v];
      rows[2 * v + 1].lane[lane] = -kValues[v];
    }
  return rows;
}();

// Expects a channel past `W`. Whatever is neither `Half` nor `One` reads as 0.
const LaneRow& InlineRow(Channel channel, bool negated) {
  const unsigned value = channel == Channel::Half ? 1 : channel == Channel::One ? 2 : 0;
  return kInlineRows[2 * value + (negated ? 1 : 0)];
}

}  // namespace

// RGB code 6 is refused for either class, as is anything past `DerivativeY`; alpha code 4 is the
// like gap in the test below. `runAlu` asks both before it computes, so the compute switches see
// only codes that pass here.
bool RunsRgbOp(px::RgbOp op, bool unified) {
  const auto code = static_cast<uint8_t>(op);
  return code != 6 && code <= static_cast<uint8_t>(RgbOp::DerivativeY) && (unified || !IsUnifiedRgbOp(code));
}

bool RunsAlphaOp(px::AlphaOp op, bool unified) {
  const auto code = static_cast<uint8_t>(op);
  return code != 4 && code <= static_cast<uint8_t>(AlphaOp::DerivativeY) && (unified || !IsUnifiedAlphaOp(code));
}

// This too leans on the order of the enumerators: up to `Biased` for the node classes, up to
// `Uncached` for the unified one.
bool RunsTextureOp(px::TextureOpcode op, bool unified) {
  return op <= (unified ? TextureOpcode::Uncached : TextureOpcode::Biased);
}

bool MakesDotProduct(px::RgbOp op) { return IsDot(static_cast<uint8_t>(op)); }

// The program and texture unit are borrowed and kept as pointers for the stages below. The
// temporaries are not reset here: they hold what was put there before the call, or what an earlier
// run left. A lane count above `kLaneCount` is cut down to it.
bool PixelCore::run(const PixelProgram& program, TextureUnit* textures, unsigned laneCount, LaneMask) {
  program_ = &program;
  textures_ = textures;
  laneCount_ = std::min(laneCount, kLaneCount);
  exported_.fill(false);
  exportedDepth_ = false;
  killed_ = 0;
  // An output channel that the program does not write reads as (0, 0, 0, 1). The `exported_`
  // flags, cleared above, tell such an output from one that was written.
  for (LaneVector& output : outputs_)
    for (unsigned c = 0; c < 4; ++c) FillLanes(output[c], c == 3 ? 1.0f : 0.0f, laneCount_);
  if (program.unitClass() != PixelUnitClass::Unified) return runNodes(program);
  // Only unified code has flow records, so only it needs counters, parked lanes, loops and return
  // addresses to start empty. `runNodes` takes every lane as active.
  counters_.fill(0);
  counted_ = 0;
  parkedUntilEnd_ = parkedUntilExit_ = 0;
  predicates_ = {};
  flowPredicate_ = 0;
  loops_.clear();
  returns_.clear();
  return runUnified(program);
}

// A node's textures run before its ALU instructions, so coordinates that ALU instructions compute
// can be sampled only from the next node on. The first instruction that fails ends the run.
bool PixelCore::runNodes(const PixelProgram& program) {
  const LaneMask all = FirstLanes(laneCount_);
  for (const PixelNode& node : program.nodes()) {
    for (uint32_t t = 0; t < node.textureCount; ++t)
      if (!runTexture(program.textures()[node.firstTexture + t], all)) return false;
    for (uint32_t a = 0; a < node.aluCount; ++a)
      if (!runAlu(program.alus()[node.firstAlu + a], all)) return false;
  }
  return true;
}

// `next` starts as the following instruction, and only a flow record may replace it. The active
// lanes are asked for anew at each instruction, since a flow record may have changed them.
bool PixelCore::runUnified(const PixelProgram& program) {
  const auto& code = program.code();
  uint32_t steps = 0;
  for (uint32_t address = 0;;) {
    // Checked before the fetch, because a jump may have set any address and not only the one just
    // past the end.
    if (address >= code.size()) {
      faults_.record("a pixel program runs past the end of the instruction memory, at its instruction %u", address);
      return false;
    }
    // The limit counts instructions run, not rounds: 1 << 22 is 4,194,304 of them, and the next
    // one faults.
    if (++steps > kMaxSteps) {
      faults_.record("a pixel program runs for ever, at its instruction %u", address);
      return false;
    }
    uint32_t next = address + 1;
    const PixelInstruction& instruction = code[address];
    bool ok = true;
    if (const auto* alu = std::get_if<PixelAlu>(&instruction)) {
      ok = runAlu(*alu, activeLanes());
    } else if (const auto* texture = std::get_if<PixelTexture>(&instruction)) {
      ok = runTexture(*texture, activeLanes());
    } else {
      ok = runFlow(std::get<PixelFlow>(instruction), address, next);
    }
    if (!ok) return false;
    // Asked after the instruction has run, so the last one still takes effect, and a jump in it
    // leads nowhere.
    if (program.endsProgram(address)) return true;
    address = next;
  }
}

// The lane matters only for a temporary. The other kinds give the same value whatever the lane,
// which is why `readArguments` may fetch lane 0 and spread it.
float PixelCore::fetch(const PixelSource& source, unsigned channel, unsigned lane) const {
  switch (source.kind) {
    case PixelSource::Kind::Temporary: return registers_[source.index % kTemporaries][channel][lane];
    // The loop index may be negative. The unsigned sum then wraps, and the remainder brings it
    // back into range: source index 2 with loop index -3 reads constant `kMask`, the last one.
    case PixelSource::Kind::ConstantByLoop:
      // The sum wraps within the constants that an address reaches.
      return program_->constant((source.index + static_cast<uint32_t>(loopIndex())) %
                                (un::address::Index::kMask + 1))[channel];
    case PixelSource::Kind::Constant: return program_->constant(source.index)[channel];
    case PixelSource::Kind::InlineFloat: return px::InlineFloatValue(source.index);
  }
  return 0;
}

// Select 0 lets all lanes through, inverted or not. Select 1 uses the channel's own predicate, and
// 2 to 5 use that of x, y, z or w for whichever channel asks; higher values fall to w. The result
// may have bits set past the lanes in use, so callers mask it.
LaneMask PixelCore::predicateAllows(uint8_t select, bool inverted, unsigned channel) const {
  if (select == 0) return ~LaneMask{0};
  const LaneMask set = predicates_[select == 1 ? channel : std::min<unsigned>(select - 2u, 3u)];
  return inverted ? ~set : set;
}

// Validates the pair of opcodes before anything is computed, so an instruction that is refused
// changes no register, output or predicate.
bool PixelCore::runAlu(const PixelAlu& alu, LaneMask active) {
  const bool unified = program_->unitClass() == PixelUnitClass::Unified;
  const uint8_t rgbOp = alu.rgb.opcode, alphaOp = alu.alpha.opcode;
  if (!RunsRgbOp(static_cast<RgbOp>(rgbOp), unified) || !RunsAlphaOp(static_cast<AlphaOp>(alphaOp), unified)) {
    faults_.record("a pixel instruction has the RGB opcode %u and the alpha opcode %u, which the unit lacks", rgbOp,
                   alphaOp);
    return false;
  }
  // The next check would refuse this pair as well, since replicating alpha is no dot product;
  // testing it first gives it a message of its own.
  if (rgbOp == static_cast<uint8_t>(RgbOp::ReplicateAlpha) && alphaOp == static_cast<uint8_t>(AlphaOp::Dot)) {
    faults_.record("the two units of a pixel instruction each wait for the other's result");
    return false;
  }
  if (alphaOp == static_cast<uint8_t>(AlphaOp::Dot) && !IsDot(rgbOp)) {
    faults_.record("a pixel instruction's alpha unit takes a dot product that its RGB unit does not make");
    return false;
  }
  // The order matters. `computeAlpha` also makes the dot product, which either unit may take, and
  // the RGB unit may replicate the alpha result, so alpha comes before RGB. Landing comes last,
  // because arguments may point straight into the registers.
  readArguments(alu, alu.use);
  computeAlpha(static_cast<AlphaOp>(alphaOp), static_cast<RgbOp>(rgbOp), alu.use);
  computeRgb(static_cast<RgbOp>(rgbOp), alu.use.rgbChannels);
  landResults(alu, active);
  return true;
}

/// Where each argument of the instruction reads its lanes, worked out once for all of them: a register's row as it
/// stands, a row of inline values, or a row of scratch that holds a constant, a pre-subtract or a modified value.
void PixelCore::readArguments(const PixelAlu& alu, const PixelAluUse& use) {
  const unsigned count = laneCount_;
  // Which channels of each slot the arguments read, bit 4 * slot + channel.
  uint32_t read = 0;
  // Slot 1's z, for example, is bit 4 * 1 + 2 = 6. Channels past `W` are inline values and read no
  // slot. When an argument reads x and z of the pre-subtract, its four bits 0101 times 0x11 give
  // 0x55, which marks x and z of slots 0 and 1 as its inputs.
  const auto note = [&read](const PixelArgument& argument, unsigned c) {
    const auto channel = static_cast<unsigned>(argument.channels[c]);
    if (channel <= static_cast<unsigned>(Channel::W)) read |= 1u << (4 * argument.slot + channel);
  };
  for (unsigned i = 0; i < 3; ++i) {
    for (unsigned c : SetBits(use.rgbArguments[i])) note(alu.rgb.arguments[i], c);
    if ((use.alphaArguments >> i & 1) != 0) note(alu.alpha.arguments[i], 0);
  }
  // The pre-subtract combines the first two slots.
  read |= (read >> 4 * kPreSubtractSlot & 15) * 0x11;

  // Slot k's x, y and z come from the RGB unit's source k, its w from the alpha unit's. Only the channels in `read`
  // are set, and only they are read.
  std::array<std::array<const float*, 4>, 4> slots;
  // A temporary is used where it stands, without a copy. That works because no register changes
  // until `landResults`.
  for (unsigned k = 0; k < 3; ++k) {
    for (unsigned c = 0; c < 4; ++c) {
      if ((read >> (4 * k + c) & 1) == 0) continue;
      const PixelSource& source = c < 3 ? alu.rgbSources[k] : alu.alphaSources[k];
      if (source.kind == PixelSource::Kind::Temporary) {
        slots[k][c] = registers_[source.index % kTemporaries][c].lane;
      } else {
        // Constants and inline values are the same in all lanes, so one fetch fills the row.
        FillLanes(sourceValues_[k][c], fetch(source, c, 0), count);
        slots[k][c] = sourceValues_[k][c].lane;
      }
    }
  }
  // The pre-subtract works on the plain sources, before any argument's modifier, and subtracts the
  // first from the second. With s0 = 0.25 and s1 = 1, `Subtract` gives 0.75 and `OneMinusTwice`
  // 0.5. The channels x to z follow the RGB unit's choice and w the alpha unit's.
  for (unsigned c = 0; c < 4; ++c) {
    if ((read >> (4 * kPreSubtractSlot + c) & 1) == 0) continue;
    const PreSubtract op = c < 3 ? alu.rgb.preSubtract : alu.alpha.preSubtract;
    const float *s0 = slots[0][c], *s1 = slots[1][c];
    float* const into = sourceValues_[kPreSubtractSlot][c].lane;
    switch (op) {
      case PreSubtract::OneMinusTwice: ForLanes(count, into, [&](size_t i) { return 1 - 2 * s0[i]; }); break;
      case PreSubtract::Subtract: ForLanes(count, into, [&](size_t i) { return s1[i] - s0[i]; }); break;
      case PreSubtract::Add: ForLanes(count, into, [&](size_t i) { return s1[i] + s0[i]; }); break;
      case PreSubtract::OneMinus: ForLanes(count, into, [&](size_t i) { return 1 - s0[i]; }); break;
      default: ForLanes(count, into, [](size_t) { return 0.0f; }); break;
    }
    slots[kPreSubtractSlot][c] = into;
  }

  // The absolute value is taken before the negation: with both modifiers, 3 and -3 each give -3.
  // Each argument and channel has its own scratch row, so one register can be read with different
  // modifiers in the same instruction.
  const auto argument = [&](const PixelArgument& argument, unsigned c, LaneRow& scratch) -> const float* {
    const Channel channel = argument.channels[c];
    if (static_cast<unsigned>(channel) > static_cast<unsigned>(Channel::W))
      return InlineRow(channel, (argument.modifier & px::modifier::kNegate) != 0).lane;
    const float* const row = slots[argument.slot][static_cast<unsigned>(channel)];
    switch (argument.modifier & (px::modifier::kAbsolute | px::modifier::kNegate)) {
      case 0: return row;
      case px::modifier::kAbsolute: ForLanes(count, scratch.lane, [&](size_t i) { return std::fabs(row[i]); }); break;
      case px::modifier::kNegate: ForLanes(count, scratch.lane, [&](size_t i) { return -row[i]; }); break;
      default: ForLanes(count, scratch.lane, [&](size_t i) { return -std::fabs(row[i]); }); break;
    }
    return scratch.lane;
  };
  // Entries that `use` leaves out keep the pointers of an earlier instruction. An opcode may
  // therefore read only the arguments that `use` names for it.
  for (unsigned i = 0; i < 3; ++i) {
    for (unsigned c : SetBits(use.rgbArguments[i]))
      rgbArguments_[i][c] = argument(alu.rgb.arguments[i], c, rgbScratch_[i][c]);
    if ((use.alphaArguments >> i & 1) != 0) alphaArguments_[i] = argument(alu.alpha.arguments[i], 0, alphaScratch_[i]);
  }
}

void PixelCore::computeAlpha(AlphaOp op, RgbOp rgbOp, const PixelAluUse& use) {
  const unsigned count = laneCount_;
  // Named one by one: a lambda may not capture the names of a structured binding on every compiler we build with.
  const auto& a = rgbArguments_[0];
  const auto& b = rgbArguments_[1];
  const auto& c = rgbArguments_[2];
  const float *x = alphaArguments_[0], *y = alphaArguments_[1], *z = alphaArguments_[2];
  float* const dot = dot_.lane;
  // The dot product is made once, here, and kept in `dot_` for both units. `Dot4` takes its fourth
  // product from the alpha unit's arguments, and `Dot2Add` adds the third argument's z: (1, 2) and
  // (3, 4) with z = 5 give 3 + 8 + 5 = 16.
  if (use.dot) {
    switch (rgbOp) {
      case RgbOp::Dot3:
        ForLanes(count, dot, [&](size_t i) { return a[0][i] * b[0][i] + a[1][i] * b[1][i] + a[2][i] * b[2][i]; });
        break;
      case RgbOp::Dot4:
        ForLanes(count, dot,
                 [&](size_t i) { return a[0][i] * b[0][i] + a[1][i] * b[1][i] + a[2][i] * b[2][i] + x[i] * y[i]; });
        break;
      case RgbOp::Dot2Add:
        ForLanes(count, dot, [&](size_t i) { return a[0][i] * b[0][i] + a[1][i] * b[1][i] + c[2][i]; });
        break;
      default: break;
    }
  }
  // This has to follow the dot product, which the RGB unit may need even when nobody wants an
  // alpha result.
  if (!use.alpha) return;
  float* const r = alphaResult_.lane;
  switch (op) {
    case AlphaOp::MultiplyAdd: ForLanes(count, r, [&](size_t i) { return x[i] * y[i] + z[i]; }); break;
    case AlphaOp::Dot: ForLanes(count, r, [&](size_t i) { return dot[i]; }); break;
    // When either operand is NaN, `std::min` and `std::max` return the first one, so x and y must
    // not be swapped.
    case AlphaOp::Min: ForLanes(count, r, [&](size_t i) { return std::min(x[i], y[i]); }); break;
    case AlphaOp::Max: ForLanes(count, r, [&](size_t i) { return std::max(x[i], y[i]); }); break;
    // A NaN in z fails both this test and the next, and selects y.
    case AlphaOp::SelectAboveHalf: ForLanes(count, r, [&](size_t i) { return z[i] > 0.5f ? x[i] : y[i]; }); break;
    case AlphaOp::SelectNotNegative: ForLanes(count, r, [&](size_t i) { return z[i] >= 0 ? x[i] : y[i]; }); break;
    // The result is not negative even for a negative operand: -0.25 gives -0.25 - (-1) = 0.75.
    case AlphaOp::Fraction: ForLanes(count, r, [&](size_t i) { return x[i] - std::floor(x[i]); }); break;
    case AlphaOp::Exp2: ForLanes(count, r, [&](size_t i) { return std::exp2(x[i]); }); break;
    case AlphaOp::Log2: ForLanes(count, r, [&](size_t i) { return std::log2(x[i]); }); break;
    // Zero gives an infinity here, and a negative operand of the root gives NaN. Neither raises a
    // fault; saturation later turns them into 0 or 1.
    case AlphaOp::Reciprocal: ForLanes(count, r, [&](size_t i) { return 1 / x[i]; }); break;
    case AlphaOp::ReciprocalRoot: ForLanes(count, r, [&](size_t i) { return 1 / std::sqrt(x[i]); }); break;
    // The operand counts whole turns: 0.25 is a quarter turn, whose sine is 1.
    case AlphaOp::Sine:
      ForLanes(count, r, [&](size_t i) { return std::sin(x[i] * 2 * std::numbers::pi_v<float>); });
      break;
    case AlphaOp::Cosine:
      ForLanes(count, r, [&](size_t i) { return std::cos(x[i] * 2 * std::numbers::pi_v<float>); });
      break;
    // Derivatives read the neighbouring lanes of the quad, active or not. This is one reason why
    // results are computed for all lanes and masked only when they land.
    case AlphaOp::DerivativeX: ForLanes(count, r, [&](size_t i) { return Derivative(x, i, false); }); break;
    case AlphaOp::DerivativeY: ForLanes(count, r, [&](size_t i) { return Derivative(x, i, true); }); break;
    default: ForLanes(count, r, [](size_t) { return 0.0f; }); break;
  }
}

// Relies on `computeAlpha` having run for this instruction, which leaves `dot_` and `alphaResult_`
// ready.
void PixelCore::computeRgb(RgbOp op, uint8_t channels) {
  const unsigned count = laneCount_;
  for (unsigned ch : SetBits(channels)) {
    const float *x = rgbArguments_[0][ch], *y = rgbArguments_[1][ch], *z = rgbArguments_[2][ch];
    float* const r = rgbResult_[ch].lane;
    switch (op) {
      case RgbOp::MultiplyAdd: ForLanes(count, r, [&](size_t i) { return x[i] * y[i] + z[i]; }); break;
      case RgbOp::Dot3:
      case RgbOp::Dot4:
      // The same sum goes to each channel that is wanted.
      case RgbOp::Dot2Add: ForLanes(count, r, [&](size_t i) { return dot_[i]; }); break;
      case RgbOp::Min: ForLanes(count, r, [&](size_t i) { return std::min(x[i], y[i]); }); break;
      case RgbOp::Max: ForLanes(count, r, [&](size_t i) { return std::max(x[i], y[i]); }); break;
      case RgbOp::SelectAboveHalf: ForLanes(count, r, [&](size_t i) { return z[i] > 0.5f ? x[i] : y[i]; }); break;
      case RgbOp::SelectNotNegative: ForLanes(count, r, [&](size_t i) { return z[i] >= 0 ? x[i] : y[i]; }); break;
      case RgbOp::Fraction: ForLanes(count, r, [&](size_t i) { return x[i] - std::floor(x[i]); }); break;
      // Takes the alpha result before its scale and saturation, which `landResults` applies later.
      // An alpha result of 0.75 with an alpha scale of 2 and an RGB scale of 1 lands as 1.5 in
      // alpha and 0.75 in RGB.
      case RgbOp::ReplicateAlpha: ForLanes(count, r, [&](size_t i) { return alphaResult_[i]; }); break;
      case RgbOp::DerivativeX: ForLanes(count, r, [&](size_t i) { return Derivative(x, i, false); }); break;
      case RgbOp::DerivativeY: ForLanes(count, r, [&](size_t i) { return Derivative(x, i, true); }); break;
      default: ForLanes(count, r, [](size_t) { return 0.0f; }); break;
    }
  }
}

/// Results land only once every argument was read, so that the instruction saw the registers as they were.
void PixelCore::landResults(const PixelAlu& alu, LaneMask active) {
  const PixelAluUse& use = alu.use;
  LaneVector& rgbDestination = registerOf(alu.rgbDestination);
  LaneVector& alphaDestination = registerOf(alu.alphaDestination);
  // Cut to the lanes in use, so that `CopyLanes` can recognise the case where all of them run.
  const LaneMask lanes = active & FirstLanes(laneCount_);
  // Finished before the compares below, which therefore see scaled and saturated values: -0.5
  // saturates to 0 and then meets `EqualZero`.
  for (unsigned ch : SetBits(use.rgbChannels)) Finish(rgbResult_[ch], alu.rgb, laneCount_);
  if (use.alpha) Finish(alphaResult_, alu.alpha, laneCount_);
  if (!alu.predicated()) {
    // Each channel's writes at once, to whichever lanes run.
    const auto land = [&](const LaneRow& finished, std::initializer_list<LaneRow*> into) {
      for (LaneRow* row : into)
        if (row != nullptr) CopyLanes(finished, *row, lanes, laneCount_);
    };
    for (unsigned ch = 0; ch < 3; ++ch) {
      LaneRow* const written = (alu.rgbWriteMask >> ch & 1) != 0 ? &rgbDestination[ch] : nullptr;
      LaneRow* const exported = (alu.rgbExportMask >> ch & 1) != 0 ? &outputs_[alu.rgbExportIndex][ch] : nullptr;
      if (written != nullptr || exported != nullptr) land(rgbResult_[ch], {written, exported});
    }
    // One alpha result may land in up to three places: the register's w, an output's alpha and the
    // depth.
    LaneRow* const written = alu.alphaWrites ? &alphaDestination[3] : nullptr;
    LaneRow* const exported = alu.alphaExports ? &outputs_[alu.alphaExportIndex][3] : nullptr;
    LaneRow* const depth = alu.exportsDepth ? &depth_ : nullptr;
    if (written != nullptr || exported != nullptr || depth != nullptr) land(alphaResult_, {written, exported, depth});
  } else {
    // A channel's predicate is set before its writes look at the predicates, and the alpha unit's after all the RGB
    // unit's.
    const auto compared = [&](Compare compare, const LaneRow& row, LaneMask into) {
      // Lanes that do not run keep their old bits. With lanes 0011, old bits 1100 and a compare
      // that 0101 meet, the result is 1100 | 0001 = 1101.
      return (into & ~lanes) | (Meeting(compare, row, laneCount_) & lanes);
    };
    // Taken from the alpha result or else from the RGB unit's x. It steers later flow records and
    // does not hold back the writes below.
    if (alu.flowPredicateWrite)
      flowPredicate_ =
          compared(alu.flowCompare, alu.flowPredicateOfAlpha ? alphaResult_ : rgbResult_[0], flowPredicate_);
    for (unsigned ch = 0; ch < 3; ++ch) {
      if ((alu.predicateMask >> ch & 1) != 0)
        predicates_[ch] = compared(alu.rgbCompare, rgbResult_[ch], predicates_[ch]);
      // With a select that names y, for example, x's writes still see y's earlier predicate, while
      // those of y and z see the one that this instruction sets.
      const LaneMask allowed = lanes & predicateAllows(alu.rgbPredicateSelect, alu.rgbPredicateInverted, ch);
      if ((alu.rgbWriteMask >> ch & 1) != 0) CopyLanes(rgbResult_[ch], rgbDestination[ch], allowed, laneCount_);
      if ((alu.rgbExportMask >> ch & 1) != 0)
        CopyLanes(rgbResult_[ch], outputs_[alu.rgbExportIndex][ch], allowed, laneCount_);
    }
    if ((alu.predicateMask & 8) != 0) predicates_[3] = compared(alu.alphaCompare, alphaResult_, predicates_[3]);
    const LaneMask allowed = lanes & predicateAllows(alu.alphaPredicateSelect, alu.alphaPredicateInverted, 3);
    if (alu.alphaWrites) CopyLanes(alphaResult_, alphaDestination[3], allowed, laneCount_);
    if (alu.alphaExports) CopyLanes(alphaResult_, outputs_[alu.alphaExportIndex][3], allowed, laneCount_);
    if (alu.exportsDepth) CopyLanes(alphaResult_, depth_, allowed, laneCount_);
  }
  // The flags follow the instruction and not the lanes: an output counts as exported even when the
  // predicates let no lane write it.
  if (alu.rgbExportMask != 0) exported_[alu.rgbExportIndex] = true;
  if (alu.alphaExports) exported_[alu.alphaExportIndex] = true;
  exportedDepth_ |= alu.exportsDepth;
}

// Samples into `texels_` and copies from there, or kills lanes. A kill is dealt with before the
// check for a texture unit, since it needs none.
bool PixelCore::runTexture(const PixelTexture& texture, LaneMask active) {
  const bool unified = program_->unitClass() == PixelUnitClass::Unified;
  if (texture.opcode == TextureOpcode::None) return true;
  if (!RunsTextureOp(texture.opcode, unified)) {
    faults_.record("a pixel texture instruction has the opcode %u, which the unit lacks",
                   static_cast<unsigned>(texture.opcode));
    return false;
  }
  active &= FirstLanes(laneCount_);
  // Each result component has two bits of the swizzle, lowest first: 0x1B is 00 01 10 11 and
  // reverses the four.
  const auto swizzled = [&](const PixelRegister& r, uint8_t swizzle, LaneVector& into) {
    const LaneVector& from = registerOf(r);
    for (unsigned c = 0; c < 4; ++c) into[c] = from[ExtractBits(swizzle, 2 * c, 2)];
  };
  // The coordinates are read where they stand, but for a projection, which divides a copy.
  const LaneVector& coordinate = registerOf(texture.coordinate);
  std::array<const LaneRow*, 4> coordinates;
  for (unsigned c = 0; c < 4; ++c) coordinates[c] = &coordinate[ExtractBits(texture.coordinateSwizzle, 2 * c, 2)];
  if (texture.opcode == TextureOpcode::Kill) {
    // A lane dies when any component in the write mask is below zero; negative zero and NaN do not
    // count. The bits add up over the whole run.
    for (unsigned c = 0; c < 4; ++c)
      if ((texture.writeMask >> c & 1) != 0)
        killed_ |= LanesWhere(*coordinates[c], laneCount_, [](float value) { return value < 0; }) & active;
    return true;
  }
  if (!textures_) {
    faults_.record("a pixel program samples unit %u with no sampler bound", texture.unit);
    return false;
  }
  // The coordinate rows go along for all lanes in use, while `lanes` names those that are active.
  TextureRequest request{.op = TextureOp::Sample,
                         .resource = texture.unit,
                         .sampler = texture.unit,
                         .coordinates = coordinates,
                         .normalized = {true, true, true, true},
                         .offsets = {},
                         .gradientX = nullptr,
                         .gradientY = nullptr,
                         .laneCount = laneCount_,
                         .lanes = active};
  switch (texture.opcode) {
    case TextureOpcode::Projected:
      // The divisor is the fourth component after the swizzle: (2, 4, 6, 2) becomes (1, 2, 3). The
      // register itself keeps its value, because later instructions may read it again.
      swizzled(texture.coordinate, texture.coordinateSwizzle, coordinates_);
      for (unsigned c = 0; c < 3; ++c)
        for (unsigned lane = 0; lane < laneCount_; ++lane) coordinates_[c][lane] /= coordinates_[3][lane];
      request.coordinates = {&coordinates_[0], &coordinates_[1], &coordinates_[2], &coordinates_[3]};
      break;
    case TextureOpcode::Biased: request.op = TextureOp::SampleBias; break;
    case TextureOpcode::Level: request.op = TextureOp::SampleLevel; break;
    case TextureOpcode::Gradients:
      request.op = TextureOp::SampleGradients;
      swizzled(texture.gradientX, texture.gradientXSwizzle, gradientX_);
      swizzled(texture.gradientY, texture.gradientYSwizzle, gradientY_);
      request.gradientX = &gradientX_;
      request.gradientY = &gradientY_;
      break;
    default: break;
  }
  // The texels need a place of their own: the coordinates may point into the destination register,
  // and the result swizzle may read a component more than once.
  if (!textures_->sample(request, texels_)) return false;
  LaneVector& destination = registerOf(texture.destination);
  for (unsigned c = 0; c < 4; ++c) {
    if ((texture.writeMask >> c & 1) == 0) continue;
    CopyLanes(texels_[ExtractBits(texture.resultSwizzle, 2 * c, 2)], destination[c], active, laneCount_);
  }
  return true;
}

/// The condition is a table of eight bits: bit 4p + b is the wish of a pixel whose flow predicate is p and whose
/// boolean constant is b.
LaneMask PixelCore::wanting(const PixelFlow& flow) const {
  // A condition of 0xF0 is the wish of the lanes whose predicate is set, and 0x0F of those whose
  // predicate is clear. 0xAA leaves the predicate out: all active lanes wish it when the boolean
  // constant is 1, and none when it is 0.
  const unsigned boolean = program_->booleanConstants() >> (flow.booleanRegister & 31) & 1;
  const bool wantsWhenSet = (flow.condition >> (4 + boolean) & 1) != 0;
  const bool wantsWhenClear = (flow.condition >> boolean & 1) != 0;
  return activeLanes() & ((wantsWhenSet ? flowPredicate_ : 0) | (wantsWhenClear ? ~flowPredicate_ : 0));
}

/// A pop takes `popCount` levels from every counter; a push adds one to the inactive pixels and makes the active
/// ones in `deactivated` inactive.
void PixelCore::act(CounterAction action, uint8_t popCount, LaneMask deactivated) {
  // `counted_` marks the lanes whose counter is not 0, and each change to a counter here keeps the
  // two in step. Parked lanes are left out, so their counters stand still until they rejoin.
  const LaneMask free = FirstLanes(laneCount_) & ~parked();
  const LaneMask counting = counted_ & free;
  if (action == CounterAction::Pop) {
    for (unsigned lane : SetBits(counting)) {
      uint16_t& counter = counters_[lane];
      // A counter stops at 0 and does not wrap: popping 2 levels takes 3 to 1, and 1 to 0, which
      // ends that lane's count.
      counter = counter > popCount ? static_cast<uint16_t>(counter - popCount) : 0;
      if (counter == 0) counted_ &= ~(LaneMask{1} << lane);
    }
  } else if (action == CounterAction::Push) {
    // A counter that has gone all the way round comes back to 0.
    for (unsigned lane : SetBits(counting))
      if (++counters_[lane] == 0) counted_ &= ~(LaneMask{1} << lane);
    // `counting` is from before the increments, so a lane whose counter has just come round to 0
    // is not pushed again.
    const LaneMask pushed = deactivated & free & ~counting;
    for (unsigned lane : SetBits(pushed)) counters_[lane] = 1;
    counted_ |= pushed;
  }
}

// Applies one flow record: first the else mark, then the operation, judged by the lanes active
// after the swap. It changes `next` only when control goes elsewhere, and returns false after
// recording a fault.
bool PixelCore::runFlow(const PixelFlow& flow, uint32_t address, uint32_t& next) {
  if (flow.elseMark) {
    // The pixels one level out swap places with those that ran.
    const LaneMask free = FirstLanes(laneCount_) & ~parked();
    // Noted before any counter changes; otherwise the lanes that are just being let in would be
    // put out again. Counters of 0, 1 and 2 become 1, 0 and 2.
    const LaneMask ran = free & ~counted_;
    for (unsigned lane : SetBits(counted_ & free))
      if (counters_[lane] == 1) {
        counters_[lane] = 0;
        counted_ &= ~(LaneMask{1} << lane);
      }
    for (unsigned lane : SetBits(ran)) counters_[lane] = 1;
    counted_ |= ran;
  }
  // Read only now, since the else mark may have changed which lanes are active.
  const LaneMask active = activeLanes();
  const LaneMask wants = wanting(flow);
  // Whether every pixel's wish is the same whatever its predicate: then the whole quad may go.
  const bool uniform = (flow.condition & 0x0F) == (flow.condition >> 4);
  switch (flow.op) {
    // With a uniform condition, `wants` is either all of `active` or empty, so such a jump takes
    // the active lanes together, and none is taken when no lane is active.
    case FlowOp::Jump: {
      // A jump goes only when its wish does not hang on the predicate and some active pixel has it: a jump on the
      // predicate is never taken, since the counters keep the pixels that would take it out of what it skips, and
      // the records that it skips act as they stand.
      const bool taken = uniform && wants != 0 && (flow.any || wants == active);
      // A return goes whether or not the condition holds, to the address after the latest call.
      if (flow.callStack == 1) {
        if (returns_.empty()) {
          faults_.record("a pixel program returns at its instruction %u without a call", address);
          return false;
        }
        act(flow.jump, flow.popCount, 0);
        next = returns_.back();
        returns_.pop_back();
      } else if (!taken) {
        // The lanes that wish to jump sit out the code they would have skipped. With active lanes
        // 1111, wishes 0011 and a push, lanes 0 and 1 get a counter of 1 while 2 and 3 go on.
        act(flow.stay, flow.popCount, wants);
      } else {
        if (flow.callStack == 2) {
          if (returns_.size() >= kMaxCalls) {
            faults_.record("pixel program calls nest deeper than %zu", kMaxCalls);
            return false;
          }
          returns_.push_back(address + 1);
        }
        act(flow.jump, flow.popCount, active & ~wants);
        next = flow.address;
      }
      return true;
    }
    case FlowOp::Loop:
    case FlowOp::Repeat: {
      const uint32_t constant = program_->integerConstant(flow.loopRegister);
      const uint32_t count = px::unified::loop_constant::Count::get(constant);
      // `remaining` counts the round about to run, so a count of 3 gives three rounds. The step is
      // a signed byte: 0xFF counts down by 1.
      loops_.push_back({.remaining = count,
                        .index = static_cast<int32_t>(px::unified::loop_constant::Start::get(constant)),
                        .step = SignExtend(px::unified::loop_constant::Step::get(constant), 8),
                        .participants = active,
                        .entered = count != 0 && active != 0});
      // The limit keeps a nesting level within the byte that `parkedLevel_` stores for each lane.
      if (loops_.size() > 255) {
        faults_.record("pixel program loops nest deeper than 255");
        return false;
      }
      // The entry stays on the stack even when the body is skipped. The end record finds `entered`
      // false and removes it, so the skip has to arrive at that record.
      if (!loops_.back().entered) next = flow.address;
      return true;
    }
    case FlowOp::EndLoop:
    case FlowOp::EndRepeat: {
      if (loops_.empty()) {
        faults_.record("a pixel program ends a loop at its instruction %u that it never began", address);
        return false;
      }
      Loop& loop = loops_.back();
      const auto level = static_cast<uint8_t>(loops_.size());
      if (!loop.entered) {
        loops_.pop_back();
        return true;
      }
      // Lanes that continued rejoin before the test for another round, or a round in which all of
      // them continued would end the loop. Levels keep the lanes of outer loops parked.
      for (unsigned lane : SetBits(parkedUntilEnd_))
        if (parkedLevel_[lane] == level) parkedUntilEnd_ &= ~(LaneMask{1} << lane);
      // A pop folded into the end record belongs to the body, whichever way the loop goes.
      if (flow.stay == CounterAction::Pop || flow.jump == CounterAction::Pop) act(CounterAction::Pop, flow.popCount, 0);
      // Lanes that broke out are still parked here, so the loop stops early once no participant is
      // left in it.
      const LaneMask running = loop.participants & ~parked();
      if (loop.remaining > 1 && running != 0) {
        --loop.remaining;
        loop.index += loop.step;
        next = flow.address;
        return true;
      }
      // Only on the way out do the lanes that broke from this level rejoin the rest.
      for (unsigned lane : SetBits(parkedUntilExit_))
        if (parkedLevel_[lane] == level) parkedUntilExit_ &= ~(LaneMask{1} << lane);
      loops_.pop_back();
      return true;
    }
    case FlowOp::BreakLoop:
    case FlowOp::BreakRepeat:
    case FlowOp::Continue: {
      if (loops_.empty()) {
        faults_.record("a pixel program leaves a loop at its instruction %u outside any loop", address);
        return false;
      }
      // The pixels that leave wait for the loop's end or exit; the others go on through the body.
      (flow.op == FlowOp::Continue ? parkedUntilEnd_ : parkedUntilExit_) |= wants;
      // The level is the depth of the innermost loop, which tells that loop's end record which
      // lanes to release.
      for (unsigned lane : SetBits(wants)) parkedLevel_[lane] = static_cast<uint8_t>(loops_.size());
      // Comes after the parking, so that the lanes that have just left keep their counters as they
      // are.
      act(flow.stay, flow.popCount, 0);
      return true;
    }
  }
  return true;
}

}  // namespace vek::gpu::vorn
