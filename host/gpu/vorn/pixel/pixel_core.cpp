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
float Derivative(const float* row, unsigned lane, bool y) {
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
/// Sets the first `count` lanes of `into` to `value(lane)`.
template <class Value>
void ForLanes(unsigned count, float* into, Value value) {
  for (unsigned lane = 0; lane < count; ++lane) into[lane] = value(lane);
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
  if (alphaOp == static_cast<uint8_t>(AlphaOp::Dot) && !IsDot(rgbOp)) {
    faults_.record("a pixel instruction's alpha unit takes a dot product that its RGB unit does not make");
    return false;
  }
  readArguments(alu);
  computeAlpha(static_cast<AlphaOp>(alphaOp), static_cast<RgbOp>(rgbOp));
  computeRgb(static_cast<RgbOp>(rgbOp));
  landResults(alu, active);
  return true;
}

/// Where each argument of the instruction reads its lanes, worked out once for all of them: a register's row as it
/// stands, or a row of scratch that holds a constant, a pre-subtract or a modified value.
void PixelCore::readArguments(const PixelAlu& alu) {
  const unsigned count = laneCount_;
  // Which channels of each slot the arguments read, bit 4 * slot + channel.
  uint32_t read = 0;
  const auto note = [&read](const PixelArgument& argument, unsigned c) {
    const auto channel = static_cast<unsigned>(argument.channels[c]);
    if (channel <= static_cast<unsigned>(Channel::W)) read |= 1u << (4 * argument.slot + channel);
  };
  for (unsigned i = 0; i < 3; ++i) {
    for (unsigned c = 0; c < 3; ++c) note(alu.rgb.arguments[i], c);
    note(alu.alpha.arguments[i], 0);
  }
  // The pre-subtract combines the first two slots.
  read |= (read >> 4 * kPreSubtractSlot & 15) * 0x11;

  // Slot k's x, y and z come from the RGB unit's source k, its w from the alpha unit's.
  std::array<std::array<const float*, 4>, 4> slots{};
  for (unsigned k = 0; k < 3; ++k) {
    for (unsigned c = 0; c < 4; ++c) {
      if ((read >> (4 * k + c) & 1) == 0) continue;
      const PixelSource& source = c < 3 ? alu.rgbSources[k] : alu.alphaSources[k];
      if (source.kind == PixelSource::Kind::Temporary) {
        slots[k][c] = registers_[source.index % kTemporaries][c].lane;
      } else {
        FillLanes(sourceValues_[k][c], fetch(source, c, 0), count);
        slots[k][c] = sourceValues_[k][c].lane;
      }
    }
  }
  for (unsigned c = 0; c < 4; ++c) {
    if ((read >> (4 * kPreSubtractSlot + c) & 1) == 0) continue;
    const PreSubtract op = c < 3 ? alu.rgb.preSubtract : alu.alpha.preSubtract;
    const float *s0 = slots[0][c], *s1 = slots[1][c];
    float* const into = sourceValues_[kPreSubtractSlot][c].lane;
    switch (op) {
      case PreSubtract::OneMinusTwice: ForLanes(count, into, [&](unsigned i) { return 1 - 2 * s0[i]; }); break;
      case PreSubtract::Subtract: ForLanes(count, into, [&](unsigned i) { return s1[i] - s0[i]; }); break;
      case PreSubtract::Add: ForLanes(count, into, [&](unsigned i) { return s1[i] + s0[i]; }); break;
      case PreSubtract::OneMinus: ForLanes(count, into, [&](unsigned i) { return 1 - s0[i]; }); break;
      default: ForLanes(count, into, [](unsigned) { return 0.0f; }); break;
    }
    slots[kPreSubtractSlot][c] = into;
  }

  const auto argument = [&](const PixelArgument& argument, unsigned c, LaneRow& scratch) -> const float* {
    const Channel channel = argument.channels[c];
    if (static_cast<unsigned>(channel) > static_cast<unsigned>(Channel::W)) {
      const float value = channel == Channel::Half ? 0.5f : channel == Channel::One ? 1.0f : 0.0f;
      FillLanes(scratch, Modified(value, argument.modifier), count);
      return scratch.lane;
    }
    const float* const row = slots[argument.slot][static_cast<unsigned>(channel)];
    switch (argument.modifier & (px::modifier::kAbsolute | px::modifier::kNegate)) {
      case 0: return row;
      case px::modifier::kAbsolute: ForLanes(count, scratch.lane, [&](unsigned i) { return std::fabs(row[i]); }); break;
      case px::modifier::kNegate: ForLanes(count, scratch.lane, [&](unsigned i) { return -row[i]; }); break;
      default: ForLanes(count, scratch.lane, [&](unsigned i) { return -std::fabs(row[i]); }); break;
    }
    return scratch.lane;
  };
  for (unsigned i = 0; i < 3; ++i) {
    for (unsigned c = 0; c < 3; ++c) rgbArguments_[i][c] = argument(alu.rgb.arguments[i], c, rgbScratch_[i][c]);
    alphaArguments_[i] = argument(alu.alpha.arguments[i], 0, alphaScratch_[i]);
  }
}

void PixelCore::computeAlpha(AlphaOp op, RgbOp rgbOp) {
  const unsigned count = laneCount_;
  // Named one by one: a lambda may not capture the names of a structured binding on every compiler we build with.
  const auto& a = rgbArguments_[0];
  const auto& b = rgbArguments_[1];
  const auto& c = rgbArguments_[2];
  const float *x = alphaArguments_[0], *y = alphaArguments_[1], *z = alphaArguments_[2];
  float* const dot = dot_.lane;
  switch (rgbOp) {
    case RgbOp::Dot3:
      ForLanes(count, dot, [&](unsigned i) { return a[0][i] * b[0][i] + a[1][i] * b[1][i] + a[2][i] * b[2][i]; });
      break;
    case RgbOp::Dot4:
      ForLanes(count, dot,
               [&](unsigned i) { return a[0][i] * b[0][i] + a[1][i] * b[1][i] + a[2][i] * b[2][i] + x[i] * y[i]; });
      break;
    case RgbOp::Dot2Add:
      ForLanes(count, dot, [&](unsigned i) { return a[0][i] * b[0][i] + a[1][i] * b[1][i] + c[2][i]; });
      break;
    default: break;
  }
  float* const r = alphaResult_.lane;
  switch (op) {
    case AlphaOp::MultiplyAdd: ForLanes(count, r, [&](unsigned i) { return x[i] * y[i] + z[i]; }); break;
    case AlphaOp::Dot: ForLanes(count, r, [&](unsigned i) { return dot[i]; }); break;
    case AlphaOp::Min: ForLanes(count, r, [&](unsigned i) { return std::min(x[i], y[i]); }); break;
    case AlphaOp::Max: ForLanes(count, r, [&](unsigned i) { return std::max(x[i], y[i]); }); break;
    case AlphaOp::SelectAboveHalf: ForLanes(count, r, [&](unsigned i) { return z[i] > 0.5f ? x[i] : y[i]; }); break;
    case AlphaOp::SelectNotNegative: ForLanes(count, r, [&](unsigned i) { return z[i] >= 0 ? x[i] : y[i]; }); break;
    case AlphaOp::Fraction: ForLanes(count, r, [&](unsigned i) { return x[i] - std::floor(x[i]); }); break;
    case AlphaOp::Exp2: ForLanes(count, r, [&](unsigned i) { return std::exp2(x[i]); }); break;
    case AlphaOp::Log2: ForLanes(count, r, [&](unsigned i) { return std::log2(x[i]); }); break;
    case AlphaOp::Reciprocal: ForLanes(count, r, [&](unsigned i) { return 1 / x[i]; }); break;
    case AlphaOp::ReciprocalRoot: ForLanes(count, r, [&](unsigned i) { return 1 / std::sqrt(x[i]); }); break;
    case AlphaOp::Sine:
      ForLanes(count, r, [&](unsigned i) { return std::sin(x[i] * 2 * std::numbers::pi_v<float>); });
      break;
    case AlphaOp::Cosine:
      ForLanes(count, r, [&](unsigned i) { return std::cos(x[i] * 2 * std::numbers::pi_v<float>); });
      break;
    case AlphaOp::DerivativeX: ForLanes(count, r, [&](unsigned i) { return Derivative(x, i, false); }); break;
    case AlphaOp::DerivativeY: ForLanes(count, r, [&](unsigned i) { return Derivative(x, i, true); }); break;
    default: ForLanes(count, r, [](unsigned) { return 0.0f; }); break;
  }
}

void PixelCore::computeRgb(RgbOp op) {
  const unsigned count = laneCount_;
  for (unsigned ch = 0; ch < 3; ++ch) {
    const float *x = rgbArguments_[0][ch], *y = rgbArguments_[1][ch], *z = rgbArguments_[2][ch];
    float* const r = rgbResult_[ch].lane;
    switch (op) {
      case RgbOp::MultiplyAdd: ForLanes(count, r, [&](unsigned i) { return x[i] * y[i] + z[i]; }); break;
      case RgbOp::Dot3:
      case RgbOp::Dot4:
      case RgbOp::Dot2Add: ForLanes(count, r, [&](unsigned i) { return dot_[i]; }); break;
      case RgbOp::Min: ForLanes(count, r, [&](unsigned i) { return std::min(x[i], y[i]); }); break;
      case RgbOp::Max: ForLanes(count, r, [&](unsigned i) { return std::max(x[i], y[i]); }); break;
      case RgbOp::SelectAboveHalf: ForLanes(count, r, [&](unsigned i) { return z[i] > 0.5f ? x[i] : y[i]; }); break;
      case RgbOp::SelectNotNegative: ForLanes(count, r, [&](unsigned i) { return z[i] >= 0 ? x[i] : y[i]; }); break;
      case RgbOp::Fraction: ForLanes(count, r, [&](unsigned i) { return x[i] - std::floor(x[i]); }); break;
      case RgbOp::ReplicateAlpha: ForLanes(count, r, [&](unsigned i) { return alphaResult_[i]; }); break;
      case RgbOp::DerivativeX: ForLanes(count, r, [&](unsigned i) { return Derivative(x, i, false); }); break;
      case RgbOp::DerivativeY: ForLanes(count, r, [&](unsigned i) { return Derivative(x, i, true); }); break;
      default: ForLanes(count, r, [](unsigned) { return 0.0f; }); break;
    }
  }
}

/// Results land only once every argument was read, so that the instruction saw the registers as they were.
void PixelCore::landResults(const PixelAlu& alu, LaneMask active) {
  LaneVector& rgbDestination = registerOf(alu.rgbDestination);
  LaneVector& alphaDestination = registerOf(alu.alphaDestination);
  const LaneMask lanes = active & FirstLanes(laneCount_);
  const bool predicated =
      alu.flowPredicateWrite || alu.predicateMask != 0 || alu.rgbPredicateSelect != 0 || alu.alphaPredicateSelect != 0;
  if (!predicated) {
    // Each channel's writes at once, to whichever lanes run.
    const auto land = [&](const LaneRow& result, const PixelUnitOp& op, std::initializer_list<LaneRow*> into) {
      LaneRow finished;
      ForLanes(laneCount_, finished.lane, [&](unsigned i) { return Finished(result[i], op); });
      for (LaneRow* row : into) {
        if (row == nullptr) continue;
        if (lanes == FirstLanes(laneCount_))
          std::copy_n(finished.lane, laneCount_, row->lane);
        else
          for (unsigned lane : SetBits(lanes)) (*row)[lane] = finished[lane];
      }
    };
    for (unsigned ch = 0; ch < 3; ++ch) {
      LaneRow* const written = (alu.rgbWriteMask >> ch & 1) != 0 ? &rgbDestination[ch] : nullptr;
      LaneRow* const exported = (alu.rgbExportMask >> ch & 1) != 0 ? &outputs_[alu.rgbExportIndex][ch] : nullptr;
      if (written != nullptr || exported != nullptr) land(rgbResult_[ch], alu.rgb, {written, exported});
    }
    LaneRow* const written = alu.alphaWrites ? &alphaDestination[3] : nullptr;
    LaneRow* const exported = alu.alphaExports ? &outputs_[alu.alphaExportIndex][3] : nullptr;
    LaneRow* const depth = alu.exportsDepth ? &depth_ : nullptr;
    if (written != nullptr || exported != nullptr || depth != nullptr)
      land(alphaResult_, alu.alpha, {written, exported, depth});
  } else {
    for (unsigned lane : SetBits(lanes)) {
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
  }
  if (alu.rgbExportMask != 0) exported_[alu.rgbExportIndex] = true;
  if (alu.alphaExports) exported_[alu.alphaExportIndex] = true;
  exportedDepth_ |= alu.exportsDepth;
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
