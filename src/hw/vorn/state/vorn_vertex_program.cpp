/*
 * Loads vertex programs and emits the registers that run them and route their outputs. Creation
 * copies the instructions out of a program section, pads short programs and scans the register
 * use, from which it derives how many vertices can be in flight. Positions in the record are
 * relative to the program, and binding adds the slot, so the code must have been uploaded to that
 * same slot. Input semantics are stored in the record and reach the hardware at the next bind.
 * Output routing is computed separately from a description of the outputs and then written to both
 * the vertex and the setup registers.
 */
#include <algorithm>
#include <bit>
#include <cstring>

#include "hw/chip/vorn/vertex_code.h"
#include "hw/vorn/state/state_common.h"
#include "hw/vorn/vorn_groups.h"

namespace vek::vorn {

using hw::ProgramSection;
using hw::VertexProgramState;

namespace {

using reg::kVertexPortReset;
constexpr uint32_t kProgramControl = reg::kVertexControl0;
constexpr uint32_t kProgramRange = reg::kVertexProgramSpan;
constexpr uint32_t kLastTemporaryRead = reg::kVertexLastTemporaryRead;
constexpr uint32_t kProgramWord22DC = reg::kVertexProgramWord22DC;
constexpr uint32_t kInputMap = reg::kVertexInputMap;  ///< Written as two packets of eight.
constexpr uint32_t kConstantRange = reg::kVertexRegister22D4;
constexpr uint32_t kWideRouting = 0x411C;
constexpr uint32_t kColorCounts = reg::kInterpolatorCounts;
constexpr uint32_t kRouting = reg::kRoutingWords;
constexpr uint32_t kWideRoutingWords = reg::kWideRoutingWords;
// The instructions start after this head, whose first 16 bits hold their count.
constexpr uint32_t kHeadDwords = 4;
// Size query and creation both round up to this, so that the buffer sized by one satisfies the
// other.
constexpr uint32_t kMinimumInstructions = 3;
/// Vectors that one upload packet carries.
constexpr uint32_t kUploadVectors = 256;

/// What the loader learns of a program: how many vertices the unit can keep in flight, and where the program's
/// last reads and its position write are.
struct VertexProgramRegs final : VertexProgramState {
  // Entries without an input stay 0.
  std::array<uint32_t, 16> inputMap{};
  uint32_t word22DC = 0;
  uint32_t instructions = 0;
  // An instruction index counted from the program's start, like lastTemporaryRead; the bind adds
  // the slot.
  uint32_t positionWrite = 0;
  uint32_t lastTemporaryRead = 0;
  // A register number, unlike lastTemporaryRead, which is the index of an instruction.
  uint32_t highestTemporaryRead = 0;
  uint32_t highestTemporaryWritten = 0;
  uint32_t highestOutput = 0;
  uint32_t slots = 0;
  uint32_t controllers = 0;
  /// The words of the flow records that follow the instructions in the image.
  std::vector<uint32_t> flowWords;
};

/// Bit i: source i + 1 is read. By opcode group, then opcode; an opcode past its group's table reads all three.
constexpr uint8_t kGroup0[16] = {0, 3, 3, 3, 7, 3, 1, 3, 3, 3, 3, 7, 7, 1, 1, 0};
constexpr uint8_t kGroup1[16] = {0, 1, 1, 4, 7, 5, 1, 1, 1, 1, 3, 1, 1, 7, 7, 7};
constexpr uint8_t kGroup2[2] = {7, 7};

uint32_t SourcesRead(uint32_t first) {
  // Bits 0-5 are the opcode and bits 6-7 the group. A word ending in 0x43 is opcode 3 of group 1,
  // whose mask 4 means that only source 3 is read. Where the opcode is unknown, claiming all three
  // can only move the last read later, not miss one.
  const uint32_t opcode = first & 63;
  switch (first >> 6 & 3) {
    case 0: return opcode < std::size(kGroup0) ? kGroup0[opcode] : 7;
    case 1: return opcode < std::size(kGroup1) ? kGroup1[opcode] : 7;
    case 2: return opcode < std::size(kGroup2) ? kGroup2[opcode] : 7;
    default: return 7;
  }
}

// Adds one instruction to the record. Calls must come in rising index order, because the last read
// and the position write are simply overwritten by later ones.
void Scan(VertexProgramRegs& p, uint32_t index, std::span<const uint32_t, 4> words) {
  const uint32_t first = words[0];
  const uint32_t type = first >> 8 & 15, destination = first >> 13 & 0x7F;
  if (type == 0) p.highestTemporaryWritten = std::max(p.highestTemporaryWritten, destination);
  // Both types count as outputs, and output 0 of either is taken as the position.
  if (type == 2 || type == 3) {
    p.highestOutput = std::max(p.highestOutput, destination);
    if (destination == 0) p.positionWrite = index;
  }
  // Bit 28 marks source 3 as read whatever the opcode's mask says.
  const uint32_t read = SourcesRead(first) | (first >> 28 & 1) << 2;
  for (uint32_t s = 0; s < 3; ++s) {
    const uint32_t source = words[1 + s];
    if ((source & 3) != 1) continue;
    // The register counts towards the highest one even if the opcode ignores this source; only the
    // last read below depends on the mask.
    p.highestTemporaryRead = std::max(p.highestTemporaryRead, source >> 5 & 0xFF);
    if (read >> s & 1) p.lastTemporaryRead = index;
  }
}

std::optional<uint32_t> InstructionCount(ProgramSection section) {
  // Sizes are in bytes. A count of 5 needs (4 + 20) * 4 = 96 of them; a longer section is
  // accepted, as flow records may follow the instructions.
  if (section.size() < kHeadDwords * 4) return std::nullopt;
  uint16_t count;
  // Copied bytewise, since the section is not known to be aligned.
  std::memcpy(&count, section.data(), 2);
  if (section.size() < (kHeadDwords + 4 * size_t{count}) * 4) return std::nullopt;
  return count;
}

uint32_t GetVertexProgramBytes(ProgramSection section) {
  const auto count = InstructionCount(section);
  // One instruction gives 48 bytes, and so does a count of 0, so a result of 0 means only that the
  // section was rejected.
  return count ? std::max(*count, kMinimumInstructions) * 16 : 0;
}

template <uint32_t Lanes>
std::unique_ptr<VertexProgramState> CreateVertexProgram(ProgramSection section, std::span<std::byte> code) {
  const auto count = InstructionCount(section);
  const auto image = vertex::CodeImage::Read(section);
  // The output buffer is checked against the padded size, not the size in the section.
  if (!count || !image || code.size() < std::max(*count, kMinimumInstructions) * 16) return nullptr;
  auto p = std::make_unique<VertexProgramRegs>();
  // The record owns its flow words, so binding does not need the section any more.
  p->flowWords.resize(image->flowRecords.size() / 4);
  if (!image->flowRecords.empty())
    std::memcpy(p->flowWords.data(), image->flowRecords.data(), image->flowRecords.size());
  std::vector<uint32_t> words(4 * std::max(*count, kMinimumInstructions));
  std::memcpy(words.data(), section.data() + kHeadDwords * 4, 16 * size_t{*count});
  for (uint32_t i = *count; i < kMinimumInstructions; ++i) {
    // Padding leaves the scan results unchanged: opcode 0 of group 0 reads nothing, its
    // destination is temporary 0, and sources ending in 2 are not temporaries.
    const uint32_t padding[] = {0, 2, 2, 2};
    std::copy_n(padding, 4, words.begin() + 4 * i);
  }
  p->instructions = static_cast<uint32_t>(words.size() / 4);
  for (uint32_t i = 0; i < p->instructions; ++i) Scan(*p, i, std::span(words).subspan(4 * i).template first<4>());
  // Vertices in flight share the lanes, so the greediest register use sets the limit. With
  // temporaries up to 11 and outputs up to 5, 72 lanes give min(10, 6, 12) = 6 slots, and 128
  // lanes give min(10, 10, 21) = 10.
  p->slots = std::min({10u, Lanes / (p->highestTemporaryRead + 1), Lanes / (p->highestOutput + 1)});
  // Limited by the temporaries written: with 17 as the highest, 72 / 18 gives 4.
  p->controllers = std::min(6u, Lanes / (p->highestTemporaryWritten + 1));
  p->size = {p->instructions, 0};
  std::memcpy(code.data(), words.data(), words.size() * 4);
  return p;
}

/// Byte 0 is the fetch that feeds the input, byte 1 the program's input register, byte 3 the fetch's next register.
void SetInputSemantics(VertexProgramState& state, std::span<const uint32_t> semantics) {
  auto& p = static_cast<VertexProgramRegs&>(state);
  // The whole map is replaced, so inputs of an earlier call do not linger.
  p.inputMap = {};
  for (uint32_t i = 0; i < semantics.size() && i < p.inputMap.size(); ++i) {
    const uint32_t fetch = semantics[i] & 0xFF;
    // Input registers count from 1. The third semantic with fetch 5 becomes 0x06000305.
    p.inputMap[i] = fetch | (i + 1) << 8 | ((fetch + 1) & 0xFF) << 24;
  }
}

/// Code, constants and clip planes reach the unit's memory in runs of vectors through its port.
void UploadVectors(LayerContext& context, uint32_t base, uint32_t first, std::span<const uint32_t> dwords) {
  for (uint32_t done = 0; 4 * done < dwords.size();) {
    // 600 vectors go out in runs of 256, 256 and 88.
    const uint32_t vectors = std::min<uint32_t>(kUploadVectors, static_cast<uint32_t>(dwords.size() / 4) - done);
    // Reached when one to three dwords are left over; without it the loop would never end.
    if (vectors == 0) break;
    PacketWriter out(context);
    out.reserve(6 + 4 * vectors);
    out.write(kVertexPortReset, 0);
    // The port index counts vectors of four dwords, not dwords.
    out.write(reg::kVertexPortIndex, base + first + done);
    out.buffer().put(pm4::RegisterHeader(reg::kVertexPortData, 4 * vectors, true));
    out.buffer().put(dwords.subspan(4 * done, 4 * vectors));
    done += vectors;
  }
}

uint32_t ConstantBase(const LayerContext& context) { return reg::VertexConstantBase(context.traits.wide); }

void UploadVertexCode(LayerContext& context, std::span<const std::byte> code, hw::ProgramExtent size,
                      hw::ProgramExtent slot) {
  // Sends no more than the program's own size, even if the buffer is larger.
  std::vector<uint32_t> dwords(std::min<size_t>(code.size() / 4, 4 * size_t{size.first}));
  std::memcpy(dwords.data(), code.data(), dwords.size() * 4);
  UploadVectors(context, 0, slot.first, dwords);
}

void UploadVertexConstants(LayerContext& context, uint32_t first, std::span<const float> values) {
  // Only whole vectors are sent: of 10 floats, the first 8.
  std::vector<uint32_t> dwords(values.size() / 4 * 4);
  std::memcpy(dwords.data(), values.data(), dwords.size() * 4);
  UploadVectors(context, ConstantBase(context), first, dwords);
}

/// How many vertex controllers the family's unit shares among its slots.
uint32_t ControllerShare(ChipFamily family) {
  switch (family) {
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 14: return 6;
    case 9: return 2;
    case 10:
    case 12: return 8;
    case 11: return 5;
    default: return 4;
  }
}

/// The unit keeps one program's flow records: every bind sends its own, none included.
void EmitFlowRecords(PacketWriter& out, std::span<const uint32_t> words) {
  // Three dwords for the count packet and the header of the data packet; the rest is the data.
  out.reserve(3 + words.size());
  // The register counts records, while the vector holds dwords.
  out.write(reg::kVertexFlowCount, static_cast<uint32_t>(words.size() * 4 / sizeof(vertex::FlowRecord)));
  if (words.empty()) return;
  out.buffer().put(pm4::RegisterHeader(reg::kVertexFlowData, static_cast<uint32_t>(words.size()), true));
  out.buffer().put(words);
}

void BindVertexProgram(LayerContext& context, const VertexProgramState& state, const hw::ProgramPlace& place) {
  const auto& p = static_cast<const VertexProgramRegs&>(state);
  const uint32_t s = place.slot.first;
  PacketWriter out(context);
  out.write(kVertexPortReset, 0);
  // Slots take bits 0-3, controllers bits 4-7 and the family's share the bits from 8. Six slots
  // and four controllers on family 9 give 0xB00246.
  out.write(kProgramControl,
            0xB00000 | ControllerShare(context.device.family) << 8 | (p.controllers & 15) << 4 | (p.slots & 15));
  // Last instruction, position write and first instruction as absolute addresses of 10 bits.
  // Twelve instructions in slot 100 with the position written at 7 give 111, 107 and 100. Padding
  // guarantees at least three instructions, so the subtraction cannot wrap.
  out.write(kProgramRange,
            ((p.instructions - 1 + s) & 0x3FF) << 20 | ((p.positionWrite + s) & 0x3FF) << 10 | (s & 0x3FF));
  out.write(kLastTemporaryRead, (p.lastTemporaryRead + s) & 0x3FF);
  out.write(kProgramWord22DC, p.word22DC);
  out.write(kInputMap, std::span(p.inputMap).first(8));
  // Register addresses are in bytes, so the second eight start 32 further on.
  out.write(kInputMap + 32, std::span(p.inputMap).subspan(8));
  EmitFlowRecords(out, p.flowWords);
}

void SetConstantRange(LayerContext& context, uint32_t first, uint32_t count) {
  PacketWriter out(context);
  // The upper field is the last constant, inclusive: 8 constants from 16 give 0x170010.
  Store(out, kConstantRange, ((first + count - 1) & 255) << 16 | (first & 255));
}

void SetBypassBit(LayerContext& context, bool bypass) {
  PacketWriter out(context);
  Merge(out, reg::kVertexBypass, 8, 1, bypass);
}

void SetBypass(LayerContext& context, bool bypass) {
  PacketWriter out(context);
  Merge(out, reg::kVertexBypass, 8, 1, bypass);
  // This overwrites the slot and controller counts of the bound program. Leaving bypass does not
  // restore them; a later bind does.
  if (bypass) out.write(kProgramControl, context.device.family == 15 ? 0x140000 : 0x300000);
}

/// The description of the program's outputs, by index.
namespace outputs = hw::output_description;

/// The interpolator index of a colour by its component count.
constexpr uint32_t kColorTable[5] = {0, 0, 1, 2, 4};

struct Routing {
  // One flag per kind of output, position in bit 0.
  uint32_t format0 = 0;
  // Three bits per texture set, holding its component count as described.
  uint32_t format1 = 0;
  uint32_t format1Sent = 0;  ///< Without the sets that sprite coordinates replace.
  uint32_t spriteControl = 0;
  uint32_t colorCounts = 0;
  std::array<uint32_t, 8> words{};
  std::array<uint32_t, 8> counts{};
  // The sets replaced by sprite coordinates, after the emulation unit's exception was applied.
  uint32_t sprites = 0;
  bool positionOnly = false;
};

template <bool Wide>
Routing BuildRouting(LayerContext& context, std::span<const uint32_t> given, uint32_t flags) {
  std::array<uint32_t, outputs::kWords> d{};
  // A short description reads as zeros past its end, and a long one is cut.
  std::copy_n(given.begin(), std::min(given.size(), d.size()), d.begin());
  Routing r;
  r.format0 = 1 | uint32_t{d[outputs::kColor0] != 0} << 1 | uint32_t{d[outputs::kBackColor0] != 0} << 2 |
              uint32_t{d[outputs::kColor1] != 0} << 3 | uint32_t{d[outputs::kBackColor1] != 0} << 4 |
              uint32_t{d[outputs::kPointSize] != 0} << 16;
  // A second colour, front or back, switches on all four colour flags: colour 1 alone turns 0x9
  // into 0x1F.
  if ((r.format0 & 0x18) != 0) r.format0 |= 0x1E;
  for (uint32_t i = 0; i < 8; ++i) {
    // The count is capped at 4 because it indexes the select tables below; format1 keeps the three
    // bits as given.
    r.counts[i] = std::min(d[outputs::kTextureSets + i] & 7, 4u);
    r.format1 |= (d[outputs::kTextureSets + i] & 7) << (3 * i);
  }
  // A program that outputs only a position is declared with colour 0 as well, so the colour count
  // below becomes 1 instead of 0.
  if (r.format0 == 1 && r.format1 == 0) {
    r.format0 = 3;
    r.positionOnly = true;
  }
  uint32_t sprites = flags & 0x1FFFF;
  if (sprites & hw::interpolator_flags::kEmulationUnit) {
    // The first set that has components keeps its own coordinates: with sets 0 and 2 in use and
    // both marked as sprites, only set 2 remains one.
    for (uint32_t i = 0; i < 8; ++i)
      if (r.counts[i] != 0) {
        sprites &= ~(1u << i);
        break;
      }
  }
  r.sprites = sprites;
  r.format1Sent = r.format1;
  // The upper half holds a two-bit field per set and is rebuilt from nothing, so sets that are no
  // longer sprites lose theirs.
  r.spriteControl = context.image(reg::kSetupEnable) & ~0xFFFF0000u;
  // Indexed by component count. Codes 0-3 pick a component and 4 and 5 fill in missing ones, so a
  // set of two components selects 0, 1, 4, 5.
  constexpr uint8_t kX[5] = {4, 0, 0, 0, 0}, kY[5] = {4, 4, 1, 1, 1}, kZ[5] = {4, 4, 4, 2, 2}, kW[5] = {5, 5, 5, 5, 3};
  uint32_t o = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    const uint32_t c = r.counts[i];
    const bool sprite = (sprites >> i & 1) != 0;
    std::array<uint32_t, 4> selects = {kX[c], kY[c], kZ[c], kW[c]};
    if (sprite) {
      r.spriteControl |= 2u << (16 + 2 * i);
      selects = {0, 1, 2, 5};
      // Only the copy for the setup unit drops the set; format1 still declares it, as the program
      // does write it.
      if (c != 0) r.format1Sent &= ~(7u << (3 * i));
    }
    if constexpr (Wide) {
      uint32_t word = 0;
      for (uint32_t j = 0; j < 4; ++j) {
        // Wide words hold absolute component numbers, with 62 and 63 for the fill codes. A
        // two-component set starting at 4 selects 4, 5, 62, 63.
        const uint32_t source = selects[j] == 4 ? 62 : selects[j] == 5 ? 63 : o + selects[j];
        word |= (source & 63) << (6 * j);
      }
      if (sprite && c == 0) word = o | (o + 1) << 6 | (o + 2) << 12 | (o + 3) << 18;
      r.words[i] = word;
    } else {
      r.words[i] = (o & 63) | selects[0] << 13 | selects[1] << 16 | selects[2] << 19 | selects[3] << 22;
    }
    // A sprite on a set the program does not write still uses up three components, which moves the
    // sets after it.
    o += sprite && c == 0 ? 3 : c;
  }
  // Front and back versions are flagged separately but at most two colours are counted: the flags
  // 0x1F contain four and give 2.
  const uint32_t colors = std::min<uint32_t>(2, static_cast<uint32_t>(std::popcount(r.format0 >> 1 & 15)));
  r.colorCounts = colors << 7 | 1u << 18 | (o & 127);
  return r;
}

template <bool Wide>
void EmitVertexOutputRouting(LayerContext& context, std::span<const uint32_t> description, uint32_t flags) {
  const Routing r = BuildRouting<Wide>(context, description, flags);
  std::array<uint32_t, outputs::kWords> d{};
  std::copy_n(description.begin(), std::min(description.size(), d.size()), d.begin());
  const uint32_t color0 = r.positionOnly ? 0 : kColorTable[std::min(d[outputs::kColor0], 4u)];
  const uint32_t color1 = kColorTable[std::min(d[outputs::kColor1], 4u)];
  const uint32_t primary = (r.format0 >> 1 & 1) != 0 ? 2 : 0;

  PacketWriter out(context);
  if constexpr (Wide) {
    const uint32_t extra = ((d[14] & 7) << 6 | (d[13] & 7) << 3 | (d[12] & 7)) << 24 | r.format1;
    out.write(kWideRouting, extra);
    out.write(kWideRouting, extra);
  }
  Merge(out, reg::kSetupControl401C, 4, 1, r.sprites != 0);
  Store(out, reg::kSetupEnable, r.spriteControl);
  Store(out, kColorCounts, r.colorCounts);
  // The pair below is written directly and not through Store, so its shadow copies are updated by
  // hand.
  Shadow(context, reg::kVertexClipControl) = r.format0;
  Shadow(context, reg::kVertexClipControl + 4) = r.format1;
  out.write(reg::kVertexClipControl, {r.format0, r.format1});
  // The colour selects share words 0 and 1 with the first two texture sets, so they are merged
  // into a copy just before sending.
  std::array<uint32_t, 8> words = r.words;
  if constexpr (Wide) {
    using namespace reg::wide_routing_word;
    FirstColorSelect::set(words[0], color0);
    SecondColorField::set(words[1], color1 << kSecondColorShift | primary);
    out.write(kWideRoutingWords, words);
  } else {
    using namespace reg::routing_word;
    words[0] = InsertBits(words[0], 6, 3, 0);
    ColorSelect::set(words[0], color0);
    FirstColorSent::set(words[1], primary);
    ColorSelect::set(words[1], color1);
    out.write(kRouting, words);
  }
  // The setup side gets the sets without sprite-replaced ones, while the clip control pair above
  // carried the full format1.
  Store(out, reg::kSetupControl4004, r.format1Sent);
}

void SetVertexConstants(LayerContext& context, uint32_t first, std::span<const float> values) {
  UploadVertexConstants(context, first, values);
}

/// As many of the integer constants from `first` as the unit has.
void SetLoopConstants(LayerContext& context, uint32_t first, std::span<const uint32_t> values) {
  // The check on `first` must precede the subtraction below, which would wrap for a start past the
  // last constant.
  if (first >= vertex::kLoopConstants || values.empty()) return;
  const auto sent = values.first(std::min<size_t>(values.size(), vertex::kLoopConstants - first));
  PacketWriter out(context);
  out.reserve(1 + sent.size());
  out.write(reg::kVertexLoopConstants + 4 * first, sent);
}

void SetBoolConstants(LayerContext& context, uint32_t bits) {
  PacketWriter(context).write(reg::kVertexBooleanConstants, bits);
}

}  // namespace

