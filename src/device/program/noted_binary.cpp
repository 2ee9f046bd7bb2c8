/*
 * Turns a shader binary of the noted flavour into the records a program is built from, and a
 * fragment program also into the state list and code sent to the chip. Both routes go through
 * `ElfShaderReader`, which walks the program headers, checks bounds and returns a view of the load
 * segment and the note descriptors. That view points into the caller's binary, which has to
 * outlive it; the lists and records made from it are copies. The machine number then decides
 * whether register writes are built here word by word or the binary's own state and segment are
 * copied out.
 */
#include "device/program/noted_binary.h"

#include <array>

#include "base/bits.h"
#include "shader/binary/elf_layout.h"

namespace vek::device {

using shader::ShaderContents;

namespace {

using Bytes = std::span<const std::byte>;

constexpr uint32_t kLoadSegment = 1;
constexpr uint32_t kNoteSegment = 4;
constexpr uint16_t kListedMachine = 0x7A;  ///< Its programs are turned into lists here; the next two bring their own.
constexpr uint16_t kLastMachine = 0x7C;

// Type 5 has no name here but lies within the accepted range, so its descriptor is stored and not
// read.
enum NoteType : uint32_t {
  kState = 1,
  kSamplers,
  kColorOutputs,
  kDepthOutput,
  kConstants = 6,
  kLoopConstants,
  kLastNote
};

struct NoteHeader {
  uint32_t nameSize;
  uint32_t descriptorSize;
  uint32_t type;
};

/// Every note has a name of eight bytes.
constexpr size_t kDescriptorOffset = sizeof(NoteHeader) + 8;

// The offset is tested first, so the subtraction cannot wrap however large the numbers from the
// binary are. With 100 bytes, offset 90 and size 20, 20 exceeds the 10 left and nothing is
// returned.
std::optional<Bytes> Part(Bytes whole, uint64_t offset, uint64_t size) {
  if (offset > whole.size() || size > whole.size() - offset) return std::nullopt;
  return whole.subspan(offset, size);
}

// Descriptors may start at any byte, hence the unaligned loads. Trailing bytes short of a word are
// dropped: 10 bytes give 2 words, and a missing note gives none.
std::vector<uint32_t> WordsOf(Bytes bytes) {
  std::vector<uint32_t> words(bytes.size() / sizeof(uint32_t));
  for (size_t i = 0; i < words.size(); ++i) words[i] = LoadUnaligned<uint32_t>(&bytes[i * sizeof(uint32_t)]);
  return words;
}

struct ElfShaderView {
  uint16_t machine = 0;
  Bytes segment;
  /// By type. A later note replaces an earlier one.
  std::array<Bytes, kLastNote + 1> descriptors;
  Bytes fromState;  ///< From the state note's descriptor to the end of the binary.

