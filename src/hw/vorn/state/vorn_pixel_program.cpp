/*
 * Translates pixel programs into the form the pixel unit takes and loads, binds and feeds them.
 * Encode turns a parsed section into words and checks the unit's limits; from these BuildCodeImage
 * makes the code image and BuildControl the control stream. Both are built without knowing where
 * the program will live. LoadPixelProgram later writes the image at its slot, and
 * PatchPixelProgram puts the slot's bases into a copy of the control stream and sends it. The
 * unified class takes its own path through each step, as it has one instruction list and no nodes.
 */
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "hw/chip/vorn/pixel_code.h"
#include "hw/chip/vorn/pixel_words.h"
#include "hw/vorn/state/state_common.h"
#include "hw/vorn/vorn_groups.h"

namespace vek::vorn {

using hw::PixelProgramState;
using hw::ProgramExtent;

namespace {

using PixelClass = PixelUnitClass;

PixelClass ClassOf(const Device& device) { return PixelUnitClassOf(device.family); }

// The pixel unit's registers.
constexpr uint32_t kPageSelect = reg::kPixelPageSelect;
// One array for each word of an ALU instruction; the fifth is used by the extended class only.
constexpr const uint32_t (&kAluArrays)[5] = reg::kPixelAluCode;
constexpr uint32_t kTextureArray = reg::kPixelTextureCode;
constexpr uint32_t kNodeCounts = reg::kPixelNodeCounts;
constexpr uint32_t kExtension = reg::kPixelExtension;
constexpr uint32_t kOutputControl = reg::kPixelOutputControl;
constexpr uint32_t kConfiguration = reg::kPixelProgramControl;  ///< Then the size word.
constexpr uint32_t kNodes = reg::kPixelNodes;
constexpr uint32_t kInputCount = reg::kPixelInputCount;
constexpr uint32_t kInputs = reg::kPixelInputs;
constexpr uint32_t kUnifiedInputs = reg::kUnifiedPixelInputs;
constexpr uint32_t kUnifiedControl = reg::kUnifiedPixelControl;
constexpr uint32_t kCodeConfiguration = reg::kPixelCodeConfiguration;
constexpr uint32_t kInstructionIndex = reg::kPixelInstructionIndex;
constexpr uint32_t kInstructionData = reg::kPixelInstructionData;
constexpr uint32_t kConstants = reg::kPixelConstants;

using pixel::kAluPage;
using pixel::kConstantPage;
using pixel::kTexturePage;
// Words before the packets in a code image. They hold sizes, counts and positions for
// LoadPixelProgram and are not sent to the unit.
constexpr uint32_t kHeadWords = 32;
constexpr uint32_t kUnifiedHeadWords = 16;

/// The unit's limits, and the codes of the checks that fail.
struct Limits {
  // `all` bounds the single instruction list of the unified class, while `levels`, `textures` and
  // `alu` bound the other classes.
  uint32_t levels, textures, alu, all, temporaries, secondRegisters;
};
// Indexed by the value of PixelClass. A 0 stands where CheckLimits does not look at the field for
// that class.
constexpr Limits kLimits[3] = {
    {4, 32, 64, 0, 32, 32},
    {4, 512, 512, 0, 64, 64},
    {0, 0, 0, 512, 128, 256},
};

/// A program as the unit takes it, before it is placed in the instruction memory.
struct Encoded {
  // The texture, ALU and node fields are filled for the base and extended classes, `unified` for
  // the unified one.
  std::vector<uint32_t> texture;
  std::array<std::vector<uint32_t>, 5> alu;  ///< One array per ALU word.
  std::vector<uint32_t> unified;             ///< Six words per instruction.
  std::array<uint32_t, 4> nodes{};
  uint32_t levels = 0;
  uint32_t configuration = 0;
  uint32_t size = 0;
  uint32_t extension = 0;
  uint32_t outputControl = 0;
  uint32_t inputCount = 0;
  std::vector<uint32_t> inputs;
  PixelProgramHead head;

