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

float Modified(float value, uint8_t modifier) {
  if (modifier & px::modifier::kAbsolute) value = std::fabs(value);
  return modifier & px::modifier::kNegate ? -value : value;
}

float PreSubtracted(PreSubtract op, float s0, float s1) {
  switch (op) {
    case PreSubtract::OneMinusTwice: return 1 - 2 * s0;
    case PreSubtract::Subtract: return s1 - s0;
    case PreSubtract::Add: return s1 + s0;
    case PreSubtract::OneMinus: return 1 - s0;
  }
  return 0;
}

/// Saturation sends NaN to 0, like the clamp of a colour.
float Finished(float value, const PixelUnitOp& op) {
  value *= op.scale;
  if (!op.saturate) return value;
  return value > 0 ? std::min(value, 1.0f) : 0.0f;
}

bool Compared(Compare compare, float value) {
  switch (compare) {
    case Compare::EqualZero: return value == 0;
    case Compare::LessThanZero: return value < 0;
    case Compare::NotLessThanZero: return value >= 0;
    case Compare::NotEqualZero: return value != 0;
  }
  return false;
}

/// The neighbour across the quad: to the right or left for x, below or above for y.
float Derivative(const LaneRow& row, unsigned lane, bool y) {
  const unsigned quad = lane & ~3u, across = y ? 2 : 1;
  const unsigned first = (lane - quad) & ~across;
  return row[quad + (first | across)] - row[quad + first];
}

bool IsUnifiedRgbOp(uint8_t op) { return op >= static_cast<uint8_t>(RgbOp::DerivativeX); }
bool IsUnifiedAlphaOp(uint8_t op) { return op >= static_cast<uint8_t>(AlphaOp::Sine); }
bool IsDot(uint8_t op) {
  return op == static_cast<uint8_t>(RgbOp::Dot3) || op == static_cast<uint8_t>(RgbOp::Dot4) ||
         op == static_cast<uint8_t>(RgbOp::Dot2Add);
}
bool RgbOpExists(uint8_t op) { return op != 6 && op <= static_cast<uint8_t>(RgbOp::DerivativeY); }
bool AlphaOpExists(uint8_t op) { return op != 4; }

}  // namespace

bool PixelCore::run(const PixelProgram& program, TextureUnit* textures, unsigned laneCount, LaneMask) {
  program_ = &program;
  textures_ = textures;
  laneCount_ = std::min(laneCount, kLaneCount);
  exported_.fill(false);
  exportedDepth_ = false;
  killed_ = 0;
  for (LaneVector& output : outputs_)
    for (unsigned c = 0; c < 4; ++c) FillLanes(output[c], c == 3 ? 1.0f : 0.0f, laneCount_);
  if (program.unitClass() != PixelUnitClass::Unified) return runNodes(program);
  counters_.fill(0);
  parked_.fill(Park::None);
  predicate_ = {};
  flowPredicate_ = 0;
  loops_.clear();
  returns_.clear();
  return runUnified(program);
}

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

bool PixelCore::runUnified(const PixelProgram& program) {
  const auto& code = program.code();
  uint32_t steps = 0;
  for (uint32_t address = 0;;) {
    if (address >= code.size()) {
      faults_.record("a pixel program runs past the end of the instruction memory, at its instruction %u", address);
      return false;
    }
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
    if (program.endsProgram(address)) return true;
    address = next;
  }
}

float PixelCore::fetch(const PixelSource& source, unsigned channel, unsigned lane) const {
  switch (source.kind) {
    case PixelSource::Kind::Temporary: return registers_[source.index % kTemporaries][channel][lane];
    case PixelSource::Kind::ConstantByLoop:
      // The sum wraps within the constants that an address reaches.
      return program_->constant((source.index + static_cast<uint32_t>(loopIndex())) %
                                (un::address::Index::kMask + 1))[channel];
    case PixelSource::Kind::Constant: return program_->constant(source.index)[channel];
    case PixelSource::Kind::InlineFloat: return px::InlineFloatValue(source.index);
  }
  return 0;
}

