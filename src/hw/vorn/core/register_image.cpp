/*
 * Builds two dword streams for a chip family: the register image that each context copies, and the
 * list of defaults that the device keeps. The builder appends a packet header, then its values,
 * and notes where each value landed so that a register can later be found by its address.
 * Finishing points the registers left over at one spare dword behind the packets. The defaults
 * have no such lookup.
 */
#include "hw/vorn/core/register_image.h"

#include <bit>
#include <initializer_list>

#include "hw/chip/vorn/vorn_packets.h"
#include "hw/vorn/core/vorn_device.h"

namespace vek::vorn {

class RegisterImageBuilder {
 public:
  // Zero is a valid position, so empty slots need a marker of their own for `finish` to find them.
  RegisterImageBuilder() { image_.slots_.fill(kUnset); }

  /// A write of one register.
  void one(uint32_t address, uint32_t value = 0) {
    image_.dwords_.push_back(pm4::RegisterHeader(address));
    map(address, value);
  }

  /// A run of registers from `first` to `last`, with the values given first and zeros after them.
  void run(uint32_t first, uint32_t last, std::initializer_list<uint32_t> values = {}) {
    // `last` is inclusive and the addresses count bytes: a run to `first + 12` has 12 / 4 + 1 = 4
    // registers.
    const uint32_t count = (last - first) / 4 + 1;
    image_.dwords_.push_back(pm4::RegisterHeader(first, count));
    for (uint32_t i = 0; i < count; ++i) map(first + 4 * i, i < values.size() ? values.begin()[i] : 0);
  }

  /// The indexed port: its index register, then many values to its one data register.
  void port(uint32_t index, uint32_t dataDwords) {
    one(reg::kVertexPortIndex, index);
    image_.dwords_.push_back(pm4::RegisterHeader(reg::kVertexPortData, dataDwords, true));
    // Taken after the header and before any value, so it names the first data dword. `map` pushes
    // that one and the insert adds the rest; `dataDwords` must be at least 1, or the subtraction
    // wraps.
    image_.portData_ = static_cast<uint32_t>(image_.dwords_.size());
    map(reg::kVertexPortData, 0);
    image_.dwords_.insert(image_.dwords_.end(), dataDwords - 1, 0);
  }

  RegisterImage finish() {
    // Measured before the sink dword is pushed: `packets()` then leaves the sink out, and the
    // length doubles as the sink's position.
    image_.length_ = static_cast<uint32_t>(image_.dwords_.size());
    for (uint32_t& slot : image_.slots_)
      if (slot == kUnset) slot = image_.length_;
    image_.dwords_.push_back(0);
    return std::move(image_);
  }

 private:
  // No value may land at this position, or `finish` would take its register for an unmapped one.
  // The image is far shorter than that.
  static constexpr uint32_t kUnset = 0x4817;

  // The position is noted before the push, so a slot names the value and not its header. Mapping
  // an address again moves its slot to the newer value.
  void map(uint32_t address, uint32_t value) {
    image_.slots_[reg::DwordIndex(address)] = static_cast<uint32_t>(image_.dwords_.size());
    image_.dwords_.push_back(value);
  }