  std::vector<uint32_t> words(NoteType type) const { return WordsOf(descriptors[type]); }
};

// `notes` must be a part of `binary`, since the state note's place is found by subtracting their
// pointers. On false the view may be half filled, and the caller discards it.
bool IndexShaderNotes(Bytes binary, Bytes notes, ElfShaderView& view) {
  while (!notes.empty()) {
    if (notes.size() < sizeof(NoteHeader)) return false;
    const auto header = LoadUnaligned<NoteHeader>(notes.data());
    // Summed in 64 bits, so two huge 32-bit sizes cannot wrap round to a small note that would
    // pass the check.
    const auto note = Part(notes, 0, uint64_t{sizeof header} + header.nameSize + header.descriptorSize);
    if (!note) return false;
    if (header.type >= kState && header.type <= kLastNote) {
      // The offset ignores `nameSize`, so a shorter name fails: with a name of 4 and a descriptor
      // of 16 the note has 32 bytes, but 20 + 16 is 36.
      const auto descriptor = Part(*note, kDescriptorOffset, header.descriptorSize);
      if (!descriptor) return false;
      view.descriptors[header.type] = *descriptor;
      if (header.type == kState) view.fromState = binary.subspan(descriptor->data() - binary.data());
    }
    // Notes are taken as packed, with no padding skipped between them. The step is at least the 12
    // bytes of a header, so the loop ends.
    notes = notes.subspan(note->size());
  }
  return true;
}

std::optional<ElfShaderView> ElfShaderReader(Bytes binary) {
  if (binary.size() < sizeof(shader::elf::FileHeader)) return std::nullopt;
  const auto file = LoadUnaligned<shader::elf::FileHeader>(binary.data());
  const auto headers =
      Part(binary, file.programHeaderOffset, uint64_t{file.programHeaderCount} * sizeof(shader::elf::ProgramHeader));
  if (!headers || file.programHeaderOffset == 0 || file.machine < kListedMachine || file.machine > kLastMachine)
    return std::nullopt;

  ElfShaderView view{.machine = file.machine};
  for (size_t at = 0; at < headers->size(); at += sizeof(shader::elf::ProgramHeader)) {
    const auto header = LoadUnaligned<shader::elf::ProgramHeader>(&(*headers)[at]);
    // Skipped before the bounds check, so a bad offset in a segment of another type does not
    // reject the binary.
    if (header.type != kLoadSegment && header.type != kNoteSegment) continue;
    const auto segment = Part(binary, header.offset, header.fileSize);
    if (!segment || (header.type == kNoteSegment && !IndexShaderNotes(binary, *segment, view))) return std::nullopt;
    if (header.type == kLoadSegment) view.segment = *segment;
  }
  // The state note and a load segment are required; the other notes may be missing and then read
  // as empty lists. Of several load segments the last one counts.
  if (view.descriptors[kState].empty() || view.segment.empty()) return std::nullopt;
  return view;
}

std::vector<shader::ConstantRecord> ConstantsOf(const std::vector<uint32_t>& slots) {
  std::vector<shader::ConstantRecord> constants;
  for (const uint32_t slot : slots) constants.push_back({shader::ParameterKind::State, slot, slot});
  return constants;
}

/// The words of the state note, for the machine whose lists are built here.
enum StateWord : size_t {
  kOutputControl = 1,
  kConfig,
  kPixelSize,
  kControl,
  kCodeAddress,
  kCodeRange,
  kRouteCount,
  kFirstRoute
};

std::optional<ShaderContents> LoadNotedProgram(Bytes binary) {
  const auto view = ElfShaderReader(binary);
  if (!view) return std::nullopt;

  ShaderContents contents{.machine = static_cast<shader::BinaryMachine>(view->machine)};
  for (const uint32_t unit : view->words(kSamplers))
    contents.inputs.push_back({shader::InputKind::Sampler, unit, unit});
  for (const uint32_t output : view->words(kColorOutputs))
    contents.outputs.push_back({shader::OutputKind::Color, output, output});
  // The note's presence is not enough: its first word must be nonzero for the program to count as
  // writing depth.
  if (const auto depth = view->words(kDepthOutput); !depth.empty() && depth[0] != 0)
    contents.outputs.push_back({shader::OutputKind::Depth});
  contents.constants = ConstantsOf(view->words(kConstants));
  contents.loopConstants = ConstantsOf(view->words(kLoopConstants));

  if (view->machine == kListedMachine) {
    constexpr size_t kStateBytesBeforeCode = 100;
    const std::vector<uint32_t> state = view->words(kState);
    // The copy starts at the state descriptor, not at the segment, and is 100 bytes longer than
    // the segment: 240 bytes of segment give 340 of code. A binary that ends sooner is rejected.
    const auto code = Part(view->fromState, 0, view->segment.size() + kStateBytesBeforeCode);
    if (!code || state.size() <= kConfig) return std::nullopt;
    contents.info.writesMemory = state[kConfig] & 1;
    contents.code.assign(code->begin(), code->end());
  }
  return contents;
}

/// A list opens with sixteen words of its own, the first of which is the byte length of the writes that follow.
class RegisterList {
 public:
  RegisterList(uint32_t kind, uint32_t subkind) : words_{0, kind, subkind} { words_.resize(kHeadWords); }

  // `values` must not be empty, or the count less one would wrap. Two values from register 0x1180
  // give the packet head 0x00011180, and as the first packet of a list they set its length word to
  // 12.
  void write(uint32_t firstRegister, std::span<const uint32_t> values) {
    words_.push_back(static_cast<uint32_t>(values.size() - 1) << 16 | firstRegister);
    words_.insert(words_.end(), values.begin(), values.end());
    words_[0] = static_cast<uint32_t>((words_.size() - kHeadWords) * sizeof(uint32_t));
  }
  void write(uint32_t firstRegister, std::initializer_list<uint32_t> values) {
    write(firstRegister, std::span(values));
  }