bool PixelCore::predicateAllows(uint8_t select, bool inverted, unsigned channel, unsigned lane) const {
  if (select == 0) return true;
  const bool value = predicate_[lane][select == 1 ? channel : std::min<unsigned>(select - 2u, 3u)];
  return value != inverted;
}

bool PixelCore::runAlu(const PixelAlu& alu, LaneMask active) {
  const bool unified = program_->unitClass() == PixelUnitClass::Unified;
  const uint8_t rgbOp = alu.rgb.opcode, alphaOp = alu.alpha.opcode;
  if (!RgbOpExists(rgbOp) || !AlphaOpExists(alphaOp) ||
      (!unified && (IsUnifiedRgbOp(rgbOp) || IsUnifiedAlphaOp(alphaOp)))) {
    faults_.record("a pixel instruction has the RGB opcode %u and the alpha opcode %u, which the unit lacks", rgbOp,
                   alphaOp);
    return false;
  }
  if (rgbOp == static_cast<uint8_t>(RgbOp::ReplicateAlpha) && alphaOp == static_cast<uint8_t>(AlphaOp::Dot)) {
    faults_.record("the two units of a pixel instruction each wait for the other's result");
    return false;
  }

  // Arguments: x, y and z of slot k come from the RGB unit's source k, w from the alpha unit's.
  for (unsigned lane = 0; lane < laneCount_; ++lane) {
    float slots[4][4];
    for (unsigned k = 0; k < 3; ++k) {
      for (unsigned c = 0; c < 3; ++c) slots[k][c] = fetch(alu.rgbSources[k], c, lane);
      slots[k][3] = fetch(alu.alphaSources[k], 3, lane);
    }
    for (unsigned c = 0; c < 3; ++c)
      slots[kPreSubtractSlot][c] = PreSubtracted(alu.rgb.preSubtract, slots[0][c], slots[1][c]);
    slots[kPreSubtractSlot][3] = PreSubtracted(alu.alpha.preSubtract, slots[0][3], slots[1][3]);
    const auto read = [&](const PixelArgument& argument, unsigned c) {
      const Channel channel = argument.channels[c];
      float value = 0;
      switch (channel) {
        case Channel::X:
        case Channel::Y:
        case Channel::Z:
        case Channel::W: value = slots[argument.slot][static_cast<unsigned>(channel)]; break;
        case Channel::Half: value = 0.5f; break;
        case Channel::One: value = 1; break;
        default: break;
      }
      return Modified(value, argument.modifier);
    };
    for (unsigned i = 0; i < 3; ++i) {
      for (unsigned c = 0; c < 3; ++c) rgbArguments_[i][c][lane] = read(alu.rgb.arguments[i], c);
      alphaArguments_[i][lane] = read(alu.alpha.arguments[i], 0);
    }
  }

  const auto& [a, b, c] = rgbArguments_;
  const auto& [aa, ab, ac] = alphaArguments_;
  for (unsigned lane = 0; lane < laneCount_; ++lane) {
    float dot = 0;
    switch (static_cast<RgbOp>(rgbOp)) {
      case RgbOp::Dot3: dot = a[0][lane] * b[0][lane] + a[1][lane] * b[1][lane] + a[2][lane] * b[2][lane]; break;
      case RgbOp::Dot4:
        dot = a[0][lane] * b[0][lane] + a[1][lane] * b[1][lane] + a[2][lane] * b[2][lane] + aa[lane] * ab[lane];
        break;
      case RgbOp::Dot2Add: dot = a[0][lane] * b[0][lane] + a[1][lane] * b[1][lane] + c[2][lane]; break;
      default: break;
    }
    dot_[lane] = dot;
  }
  if (alphaOp == static_cast<uint8_t>(AlphaOp::Dot) && !IsDot(rgbOp)) {
    faults_.record("a pixel instruction's alpha unit takes a dot product that its RGB unit does not make");
    return false;
  }
  for (unsigned lane = 0; lane < laneCount_; ++lane) {
    const float x = aa[lane], y = ab[lane], z = ac[lane];
    float r = 0;
    switch (static_cast<AlphaOp>(alphaOp)) {
      case AlphaOp::MultiplyAdd: r = x * y + z; break;
      case AlphaOp::Dot: r = dot_[lane]; break;
      case AlphaOp::Min: r = std::min(x, y); break;
      case AlphaOp::Max: r = std::max(x, y); break;
      case AlphaOp::SelectAboveHalf: r = z > 0.5f ? x : y; break;
      case AlphaOp::SelectNotNegative: r = z >= 0 ? x : y; break;
      case AlphaOp::Fraction: r = x - std::floor(x); break;
      case AlphaOp::Exp2: r = std::exp2(x); break;
      case AlphaOp::Log2: r = std::log2(x); break;
      case AlphaOp::Reciprocal: r = 1 / x; break;
      case AlphaOp::ReciprocalRoot: r = 1 / std::sqrt(x); break;
      case AlphaOp::Sine: r = std::sin(x * 2 * std::numbers::pi_v<float>); break;
      case AlphaOp::Cosine: r = std::cos(x * 2 * std::numbers::pi_v<float>); break;
      case AlphaOp::DerivativeX: r = Derivative(aa, lane, false); break;
      case AlphaOp::DerivativeY: r = Derivative(aa, lane, true); break;
    }
    alphaResult_[lane] = r;
  }
  for (unsigned ch = 0; ch < 3; ++ch) {
    for (unsigned lane = 0; lane < laneCount_; ++lane) {
      const float x = a[ch][lane], y = b[ch][lane], z = c[ch][lane];
      float r = 0;
      switch (static_cast<RgbOp>(rgbOp)) {
        case RgbOp::MultiplyAdd: r = x * y + z; break;
        case RgbOp::Dot3:
        case RgbOp::Dot4:
        case RgbOp::Dot2Add: r = dot_[lane]; break;
        case RgbOp::Min: r = std::min(x, y); break;
        case RgbOp::Max: r = std::max(x, y); break;
        case RgbOp::SelectAboveHalf: r = z > 0.5f ? x : y; break;
        case RgbOp::SelectNotNegative: r = z >= 0 ? x : y; break;
        case RgbOp::Fraction: r = x - std::floor(x); break;
        case RgbOp::ReplicateAlpha: r = alphaResult_[lane]; break;
        case RgbOp::DerivativeX: r = Derivative(a[ch], lane, false); break;
        case RgbOp::DerivativeY: r = Derivative(a[ch], lane, true); break;
      }
      rgbResult_[ch][lane] = r;
    }
  }

  // Results land only now, so that every read of the instruction saw the registers as they were.
  LaneVector& rgbDestination = registerOf(alu.rgbDestination);
  LaneVector& alphaDestination = registerOf(alu.alphaDestination);
  for (unsigned lane : SetBits(active & FirstLanes(laneCount_))) {
    const float alpha = Finished(alphaResult_[lane], alu.alpha);
    float rgb[3];
    for (unsigned ch = 0; ch < 3; ++ch) rgb[ch] = Finished(rgbResult_[ch][lane], alu.rgb);
    if (alu.flowPredicateWrite) {
      const bool value = Compared(alu.flowCompare, alu.flowPredicateOfAlpha ? alpha : rgb[0]);
      flowPredicate_ = (flowPredicate_ & ~(LaneMask{1} << lane)) | LaneMask{value} << lane;
    }
    for (unsigned ch = 0; ch < 3; ++ch) {
      if ((alu.predicateMask >> ch & 1) != 0) predicate_[lane][ch] = Compared(alu.rgbCompare, rgb[ch]);
      if (!predicateAllows(alu.rgbPredicateSelect, alu.rgbPredicateInverted, ch, lane)) continue;
      if ((alu.rgbWriteMask >> ch & 1) != 0) rgbDestination[ch][lane] = rgb[ch];
      if ((alu.rgbExportMask >> ch & 1) != 0) outputs_[alu.rgbExportIndex][ch][lane] = rgb[ch];
    }
    if ((alu.predicateMask & 8) != 0) predicate_[lane][3] = Compared(alu.alphaCompare, alpha);
    if (!predicateAllows(alu.alphaPredicateSelect, alu.alphaPredicateInverted, 3, lane)) continue;
    if (alu.alphaWrites) alphaDestination[3][lane] = alpha;
    if (alu.alphaExports) outputs_[alu.alphaExportIndex][3][lane] = alpha;
    if (alu.exportsDepth) depth_[lane] = alpha;
  }
  if (alu.rgbExportMask != 0) exported_[alu.rgbExportIndex] = true;
  if (alu.alphaExports) exported_[alu.alphaExportIndex] = true;
  exportedDepth_ |= alu.exportsDepth;
  return true;
}

