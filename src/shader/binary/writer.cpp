/*
 * Packs one shader's code and tables into an ELF container in memory. The writer class appends
 * bytes to one growing buffer and notes where each section starts, while the free functions decide
 * what a section holds. A section's size is settled when the next one begins or the file is
 * finished. The headers at the front have their place reserved at construction and are filled in
 * last, once offsets and counts are known.
 */
#include <string_view>

#include "base/bits.h"
#include "shader/binary/elf_layout.h"
#include "shader/binary/shader_binary.h"

namespace vek::shader {
namespace {

using elf::SectionType;

class ContainerWriter {
 public:
  ContainerWriter() : file_(sizeof(elf::FileHeader) + sizeof(elf::ProgramHeader)) {}

  // Copies the object's bytes as they lie in memory, so `T` must be plain data without pointers.
  template <class T>
  void value(const T& item) {
    bytes(std::as_bytes(std::span(&item, 1)));
  }
  template <class T>
  void values(const std::vector<T>& items) {
    bytes(std::as_bytes(std::span(items)));
  }
  // The length is not stored, so the closing zero byte is what separates a string from the next
  // field.
  void text(std::string_view characters) {
    bytes(std::as_bytes(std::span(characters)));
    value('\0');
  }

  /// Whatever is written from now on belongs to the new section.
  void beginSection(std::string_view name, SectionType type) {
    endSection();
    const bool executable = type == SectionType::Code || type == SectionType::Il || type == SectionType::PatchedIl ||
                            type == SectionType::PassThroughCode;
    // A name is stored as its offset in `names_`, which starts with one zero byte. So `.text`, as
    // the first section, gets 1 and the next section gets 7, after five characters and their zero.
    sections_.push_back({.name = static_cast<uint32_t>(names_.size()),
                         .type = type,
                         .flags = executable ? kAllocatedAndExecutable : 0,
                         .offset = size(),
                         .alignment = executable ? 16u : 0u});
    names_.append(name).push_back('\0');
  }

  // The number of records is not written and follows only from the section's size, which is 0 for
  // an empty vector.
  template <class T>
  void table(std::string_view name, SectionType type, const std::vector<T>& records) {
    beginSection(name, type);
    values(records);
  }

  ShaderBinary finish(BinaryStage stage, BinaryMachine machine) && {
    // Beginning the section adds its own name to `names_` before that string is written out, so
    // the table is complete.
    beginSection(".shstrtab", SectionType::Names);
    bytes(std::as_bytes(std::span(names_)));
    endSection();
    // Must be built before the section headers are appended, since `size()` is now the offset at
    // which they will start. The name table came last, hence its index.
    const elf::FileHeader header{.machine = ToUnderlying(machine),
                                 .sectionHeaderOffset = size(),
                                 .stage = ToUnderlying(stage),
                                 .sectionCount = static_cast<uint16_t>(sections_.size()),
                                 .nameSection = static_cast<uint16_t>(sections_.size() - 1)};
    values(sections_);
    StoreUnaligned(file_.data(), header);
    StoreUnaligned(file_.data() + sizeof header, elf::ProgramHeader{.fileSize = size(), .memorySize = size()});
    return std::move(file_);
  }

 private:
  static constexpr uint32_t kAllocatedAndExecutable = 6;

  uint32_t size() const { return static_cast<uint32_t>(file_.size()); }
  void bytes(std::span<const std::byte> data) { file_.insert(file_.end(), data.begin(), data.end()); }
  void endSection() {
    if (!sections_.empty()) sections_.back().size = size() - sections_.back().offset;
  }

  ShaderBinary file_;
  std::vector<elf::SectionHeader> sections_;
  std::string names_{'\0'};
};

void WriteInfo(ContainerWriter& out, const HwProgramInfo& info) {
  out.beginSection("info", SectionType::Info);
  out.value(info);
}

void WriteSymbols(ContainerWriter& out, const std::vector<SymbolRecord>& symbols) {
  // The two strings make the records vary in length, so they can only be walked in order, guided
  // by this count.
  out.beginSection("symbols", SectionType::Symbols);
  out.value(static_cast<uint32_t>(symbols.size()));
  for (const SymbolRecord& symbol : symbols) {
    out.value(symbol.kind);
    out.value(symbol.type);
    out.value(symbol.vertex);
    out.value(symbol.fragment);
    out.value(symbol.arraySize);
    out.text(symbol.name);
    out.text(symbol.arrayName);
    out.value(uint32_t{0});
  }
}

void WriteIl(ContainerWriter& out, std::string_view name, SectionType type, const std::vector<uint32_t>& tokens) {
  out.beginSection(name, type);
  // The length is in bytes: three tokens give 12.
  out.value(static_cast<uint32_t>(tokens.size() * sizeof(uint32_t)));
  out.values(tokens);
}

void WriteSoftwareVertex(ContainerWriter& out, const SoftwareVertexDescription& description) {
  // Only the first set's group count and first head length are written, so every set needs that
  // many groups, and every head that length, for the data to be divided up again. The count is one
  // byte, which allows 255 groups.
  const auto& first = description.sets[0];
  out.beginSection(".softvapil", SectionType::SoftwareVertex);
  out.value(static_cast<uint8_t>(first.size()));
  out.value(static_cast<uint32_t>(first.empty() ? 0 : first[0].head.size()));
  for (const auto& set : description.sets) {
    for (const auto& group : set) {
      out.value(static_cast<uint32_t>(group.body.size()));
      out.values(group.head);
      out.values(group.body);
    }
  }
}

void WriteProgramTables(ContainerWriter& out, const ShaderContents& contents) {
  const bool vertex = contents.stage == BinaryStage::Vertex;
  out.table("inputs", SectionType::Inputs, contents.inputs);
  out.table("outputs", SectionType::Outputs, contents.outputs);
  out.table("constants", SectionType::Constants, contents.constants);
  out.table("loopconstants", SectionType::LoopConstants, contents.loopConstants);
  WriteInfo(out, contents.info);
  WriteSymbols(out, contents.symbols);
  out.table("scalarconstants", SectionType::ScalarConstants, contents.scalarConstants);
  if (vertex) WriteSoftwareVertex(out, contents.softwareVertex);
  WriteIl(out, ".il", SectionType::Il, contents.il);
  if (!vertex) return;
  out.table("s2hmaptable", SectionType::SoftwareInputMap, contents.softwareInputMap);
  WriteIl(out, ".patchedil", SectionType::PatchedIl, contents.patchedIl);
  out.table(".passthrutext", SectionType::PassThroughCode, contents.passThroughCode);
}

}  // namespace

ShaderBinary WriteShaderBinary(const ShaderContents& contents) {
  ContainerWriter out;
  out.table(".text", SectionType::Code, contents.code);
  if (contents.stage == BinaryStage::Fetch) {
    out.table("inputs", SectionType::FetchInputs, contents.fetchInputs);
    WriteInfo(out, contents.info);
  } else {
    WriteProgramTables(out, contents);
  }
  return std::move(out).finish(contents.stage, contents.machine);
}

}  // namespace vek::shader