  RegisterImage image_;
};

namespace {

constexpr uint32_t FloatBits(float value) { return std::bit_cast<uint32_t>(value); }

}  // namespace

RegisterImage BuildRegisterImage(ChipFamily family) {
  using namespace reg;
  const bool wide = TraitsOf(family).wide;
  RegisterImageBuilder b;
  b.one(kSetupEnable, 7);
  b.one(kSetupControl401C);
  b.run(kSpriteCoordinates, kSpriteCoordinates + 12, {0, 0, FloatBits(1), FloatBits(1)});
  b.one(kSetupPointSize);
  b.run(kSetupRegisters4230, kSetupRegisters4230 + 8);
  b.run(kLineStippleRange, kLineStippleRange + 4, {0, FloatBits(1)});
  b.one(kShadeMode);
  b.run(kColorControl, kColorControl + 4, {0, 0xC1});
  b.run(kVertexClipControl, kVertexClipControl + 4);
  b.one(kSetupControl4004);
  b.run(kVertexControlDefaults, kVertexControlDefaults + 4, {0x43F, 0});
  b.one(kVertexBypass);
  b.one(kVertexControl221C);
  b.one(kVertexRegister22D4, 0xFF0000);
  b.run(kVertexOutputControl, kVertexOutputControl + 4);
  b.one(kColorRegister4BD4);
  b.one(kColorRegister4BE0);
  // 0x20 / 4 + 1 = 9 registers: the first two take 0x20200000, the other seven zero.
  b.run(kBlendControl, kBlendControl + 0x20, {0x20200000, 0x20200000});
  b.one(kColorRegister4E50);
  b.one(kColorRegister4EF8);
  b.one(kColorRegister4EFC);
  if (wide) b.run(kWideClearColor, kWideClearColor + 4);
  b.run(kPolygonOffset, kPolygonOffset + 4);
  b.one(kDepthControl, 0x10);
  b.run(kDepthFormat, kDepthFormat + 4);
  b.one(kDepthBypass);
  b.one(kDepthClearValue);
  b.one(kScanCounterSelect);
  b.one(kSetupControl4104);
  b.one(kAssemblyCounterSelect);
  b.one(kSetupCounterSelect);
  b.port(wide ? 0x600 : 0x400, 24);
  if (wide) {
    // The slot follows the second of these writes, so a change made through `positionOf` reaches
    // the value sent last.
    b.one(kSetupControl4114);
    b.one(kSetupControl4114);
  }
  return b.finish();
}

uint32_t AdjustPipeConfigWord(uint32_t pipeConfig) {
  // Clears bits 5, 16 and 22 and sets 4 and 24: 0x410020 becomes 0x1000010. Bits 1-3 pass through,
  // so the pipe class stays as it was read.
  return (pipeConfig & ~(1u << 5 | 1u << 16 | 1u << 22)) | 1u << 4 | 1u << 24;
}

RegisterDefaults BuildRegisterDefaults(ChipFamily family, uint32_t pipeConfig) {
  using namespace reg;
  const FamilyTraits& traits = TraitsOf(family);
  const uint32_t pipeClass = PipeClassOf(pipeConfig);
  const bool middleOrWide = family >= 4 && family <= 12;
  RegisterDefaults pairs;
  const auto write = [&](uint32_t address, uint32_t value = 0) {
    pairs.push_back(pm4::RegisterHeader(address));
    pairs.push_back(value);
  };
  const auto zeros = [&](std::initializer_list<uint32_t> addresses) {
    for (uint32_t address : addresses) write(address);
  };
  write(kWaitUntil, 0x8000);
  write(kPipeConfig, AdjustPipeConfigWord(pipeConfig));
  write(kLineControl, 0x50005);
  write(kAssemblyEnable, 2);
  zeros({kShadeControl4260, kAssemblyRegister427C, kAssemblyRegister4280, kAssemblyRegister4290, kAssemblyRegister4294,
         kAssemblyRegister4298});
  write(kVertexIndexMaximum, 0xFFFF);
  zeros({kVertexProgramRange, kColorUnitControl, kColorRegister4BC4, kColorRegister4BC8, kColorRegister4BCC,
         kColorRegister4BD0});
  // Class 2 selects the nonzero values here and class 4 those further down. Other classes and
  // families still write the registers, with zeros.
  const bool twoPipes = middleOrWide && pipeClass == 2;
  write(kColorRegister4EA8, twoPipes ? 0x111 : 0);
  write(kColorRegister4EAC, twoPipes ? 0x1003FC : 0);
  write(kColorRegister4EB0);
  if (traits.wide) {
    write(kPixelPageSelect, 0);
    write(kPixelExtension, 1);
  }
  zeros({kSetupRegister42A0, kSetupRegister42BC});
  write(kDepthScale, 0x4B7FFFFF);
  zeros({kSetupRegister42C4, kDepthRegister4F60});
  const bool fourPipes = middleOrWide && pipeClass == 4;
  write(kDepthRegister4F98, fourPipes ? 0x111 : 0);
  write(kDepthRegister4F9C, fourPipes ? 0x101FE : 0);
  write(kDepthRegister4FA0, fourPipes ? 0x101FE : 0);
  if (traits.wide) {
    write(kSetupControl4118);
    for (uint32_t i = 0; i < 4; ++i) write(kSampleGrid + 4 * i, 0x3F800);
    write(kVertexRegister208C);
  } else {
    write(kScanRegister43EC);
    if (family == 14) write(kVertexRegister208C);
  }
  if (family == 11) {
    write(kRasterRegister4398, 1);
    write(kColorRegister4BEC, 1);
  }
  return pairs;
}

}  // namespace vek::vorn