bool PixelCore::runTexture(const PixelTexture& texture, LaneMask active) {
  const bool unified = program_->unitClass() == PixelUnitClass::Unified;
  if (texture.opcode == TextureOpcode::None) return true;
  if (!unified && texture.opcode > TextureOpcode::Biased) {
    faults_.record("a pixel texture instruction has the opcode %u, which the unit lacks",
                   static_cast<unsigned>(texture.opcode));
    return false;
  }
  active &= FirstLanes(laneCount_);
  const auto swizzled = [&](const PixelRegister& r, uint8_t swizzle, LaneVector& into) {
    const LaneVector& from = registerOf(r);
    for (unsigned c = 0; c < 4; ++c) into[c] = from[ExtractBits(swizzle, 2 * c, 2)];
  };
  swizzled(texture.coordinate, texture.coordinateSwizzle, coordinates_);
  if (texture.opcode == TextureOpcode::Kill) {
    for (unsigned lane : SetBits(active))
      for (unsigned c = 0; c < 4; ++c)
        if ((texture.writeMask >> c & 1) != 0 && coordinates_[c][lane] < 0) killed_ |= LaneMask{1} << lane;
    return true;
  }
  if (!textures_) {
    faults_.record("a pixel program samples unit %u with no sampler bound", texture.unit);
    return false;
  }
  TextureRequest request{.op = TextureOp::Sample,
                         .resource = texture.unit,
                         .sampler = texture.unit,
                         .coordinates = {&coordinates_[0], &coordinates_[1], &coordinates_[2], &coordinates_[3]},
                         .normalized = {true, true, true, true},
                         .offsets = {},
                         .gradientX = nullptr,
                         .gradientY = nullptr,
                         .laneCount = laneCount_,
                         .lanes = active};
  switch (texture.opcode) {
    case TextureOpcode::Projected:
      for (unsigned c = 0; c < 3; ++c)
        for (unsigned lane = 0; lane < laneCount_; ++lane) coordinates_[c][lane] /= coordinates_[3][lane];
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
  if (!textures_->sample(request, texels_)) return false;
  LaneVector& destination = registerOf(texture.destination);
  for (unsigned c = 0; c < 4; ++c) {
    if ((texture.writeMask >> c & 1) == 0) continue;
    const LaneRow& from = texels_[ExtractBits(texture.resultSwizzle, 2 * c, 2)];
    for (unsigned lane : SetBits(active)) destination[c][lane] = from[lane];
  }
  return true;
}

LaneMask PixelCore::activeLanes() const {
  LaneMask active = 0;
  for (unsigned lane = 0; lane < laneCount_; ++lane)
    if (counters_[lane] == 0 && parked_[lane] == Park::None) active |= LaneMask{1} << lane;
  return active;
}

/// The condition is a table of eight bits: bit 4p + b is the wish of a pixel whose flow predicate is p and whose
/// boolean constant is b.
LaneMask PixelCore::wanting(const PixelFlow& flow) const {
  const bool boolean = (program_->booleanConstants() >> (flow.booleanRegister & 31) & 1) != 0;
  LaneMask wants = 0;
  for (unsigned lane : SetBits(activeLanes())) {
    const bool predicate = (flowPredicate_ >> lane & 1) != 0;
    if ((flow.condition >> (4 * predicate + boolean) & 1) != 0) wants |= LaneMask{1} << lane;
  }
  return wants;
}

/// A pop takes `popCount` levels from every counter; a push adds one to the inactive pixels and makes the active
/// ones in `deactivated` inactive.
void PixelCore::act(CounterAction action, uint8_t popCount, LaneMask deactivated) {
  for (unsigned lane = 0; lane < laneCount_; ++lane) {
    if (parked_[lane] != Park::None) continue;
    uint16_t& counter = counters_[lane];
    if (action == CounterAction::Pop) {
      counter = counter > popCount ? static_cast<uint16_t>(counter - popCount) : 0;
    } else if (action == CounterAction::Push) {
      if (counter > 0) {
        ++counter;
      } else if ((deactivated >> lane & 1) != 0) {
        counter = 1;
      }
    }
  }
}

bool PixelCore::runFlow(const PixelFlow& flow, uint32_t address, uint32_t& next) {
  if (flow.elseMark)
    for (unsigned lane = 0; lane < laneCount_; ++lane)
      if (parked_[lane] == Park::None && counters_[lane] <= 1) counters_[lane] ^= 1;
  const LaneMask active = activeLanes();
  const LaneMask wants = wanting(flow);
  // Whether every pixel's wish is the same whatever its predicate: then the whole quad may go.
  const bool uniform = (flow.condition & 0x0F) == (flow.condition >> 4);
  switch (flow.op) {
    case FlowOp::Jump: {
      // A jump goes only when its wish does not hang on the predicate and some active pixel has it: a jump on the
      // predicate is never taken, since the counters keep the pixels that would take it out of what it skips, and
      // the records that it skips act as they stand.
      const bool taken = uniform && wants != 0 && (flow.any || wants == active);
      if (flow.callStack == 1) {
        if (returns_.empty()) {
          faults_.record("a pixel program returns at its instruction %u without a call", address);
          return false;
        }
        act(flow.jump, flow.popCount, 0);
        next = returns_.back();
        returns_.pop_back();
      } else if (!taken) {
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
      loops_.push_back({.remaining = count,
                        .index = static_cast<int32_t>(px::unified::loop_constant::Start::get(constant)),
                        .step = SignExtend(px::unified::loop_constant::Step::get(constant), 8),
                        .participants = active,
                        .entered = count != 0 && active != 0});
      if (loops_.size() > 255) {
        faults_.record("pixel program loops nest deeper than 255");
        return false;
      }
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
      for (unsigned lane = 0; lane < laneCount_; ++lane)
        if (parked_[lane] == Park::UntilEnd && parkedLevel_[lane] == level) parked_[lane] = Park::None;
      // A pop folded into the end record belongs to the body, whichever way the loop goes.
      if (flow.stay == CounterAction::Pop || flow.jump == CounterAction::Pop) act(CounterAction::Pop, flow.popCount, 0);
      LaneMask running = 0;
      for (unsigned lane : SetBits(loop.participants))
        if (parked_[lane] == Park::None) running |= LaneMask{1} << lane;
      if (loop.remaining > 1 && running != 0) {
        --loop.remaining;
        loop.index += loop.step;
        next = flow.address;
        return true;
      }
      for (unsigned lane = 0; lane < laneCount_; ++lane)
        if (parked_[lane] == Park::UntilExit && parkedLevel_[lane] == level) parked_[lane] = Park::None;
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
      const Park park = flow.op == FlowOp::Continue ? Park::UntilEnd : Park::UntilExit;
      for (unsigned lane : SetBits(wants)) {
        parked_[lane] = park;
        parkedLevel_[lane] = static_cast<uint8_t>(loops_.size());
      }
      act(flow.stay, flow.popCount, 0);
      return true;
    }
  }
  return true;
}

}  // namespace vek::gpu::vorn