  uint32_t aluCount() const { return static_cast<uint32_t>(alu[0].size()); }
  uint32_t textureCount() const { return static_cast<uint32_t>(texture.size()); }
};

// Starts count from the beginning of the program, not of the instruction memory; the slot's bases
// are added at bind time.
struct Node {
  uint32_t aluStart = 0, aluCount = 0, textureStart = 0, textureCount = 0;
  bool writesOutput = false, writesDepth = false;
};

/// 0, or the code of the first limit that the program passes.
uint32_t CheckLimits(PixelClass cls, const Encoded& e, uint32_t flow) {
  const Limits& l = kLimits[static_cast<size_t>(cls)];
  const PixelProgramHead& h = e.head;
  if (cls != PixelClass::Unified) {
    if (e.levels > l.levels) return 0x80000011;
    if (h.inputs > 16) return 0x80000014;
    if (e.textureCount() > l.textures) return 0x80000015;
    if (e.aluCount() > l.alu) return 0x80000016;
    // Without the unified unit there is no flow control, so a single flow instruction refuses the
    // program.
    if (flow > 0) return 0x80000017;
  } else {
    if (h.inputs > 16) return 0x80000014;
    if (h.instructionCount > l.all) return 0x80000018;
  }
  // These two refuse a value equal to the limit, unlike the counts above: the base class takes 64
  // ALU instructions, but 31 is its highest value for temporaries.
  if (h.temporaries >= l.temporaries) return 0x80000012;
  if (h.secondRegisters >= l.secondRegisters) return 0x80000013;
  return 0;
}

/// Groups the instructions into nodes: one closes before a texture instruction once it holds ALU instructions or
/// when the texture instruction opens a level. A node without ALU instructions is given an empty one.
std::vector<Node> GroupNodes(const PixelProgramSection& section, Encoded& e, uint32_t aluWords) {
  std::vector<Node> nodes(1);
  for (size_t i = 0; i < section.head.instructionCount; ++i) {
    const PixelInstruction record = section.instruction(i);
    Node* node = &nodes.back();
    if (record.kind == PixelInstructionKind::Texture) {
      // Opcode 0 is dropped before the node test, so such an instruction cannot close a node or
      // open a level.
      if (pixel::texture_word::Opcode::get(record.words[0]) == 0) continue;
      // Within a node texture instructions come before ALU ones, so a texture instruction after
      // ALU work needs a new node. Texture, ALU, texture, ALU gives two nodes.
      if (node->aluCount > 0 || (record.flags & pixel_instruction_flags::kOpensLevel) != 0) {
        nodes.push_back({.aluStart = e.aluCount(), .textureStart = e.textureCount()});
        node = &nodes.back();
      }
      e.texture.push_back(record.words[0]);
      ++node->textureCount;
    } else if (record.kind == PixelInstructionKind::Alu || record.kind == PixelInstructionKind::AluPredicate) {
      // All the arrays grow together, so one index finds an instruction's words in each of them.
      for (uint32_t w = 0; w < aluWords; ++w) e.alu[w].push_back(record.words[w]);
      ++node->aluCount;
      node->writesOutput |=
          (record.flags & (pixel_instruction_flags::kWritesOutput | pixel_instruction_flags::kWritesOutputB)) != 0;
      node->writesDepth |= (record.flags & pixel_instruction_flags::kWritesDepth) != 0;
    }
  }
  // EncodeNodes stores the ALU count less one, which would wrap for an empty node. The nodes must
  // be filled from first to last, as each filling moves the starts of those behind it. If the
  // first node is empty and the second starts at 0, the empty instruction goes in at 0 and the
  // second node then starts at 1.
  for (Node& node : nodes) {
    if (node.aluCount > 0) continue;
    // Later nodes start after the instruction that this one gains.
    for (Node& later : std::span(nodes).subspan(static_cast<size_t>(&node - nodes.data()) + 1)) ++later.aluStart;
    for (uint32_t w = 0; w < aluWords; ++w) e.alu[w].insert(e.alu[w].begin() + node.aluStart, 0);
    node.aluCount = 1;
  }
  return nodes;
}

void EncodeNodes(PixelClass cls, const std::vector<Node>& nodes, Encoded& e) {
  e.levels = static_cast<uint32_t>(nodes.size());
  e.extension = e.head.extension;
  // Programs of up to four levels fill the last node slots: two levels use slots 2 and 3. A longer
  // program gets its first four nodes encoded and is then refused by CheckLimits.
  const uint32_t first = e.levels <= 4 ? 4 - e.levels : 0;
  for (uint32_t i = 0; i < nodes.size() && first + i < 4; ++i) {
    const Node& node = nodes[i];
    const uint32_t n = first + i;
    // The fields hold the count less one. A node without texture instructions is treated as if it
    // had one, which keeps the subtraction from wrapping.
    const uint32_t aluLast = node.aluCount - 1, textureLast = std::max(node.textureCount, 1u) - 1;
    // The texture start and last index are split: the low five bits sit at 12 and 17, the next
    // four at 24 and 28. A texture start of 40 puts 8 at bit 12 and 1 at bit 24.
    e.nodes[n] = (node.aluStart & 63) | (aluLast & 63) << 6 | (node.textureStart & 31) << 12 |
                 (textureLast & 31) << 17 | uint32_t{node.writesOutput} << 22 | uint32_t{node.writesDepth} << 23 |
                 (node.textureStart >> 5 & 15) << 24 | (textureLast >> 5 & 15) << 28;
    if (node.writesDepth) e.outputControl |= 1;
    if (cls == PixelClass::Extended) {
      // The extension word carries the ALU bits that do not fit the node word's six-bit fields.
      // Slot n takes six bits from 6 * (n + 1), so slot 3 uses bits 24-29. Bits 0-5 stay free for
      // the program's own base and count. An ALU start of 70 is 6 in the node word and 1 here.
      const uint32_t at = 6 * (n + 1);
      if (at + 6 <= 32)
        e.extension = InsertBits(e.extension, at, 6, (node.aluStart >> 6 & 7) | (aluLast >> 6 & 7) << 3);
    }
  }
  e.configuration = ((e.levels - 1) & 7) | uint32_t{!e.texture.empty()} << 3;
}

/// The unified unit tells its instructions apart by the type in their first word.
pixel::unified::Type UnifiedTypeOf(PixelInstructionKind kind) {
  using pixel::unified::Type;
  switch (kind) {
    case PixelInstructionKind::Texture: return Type::Texture;
    case PixelInstructionKind::AluPredicate: return Type::AluPredicate;
    case PixelInstructionKind::Flow: return Type::Flow;
    case PixelInstructionKind::Alu: break;
  }
  return Type::Alu;
}

/// 0 and the program, or the code of the check that it fails.
std::pair<uint32_t, Encoded> Encode(PixelClass cls, const PixelProgramSection& section) {
  Encoded e;
  e.head = section.head;
  e.outputControl = section.head.outputControl;
  // A program without inputs still sends one input word. The copy stops at sixteen even though
  // CheckLimits refuses more, because the copying happens before that check.
  const uint32_t inputs = std::max(section.head.inputs, 1u);
  e.inputs.assign(section.head.inputWords.begin(), section.head.inputWords.begin() + std::min(inputs, 16u));
  uint32_t flow = 0;
  if (cls == PixelClass::Unified) {
    for (size_t i = 0; i < section.head.instructionCount; ++i) {
      PixelInstruction record = section.instruction(i);
      pixel::unified::head::Type::set(record.words[0], UnifiedTypeOf(record.kind));
      e.unified.insert(e.unified.end(), record.words.begin(), record.words.end());
    }
    // The unified class stores the number of inputs less one, so 1 becomes 0 and 16 becomes 15.
    // The other classes store the number itself.
    e.inputCount = ((inputs - 1) & 15) | (section.head.inputControl & 0xF0);
    return {CheckLimits(cls, e, 0), std::move(e)};
  }
  // Flow instructions are counted apart because GroupNodes passes over them, and CheckLimits needs
  // the number.
  for (size_t i = 0; i < section.head.instructionCount; ++i)
    flow += section.instruction(i).kind == PixelInstructionKind::Flow;
  const std::vector<Node> nodes = GroupNodes(section, e, cls == PixelClass::Extended ? 5 : 4);
  EncodeNodes(cls, nodes, e);
  e.size = section.head.temporaries & 63;
  e.inputCount = (inputs & 15) | (section.head.inputControl & 0xF0);
  return {CheckLimits(cls, e, flow), std::move(e)};
}

/// Where the loader and the patch find their values in the images.
struct PixelProgramRegs final : PixelProgramState {
  // The class decides what the positions below mean. They are word indices into `control`.
  PixelClass cls = PixelClass::Base;
  std::vector<uint32_t> control;  ///< The control stream.
  uint32_t countsAt = 0;          ///< Of the node-count value, or of the first code-configuration value.
  uint32_t extensionAt = 0;       ///< Of the extension value, or of the third code-configuration value.
  // Of the first configuration value, which the unified class reads back at bind time.
  uint32_t configurationAt = 0;
};

/// A growing stream of one-register and run writes.
struct Stream {
  std::vector<uint32_t> words;
  // Returns the index of the first value after the header, so that a caller can find and replace
  // it later.
  uint32_t write(uint32_t first, std::span<const uint32_t> values) {
    words.push_back(pm4::RegisterHeader(first, static_cast<uint32_t>(values.size())));
    const auto at = static_cast<uint32_t>(words.size());
    words.insert(words.end(), values.begin(), values.end());
    return at;
  }
  uint32_t write(uint32_t first, std::initializer_list<uint32_t> values) {
    return write(first, std::span(values.begin(), values.size()));
  }
};

// Lays out a head and then ready packets. Positions in the head count words from the end of the
// head, while its sizes are in bytes. GetPixelProgramSize and CreatePixelProgram both call this,
// so the size announced is the size that is copied.
std::vector<uint32_t> BuildCodeImage(PixelClass cls, const Encoded& e) {
  Stream s;
  if (cls == PixelClass::Unified) {
    s.write(kCodeConfiguration, {e.head.unifiedWords[3]});
    // The start is 0 for now; LoadPixelProgram finds this value through image[1] and puts the
    // slot's start there.
    const uint32_t index = s.write(kInstructionIndex, {0});
    if (!e.unified.empty()) {
      s.words.push_back(pm4::RegisterHeader(kInstructionData, static_cast<uint32_t>(e.unified.size()), true));
      s.words.insert(s.words.end(), e.unified.begin(), e.unified.end());
    }
    std::vector<uint32_t> image(kUnifiedHeadWords);
    image[0] = static_cast<uint32_t>(s.words.size() * 4);
    image[1] = index;
    image.insert(image.end(), s.words.begin(), s.words.end());
    return image;
  }
  std::vector<uint32_t> head(kHeadWords);
  const uint32_t a = e.aluCount(), t = e.textureCount();
  const uint32_t arrays = cls == PixelClass::Extended ? 5 : 4;
  if (a > 0) {
    head[12] = s.write(kPageSelect, {0});
    // The first four positions go to head words 5 to 8 and the fifth to word 11, where
    // LoadPixelProgram looks for them.
    for (uint32_t w = 0; w < arrays; ++w) head[w < 4 ? 5 + w : 11] = s.write(kAluArrays[w], e.alu[w]);
  }
  // Taken between the two parts, this is the size of the ALU packets alone. The total follows in
  // head[0], and the difference is the texture part.
  head[1] = static_cast<uint32_t>(s.words.size() * 4);
  if (t > 0) {
    head[9] = head[13] = s.write(kPageSelect, {0});
    head[10] = s.write(kTextureArray, e.texture);
  }
  head[0] = static_cast<uint32_t>(s.words.size() * 4);
  head[2] = head[0] - head[1];
  head[3] = a;
  head[4] = t;
  head.insert(head.end(), s.words.begin(), s.words.end());
  return head;
}

void BuildControl(PixelClass cls, const Device& device, const Encoded& e, PixelProgramRegs& p) {
  Stream s;
  if (cls == PixelClass::Unified) {
    const uint32_t flag = device.family >= 11 ? 7 : 0;
    const auto& w = e.head.unifiedWords;
    s.write(kOutputControl, {e.outputControl});
    p.configurationAt = s.write(kConfiguration, {(w[0] & 1) | (flag & 7) << 4 | 2, w[1]});
    s.write(kUnifiedControl, {w[2]});
    // The third value is a placeholder for PatchPixelProgram, which is why extensionAt is two
    // words past countsAt.
    p.countsAt = s.write(kCodeConfiguration, {w[3], w[4], 0});
    p.extensionAt = p.countsAt + 2;
    s.write(kInputCount, {e.inputCount});
    s.write(kUnifiedInputs, e.inputs);
  } else {
    const uint32_t a = e.aluCount(), t = e.textureCount();
    // Counts are stored less one, and 0 when there are none. The fields for the bases stay 0 until
    // PatchPixelProgram fills them. With 10 ALU instructions, 9 goes to bit 6; with 40 texture
    // instructions, 39 goes to bit 18 and its upper part, 1, to bit 28.
    const uint32_t counts = (a ? ((a - 1) & 127) << 6 : 0) | (t ? ((t - 1) & 63) << 18 | ((t - 1) >> 5 & 15) << 28 : 0);
    p.countsAt = s.write(kNodeCounts, {counts});
    if (cls == PixelClass::Extended)
      p.extensionAt = s.write(kExtension, {InsertBits(e.extension, 3, 3, a ? (a - 1) >> 6 & 7 : 0)});
    s.write(kOutputControl, {e.outputControl});
    p.configurationAt = s.write(kConfiguration, {e.configuration, e.size});
    s.write(kNodes, e.nodes);
    s.write(kInputCount, {e.inputCount});
    s.write(kInputs, e.inputs);
  }
  p.control = std::move(s.words);
}

// Ignores the limit check: a program over a limit still gets a size, and the refusal comes from
// CreatePixelProgram. A section that cannot be read and an empty unified program both give 0.
template <PixelClass Class>
uint32_t GetPixelProgramSize(hw::ProgramSection bytes) {
  const auto section = PixelProgramSection::Read(bytes);
  if (!section) return 0;
  auto [error, encoded] = Encode(Class, *section);
  if (Class == PixelClass::Unified && section->head.instructionCount == 0) return 0;
  return static_cast<uint32_t>(BuildCodeImage(Class, encoded).size() * 4);
}

/// A program that passes a limit of the unit is refused, so that the device reports it as unsupported.
std::unique_ptr<PixelProgramState> CreatePixelProgram(LayerContext& context, hw::ProgramSection bytes,
                                                      std::span<std::byte> code) {
  const PixelClass cls = ClassOf(context.device);
  const auto section = PixelProgramSection::Read(bytes);
  if (!section) return nullptr;
  auto [error, encoded] = Encode(cls, *section);
  if (error != 0) return nullptr;
  // An empty unified program has no code to load: only its control registers are sent.
  const bool empty = cls == PixelClass::Unified && section->head.instructionCount == 0;
  const std::vector<uint32_t> image = BuildCodeImage(cls, encoded);
  // The caller's memory must hold the whole image, or nothing is written and no program is made.
  // An empty unified program is let through without any memory.
  if (!empty && code.size() < image.size() * 4) return nullptr;
  if (!empty) std::memcpy(code.data(), image.data(), image.size() * 4);
  auto p = std::make_unique<PixelProgramRegs>();
  p->cls = cls;
  BuildControl(cls, context.device, encoded, *p);
  p->size = cls == PixelClass::Unified ? ProgramExtent{section->head.instructionCount, 0}
                                       : ProgramExtent{encoded.aluCount(), encoded.textureCount()};
  return p;
}

// Copies the words out, so the bytes need no alignment and LoadPixelProgram can change the result.
// Up to three trailing bytes are dropped.
std::vector<uint32_t> ImageWords(std::span<const std::byte> code) {
  std::vector<uint32_t> words(code.size() / 4);
  std::memcpy(words.data(), code.data(), words.size() * 4);
  return words;
}

/// Writes `count` values of each array from `base` on, in runs that end at the pages' ends.
void WritePaged(PacketWriter& out, std::span<const std::span<const uint32_t>> arrays,
                std::span<const uint32_t> registers, uint32_t base, uint32_t page, uint32_t pageBit) {
  // The arrays must all have the length of the first, which LoadPixelProgram checks before the
  // call.
  const uint32_t count = static_cast<uint32_t>(arrays[0].size());
  for (uint32_t done = 0; done < count;) {
    const uint32_t at = base + done;
    const uint32_t offset = at % page;
    // With pages of 64, ten values from base 60 go out as four at offset 60 of page 0 and six at
    // offset 0 of page 1. The page has to be selected before each run, since the register offsets
    // repeat on every page.
    const uint32_t run = std::min(count - done, page - offset);
    out.write(kPageSelect, ((at / page) & 15) | pageBit);
    for (size_t j = 0; j < arrays.size(); ++j) out.write(registers[j] + 4 * offset, arrays[j].subspan(done, run));
    done += run;
  }
}

void LoadPixelProgram(LayerContext& context, std::span<const std::byte> code, ProgramExtent, ProgramExtent slot) {
  const PixelClass cls = ClassOf(context.device);
  std::vector<uint32_t> image = ImageWords(code);
  PacketWriter out(context);
  if (cls == PixelClass::Unified) {
    // An image too short for its head, or with a position outside its packets, is ignored, because
    // the next line writes at that position.
    if (image.size() < kUnifiedHeadWords || image[1] >= image.size() - kUnifiedHeadWords) return;
    image[kUnifiedHeadWords + image[1]] = slot.first & 0x1FF;
    out.reserve(image.size());
    out.buffer().put(std::span(image).subspan(kUnifiedHeadWords));
    return;
  }
  if (image.size() < kHeadWords) return;
  // The packets in the image assume a start of 0 and a single page. Only their values are used
  // here, found through the head, and WritePaged cuts them into new packets for the slot.
  const uint32_t a = image[3], t = image[4];
  const std::span<const uint32_t> stream = std::span(image).subspan(kHeadWords);
  const auto array = [&](uint32_t position, uint32_t count) -> std::span<const uint32_t> {
    // A range outside the stream comes back empty, and the size tests below then stop the loading.
    return position + count <= stream.size() ? stream.subspan(position, count) : std::span<const uint32_t>{};
  };
  const uint32_t pageBit = cls == PixelClass::Extended ? 16 : 0;
  out.reserve(stream.size() + 64);
  if (a > 0) {
    std::vector<std::span<const uint32_t>> arrays;
    const uint32_t positions[5] = {image[5], image[6], image[7], image[8], image[11]};
    for (uint32_t w = 0; w < (cls == PixelClass::Extended ? 5u : 4u); ++w) arrays.push_back(array(positions[w], a));
    if (std::any_of(arrays.begin(), arrays.end(), [&](auto values) { return values.size() != a; })) return;
    WritePaged(out, arrays, kAluArrays, slot.first, kAluPage, pageBit);
  }
  if (t > 0) {
    const std::span<const uint32_t> texture[] = {array(image[10], t)};
    if (texture[0].size() != t) return;
    WritePaged(out, texture, std::span(&kTextureArray, 1), slot.second, kTexturePage, pageBit);
  }
}

/// Places the program's nodes at its bases in the instruction memory and sends its control registers.
void PatchPixelProgram(LayerContext& context, const PixelProgramState& state, const hw::ProgramPlace& place, uint32_t) {
  const auto& p = static_cast<const PixelProgramRegs&>(state);
  // Patches a copy, so the program keeps its unplaced stream and can be bound at another slot
  // later.
  std::vector<uint32_t> control = p.control;
  const uint32_t b = place.slot.first, s = place.slot.second;
  if (p.cls == PixelClass::Unified) {
    // LoadPixelConstantsUnified sends this word again before its data, so it relies on an earlier
    // bind having stored it.
    context.state.pixelCodeConfig = control[p.countsAt];
    control[p.extensionAt] = (control[p.extensionAt] & ~0x1FFu) | ((b + s) & 0x1FF);
    context.state.pixelControl = control[p.configurationAt];
  } else {
    uint32_t& counts = control[p.countsAt];
    // The mask keeps the counts from BuildControl and clears the base fields. The texture base is
    // split like the node starts: 40 puts 8 at bit 13 and 1 at bit 24. The low six bits of the ALU
    // base go to bit 0.
    counts = ((((s & 0x1E0) << 6) | (s & 31)) << 13 | (counts & 0xF0FC1FC0)) + (b & 63);
    // The base's upper three bits: with 70, the counts word holds 6 and this field 1.
    if (p.cls == PixelClass::Extended) control[p.extensionAt] = InsertBits(control[p.extensionAt], 0, 3, b >> 6 & 7);
  }
  PacketWriter out(context);
  out.reserve(control.size());
  out.buffer().put(control);
}

void LoadPixelConstants(LayerContext& context, uint32_t first, std::span<const float> values) {
  const uint32_t pageBit = ClassOf(context.device) == PixelClass::Extended ? 16 : 0;
  // Four floats make one constant; an incomplete last one is left out.
  const auto count = static_cast<uint32_t>(values.size() / 4);
  for (uint32_t done = 0; done < count;) {
    const uint32_t at = first + done, offset = at % kConstantPage;
    // A run ends with its page, as the constant registers show one page at a time.
    const uint32_t run = std::min(count - done, kConstantPage - offset);
    std::vector<uint32_t> converted(4 * run);
    for (uint32_t i = 0; i < converted.size(); ++i) converted[i] = pixel::ToPixelFloat(values[4 * done + i]);
    PacketWriter out(context);
    out.reserve(converted.size() + 4);
    out.write(kPageSelect, ((at / kConstantPage) & 15) | pageBit);
    out.write(kConstants + 16 * offset, converted);
    done += run;
  }
}

/// The unified unit takes its constants as they are, through the instruction port.
void LoadPixelConstantsUnified(LayerContext& context, uint32_t first, std::span<const float> values) {
  const auto count = static_cast<uint32_t>(values.size() / 4);
  // Longer uploads are split: 300 constants go out as 256 and then 44.
  constexpr uint32_t kRun = 256;
  for (uint32_t done = 0; done < count;) {
    const uint32_t run = std::min(count - done, kRun);
    std::vector<uint32_t> raw(4 * run);
    std::memcpy(raw.data(), values.data() + 4 * done, raw.size() * 4);
    PacketWriter out(context);
    out.reserve(raw.size() + 6);
    out.write(kCodeConfiguration, context.state.pixelCodeConfig);
    // The index shares the instruction index register. The port bit sends the data to the
    // constants, so without it the values would land among the instructions.
    out.write(kInstructionIndex, ((first + done) & 0x1FF) | reg::kPixelConstantPort);
    out.buffer().put(pm4::RegisterHeader(kInstructionData, 4 * run, true));
    out.buffer().put(raw);
    done += run;
  }
}

/// The unified unit's integer constants, by which loops count, and its boolean constants after them.
void WritePixelRegisters(LayerContext& context, uint32_t first, std::span<const uint32_t> values) {
  if (values.empty()) return;
  PacketWriter out(context);
  out.reserve(values.size() + 1);
  out.write(kConstants + 4 * first, values);
}

void SetPixelIntegerConstants(LayerContext& context, uint32_t first, std::span<const uint32_t> values) {
  if (first >= pixel::unified::kIntegerConstants) return;
  // Cuts the values at the end of the integer constants; the boolean word comes after them and
  // would be overwritten. Starting two below the limit, at most two values are sent.
  WritePixelRegisters(context, first,
                      values.first(std::min<size_t>(values.size(), pixel::unified::kIntegerConstants - first)));
}

void SetPixelBooleanConstants(LayerContext& context, uint32_t bits) {
  WritePixelRegisters(context, pixel::unified::kBooleanConstantWord, std::span(&bits, 1));
}

}  // namespace

void InstallPixelEntries(const Device& device, hw::PixelShaderEntries& entries) {
  const PixelClass cls = ClassOf(device);
  // Only the size query has its class fixed as a template argument, because it receives no context
  // to look the device up in. The other entries find the class when called.
  switch (cls) {
    case PixelClass::Base: entries.getCodeSize = hw::Bind<GetPixelProgramSize<PixelClass::Base>>; break;
    case PixelClass::Extended: entries.getCodeSize = hw::Bind<GetPixelProgramSize<PixelClass::Extended>>; break;
    case PixelClass::Unified: entries.getCodeSize = hw::Bind<GetPixelProgramSize<PixelClass::Unified>>; break;
  }
  entries.create = hw::Bind<CreatePixelProgram>;
  entries.uploadCode = hw::Bind<LoadPixelProgram>;
  entries.bind = hw::Bind<PatchPixelProgram>;
  // Loop and boolean constants exist for the unified class only; for the others those two entries
  // are left as they were.
  if (cls == PixelClass::Unified) {
    entries.constants.setAlu = hw::Bind<LoadPixelConstantsUnified>;
    entries.constants.setLoop = hw::Bind<SetPixelIntegerConstants>;
    entries.constants.setBool = hw::Bind<SetPixelBooleanConstants>;
  } else {
    entries.constants.setAlu = hw::Bind<LoadPixelConstants>;
  }
}

}  // namespace vek::vorn