  const std::vector<uint32_t>& words() const { return words_; }

 private:
  static constexpr size_t kHeadWords = 16;
  std::vector<uint32_t> words_;
};

std::optional<NotedFragmentLists> BuildLists(const ElfShaderView& view) {
  constexpr uint32_t kOutputControlRegister = 0x12F6, kConfigRegister = 0x1180, kControlRegister = 0x1189,
                     kCodeAddressRegister = 0x118C, kRouteCountRegister = 0x10C1, kFirstRouteRegister = 0x10C8,
                     kCodeIndexRegister = 0x1094, kCodeDataRegister = 0x1095, kSameRegister = 0x8000;
  constexpr size_t kInstructionWords = 6;
  constexpr size_t kMaxValuesInPacket = 0x4000;

  const std::vector<uint32_t> state = view.words(kState);
  std::vector<uint32_t> code = WordsOf(view.segment);
  code.resize(AlignDown(code.size(), kInstructionWords));
  // More than seven state words are needed, which covers each fixed word read below. The code has
  // to be nonempty and fit one packet.
  if (state.size() <= kRouteCount || code.empty() || code.size() > kMaxValuesInPacket) return std::nullopt;
  // The low four bits hold the number of routes less one, so there are 1 to 16. A value of 3 means
  // 4 routes, and the state must then have 12 words.
  const size_t routes = (state[kRouteCount] & 0xF) + 1;
  if (state.size() < kFirstRoute + routes) return std::nullopt;

  RegisterList stateList(8, 0xA);
  stateList.write(kOutputControlRegister, {state[kOutputControl]});
  stateList.write(kConfigRegister, {state[kConfig], state[kPixelSize]});
  stateList.write(kControlRegister, {state[kControl]});
  stateList.write(kCodeAddressRegister, {state[kCodeAddress], state[kCodeRange], 0});
  stateList.write(kRouteCountRegister, {state[kRouteCount]});
  stateList.write(kFirstRouteRegister, std::span(state).subspan(kFirstRoute, routes));

  RegisterList codeList(3, 0);
  codeList.write(kCodeAddressRegister, {state[kCodeAddress]});
  // The index is set to 0 ahead of the code, whose words then go one after another to the same
  // data register.
  codeList.write(kCodeIndexRegister, {0});
  codeList.write(kSameRegister | kCodeDataRegister, code);
  const Bytes codeBytes = std::as_bytes(std::span(codeList.words()));
  return NotedFragmentLists{
      stateList.words(), {codeBytes.begin(), codeBytes.end()}, static_cast<uint32_t>(code.size() / kInstructionWords)};
}

}  // namespace

// The size test guards the read of the flavour byte; a binary too short to have one counts as the
// other flavour.
bool IsNotedBinary(Bytes binary) {
  constexpr size_t kFlavourByte = offsetof(shader::elf::FileHeader, flavour);
  return binary.size() > kFlavourByte && binary[kFlavourByte] == std::byte{shader::elf::kNotedFlavour};
}

std::optional<ShaderContents> ParseProgramBinary(Bytes binary) {
  return IsNotedBinary(binary) ? LoadNotedProgram(binary) : shader::ReadShaderBinary(binary);
}

std::optional<NotedFragmentLists> BuildNotedFragmentLists(Bytes binary) {
  constexpr size_t kReadyStateWords = 46;
  const auto view = ElfShaderReader(binary);
  if (!view) return std::nullopt;
  if (view->machine == kListedMachine) return BuildLists(*view);

  std::vector<uint32_t> state = view->words(kState);
  // A shorter state is refused, since padding it would send zeros as if they were state; a longer
  // one is cut to this length. `instructionCount` keeps its 0 on this path.
  if (state.size() < kReadyStateWords) return std::nullopt;
  state.resize(kReadyStateWords);
  return NotedFragmentLists{std::move(state), {view->segment.begin(), view->segment.end()}};
}

}  // namespace vek::device
