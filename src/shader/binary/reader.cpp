/*
 * Parses a binary into ShaderContents, or gives nothing if it is malformed. ReadShaderBinary
 * checks the file header, walks the section headers and hands each section to ReadSection in a
 * Cursor over that section's bytes alone, so a table cannot run into its neighbour. Failures are
 * not reported where they occur: a Cursor that has failed stays failed and delivers empty values,
 * and ReadShaderBinary asks for ok() after each section.
 */
#include <algorithm>
#include <cstring>

#include "base/bits.h"
#include "shader/binary/elf_layout.h"
#include "shader/binary/shader_binary.h"

namespace vek::shader {
namespace {

using elf::SectionType;

/// Reads from a run of bytes. Once it has been asked for more than there is, it delivers only empty values.
class Cursor {
 public:
  // An offset beyond the data fails the cursor at once, so the first read already delivers an
  // empty value.
  explicit Cursor(std::span<const std::byte> data, size_t offset = 0) : rest_(data) { bytes(offset); }

  bool ok() const { return ok_; }
  // Can only clear the flag, so a later condition that holds does not undo a failure.
  void require(bool condition) { ok_ &= condition; }

  std::span<const std::byte> bytes(size_t count) {
    require(count <= rest_.size());
    if (!ok_) return {};
    const auto taken = rest_.first(count);
    rest_ = rest_.subspan(count);
    return taken;
  }

  template <class T>
  T value() {
    const auto data = bytes(sizeof(T));
    return ok_ ? LoadUnaligned<T>(data.data()) : T{};
  }

  /// The whole records in the next `size` bytes.
  template <class T>
  std::vector<T> values(size_t size) {
    // A remainder too short for a record is dropped without a failure: 30 bytes of 12-byte output
    // records give 2 records, and the cursor still moves on by 30.
    const auto data = bytes(size);
    std::vector<T> items(data.size() / sizeof(T));
    if (!items.empty()) std::memcpy(items.data(), data.data(), items.size() * sizeof(T));
    return items;
  }

  template <class T>
  void table(std::vector<T>& records) {
    records = values<T>(rest_.size());
  }
  // The kinds are copied straight from the file and may hold any number, so each is compared with
  // the last enumerator. They are unsigned, so the upper bound is enough.
  template <class T, class Kind>
  void table(std::vector<T>& records, Kind lastKind) {
    table(records);
    require(std::all_of(records.begin(), records.end(), [&](const T& record) { return record.kind <= lastKind; }));
  }

  std::string text() {
    // Without a terminating zero this takes all that is left, and the step over the terminator
    // then fails the cursor.
    const auto data = bytes(static_cast<size_t>(std::find(rest_.begin(), rest_.end(), std::byte{0}) - rest_.begin()));
    bytes(1);
    return {reinterpret_cast<const char*>(data.data()), data.size()};
  }

 private:
  std::span<const std::byte> rest_;
  bool ok_ = true;
};

bool IsOurs(const elf::FileHeader& header) {
  constexpr elf::FileHeader kExpected;
  const auto stage = static_cast<BinaryStage>(header.stage);
  return header.identification == kExpected.identification && header.flavour == kExpected.flavour &&
         header.type == kExpected.type && header.machine >= ToUnderlying(BinaryMachine::Vorn52) &&
         header.machine <= ToUnderlying(BinaryMachine::Yolt81) &&
         (stage == BinaryStage::Fragment || stage == BinaryStage::Vertex || stage == BinaryStage::Fetch);
}

std::vector<SymbolRecord> ReadSymbols(Cursor& in) {
  std::vector<SymbolRecord> symbols;
  // Asking for ok() ends the loop when the data run out, however large the stored count is. Reads
  // inside the braces run from left to right, which must match the order of the fields in the
  // file.
  for (auto count = in.value<uint32_t>(); count > 0 && in.ok(); --count) {
    symbols.push_back({in.value<SymbolKind>(), in.value<SymbolType>(), in.value<SymbolPlace>(), in.value<SymbolPlace>(),
                       in.value<uint32_t>(), in.text(), in.text()});
    // Each record ends in a word that is read only to step over it.
    in.value<uint32_t>();
    in.require(symbols.back().type <= SymbolType::SamplerBuffer);
  }
  return symbols;
}

SoftwareVertexDescription ReadSoftwareVertex(Cursor& in) {
  const auto groups = in.value<uint8_t>();
  const auto headSize = in.value<uint32_t>();
  in.require(groups <= SoftwareVertexDescription::kMaxGroups);
  SoftwareVertexDescription description;
  for (auto& set : description.sets) {
    // Too many groups have already failed the cursor, so in that case no group is added.
    while (set.size() < groups && in.ok()) {
      const auto bodySize = in.value<uint32_t>();
      set.push_back({in.values<std::byte>(headSize), in.values<std::byte>(bodySize)});
    }
  }
  return description;
}

void ReadSection(SectionType type, Cursor& in, ShaderContents& contents) {
  switch (type) {
    case SectionType::Code: in.table(contents.code); break;
    case SectionType::Constants: in.table(contents.constants, ParameterKind::State); break;
    case SectionType::LoopConstants: in.table(contents.loopConstants, ParameterKind::State); break;
    case SectionType::ScalarConstants: in.table(contents.scalarConstants, ParameterKind::State); break;
    case SectionType::Inputs: in.table(contents.inputs, InputKind::Buffer); break;
    case SectionType::SoftwareInputMap: in.table(contents.softwareInputMap, InputKind::Buffer); break;
    case SectionType::Outputs: in.table(contents.outputs, OutputKind::Depth); break;
    case SectionType::FetchInputs: in.table(contents.fetchInputs); break;
    case SectionType::PassThroughCode: in.table(contents.passThroughCode); break;
    case SectionType::Info: contents.info = in.value<HwProgramInfo>(); break;
    case SectionType::Symbols: contents.symbols = ReadSymbols(in); break;
    // The section begins with its size in bytes, not in tokens: 12 is followed by three tokens.
    case SectionType::Il: contents.il = in.values<uint32_t>(in.value<uint32_t>()); break;
    case SectionType::PatchedIl: contents.patchedIl = in.values<uint32_t>(in.value<uint32_t>()); break;
    case SectionType::SoftwareVertex: contents.softwareVertex = ReadSoftwareVertex(in); break;
    case SectionType::Names: break;
  }
}

}  // namespace

std::optional<ShaderContents> ReadShaderBinary(std::span<const std::byte> binary) {
  Cursor start(binary);
  const auto header = start.value<elf::FileHeader>();
  if (!start.ok() || !IsOurs(header)) return std::nullopt;

  ShaderContents contents;
  contents.stage = static_cast<BinaryStage>(header.stage);
  contents.machine = static_cast<BinaryMachine>(header.machine);
  Cursor headers(binary, header.sectionHeaderOffset);
  for (unsigned i = 0; i < header.sectionCount; ++i) {
    const auto section = headers.value<elf::SectionHeader>();
    Cursor file(binary, section.offset);
    Cursor data(file.bytes(section.size));
    ReadSection(section.type, data, contents);
    // A section header that could not be read is all zeros, and type 0 matches no case in
    // ReadSection, so nothing has been stored from it when this returns.
    if (!headers.ok() || !file.ok() || !data.ok()) return std::nullopt;
  }
  return contents;
}

}  // namespace vek::shader