void InstallVertexEntries(const Device& device, hw::VertexShaderEntries& entries) {
  const bool wide = device.traits.wide;
  entries.getCodeSize = hw::Bind<GetVertexProgramBytes>;
  // The lane count is the only difference between the two loaders, and it fixes the slots and
  // controllers when a program is created, not when it is bound.
  if (wide)
    entries.create = hw::Bind<CreateVertexProgram<128>>;
  else
    entries.create = hw::Bind<CreateVertexProgram<72>>;
  entries.setInputSemantics = hw::Bind<SetInputSemantics>;
  entries.uploadCode = hw::Bind<UploadVertexCode>;
  entries.bind = hw::Bind<BindVertexProgram>;
  if (wide)
    entries.setInterpolatorControl = hw::Bind<EmitVertexOutputRouting<true>>;
  else
    entries.setInterpolatorControl = hw::Bind<EmitVertexOutputRouting<false>>;
  entries.setConstantRange = hw::Bind<SetConstantRange>;
  entries.setBypassBit = hw::Bind<SetBypassBit>;
  entries.setBypass = hw::Bind<SetBypass>;
  entries.constants.setAlu = hw::Bind<SetVertexConstants>;
  entries.constants.setLoop = hw::Bind<SetLoopConstants>;
  entries.constants.setBool = hw::Bind<SetBoolConstants>;
}

}  // namespace vek::vorn
