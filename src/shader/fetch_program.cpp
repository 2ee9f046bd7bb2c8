/*
 * Turns a vertex layout into a shader binary that loads its elements: a block of register values
 * on Vorn, a subroutine on Yolt. BuildFetchProgram records the elements, sets aside those that
 * only software reads, checks the rest and hands them to the target's image builder. That check
 * must come first, since the type table is indexed without one further down. On Yolt, ListFetches
 * makes the requests and may merge them, and BuildYoltImage lays them out behind the flow words. A
 * layout that can't be expressed leaves no image and ends as a failed record.
 */
#include "shader/fetch_program.h"

#include <algorithm>

#include "base/bits.h"
#include "hw/chip/data_format.h"
#include "hw/chip/isa/alu_word.h"
#include "hw/chip/isa/fetch_word.h"
#include "hw/chip/isa/flow_word.h"
#include "shader/compiler_manager.h"

namespace vek::shader {
namespace {

using Element = FetchElementDescription;
using Image = std::vector<uint32_t>;
using yolt::DataFormat;

// The bound on the elements of a layout, on stream and slot numbers, and on the registers given to
// a corner: a corner whose register number reaches it isn't loaded.
constexpr uint32_t kSlotCount = 32;
/// Register 0 holds the corner indexes in x, y and z; w keeps the instance.
constexpr uint32_t kMostCorners = 3;

struct TypeInfo {
  uint32_t bytes;
  bool isSigned;
  bool isFloat;
  /// For one to four components.
  std::array<DataFormat, 4> yoltFormats;
  /// -1 for none. Vorn reads whole dwords, so several counts share a code.
  std::array<int, 4> vornCodes;
};

/// By `FetchDataType`.
constexpr auto kTypes = [] {
  using enum DataFormat;
  constexpr std::array kBytes = {X8, X8Y8, X8Y8Z8, X8Y8Z8W8};
  constexpr std::array kShorts = {X16, X16Y16, X16Y16Z16, X16Y16Z16W16};
  constexpr std::array kInts = {X32, X32Y32, X32Y32Z32, X32Y32Z32W32};
  return std::to_array<TypeInfo>({
      {1, true, false, kBytes, {4, 4, 4, 4}},
      {1, false, false, kBytes, {4, 4, 4, 4}},
      {2, true, false, kShorts, {6, 6, 7, 7}},
      {2, false, false, kShorts, {6, 6, 7, 7}},
      {4, true, false, kInts, {-1, -1, -1, -1}},
      {4, false, false, kInts, {-1, -1, -1, -1}},
      {4, false, true, {X32Float, X32Y32Float, X32Y32Z32Float, X32Y32Z32W32Float}, {0, 1, 2, 3}},
      {2, false, true, {X16Float, X16Y16Float, X16Y16Z16Float, X16Y16Z16W16Float}, {11, 11, 12, 12}},
  });
}();

// Indexes without a check, so the element must have passed `IsFetchable`.
const TypeInfo& TypeOf(const Element& element) { return kTypes[ToUnderlying(element.type)]; }
uint32_t SizeOf(const Element& element) { return TypeOf(element).bytes * element.components; }

bool IsFetchable(const Element& element) {
  return ToUnderlying(element.type) < kTypes.size() && element.components >= 1 && element.components <= 4 &&
         element.stream < kSlotCount && element.slot < kSlotCount;
}

/// Missing components read as (0, 0, 0, 1).
yolt::Selects SelectsOf(const Element& element) {
  yolt::Selects selects = {yolt::Select::Zero, yolt::Select::Zero, yolt::Select::Zero, yolt::Select::One};
  std::copy_n(yolt::kSelectXyzw.begin(), element.components, selects.begin());
  return selects;
}

// Vorn: the values of the stream control registers.

std::optional<Image> BuildVornImage(std::span<const Element> elements) {
  constexpr uint32_t kHeadWords = 9, kStrideBits = 7, kMostStreams = 16;
  const auto count = static_cast<uint32_t>(elements.size());
  // A stream takes half a word in the control, component and size arrays, so two share one. Array
  // positions count from behind the head: with three streams, `pairs` is 2, the components start
  // at 2, the modes at 4 and the sizes at 5.
  const uint32_t pairs = DivideRoundingUp(count, 2u);
  const uint32_t control = 0, components = pairs, modes = 2 * pairs, sizes = modes + 1;
  Image image = {count, pairs, control, pairs, components, 1, modes, pairs, sizes};
  // Three streams need 9 + 5 + 2 = 16 words, filled up to 18 for whole rows of nine. The words
  // start as zero, which the OR in `setHalf` depends on.
  image.resize(AlignUp(kHeadWords + sizes + pairs, kHeadWords));

  for (const Element& element : elements) {
    const TypeInfo& type = TypeOf(element);
    const int code = type.vornCodes[element.components - 1];
    // The arrays have halves for `count` streams, the one modes word has room for 16 at two bits
    // each, and the stride has seven bits, so 128 is already too large.
    if (code < 0 || element.stream >= std::min(count, kMostStreams) || element.stride >> kStrideBits)
      return std::nullopt;
    // Even streams use the low half and odd ones the high half: stream 3 lands in word 1, shifted
    // by 16.
    const auto setHalf = [&](uint32_t array, uint32_t value) {
      image[kHeadWords + array + element.stream / 2] |= value << 16 * (element.stream % 2);
    };
    const bool isLast = element.stream == count - 1, isNormalized = element.normalized && !type.isFloat;
    setHalf(control, code | element.slot << 8 | isLast << 13 | type.isSigned << 14 | isNormalized << 15);
    uint32_t swizzle = 0xF << 12;
    for (unsigned c = 0; c < 4; ++c) swizzle |= ToUnderlying(SelectsOf(element)[c]) << 3 * c;
    setHalf(components, swizzle);
    // The size is in whole dwords: three shorts are 6 bytes and count as 2.
    setHalf(sizes, DivideRoundingUp(SizeOf(element), 4u) | element.stride << 8);
    constexpr uint32_t kSignedWithoutZero = 2;
    if (type.isSigned && isNormalized) image[kHeadWords + modes] |= kSignedWithoutZero << 2 * element.stream;
  }
  return image;
}

// Yolt: a subroutine of the vertex program, which finds the vertex's index in register 0.

yolt::VertexFetch FetchOf(const Element& element, std::span<const Element> all) {
  // Offsets count from the lowest one in the same stream: elements at 12 and 20 get byte offsets 0
  // and 8.
  uint32_t streamStart = element.offset;
  for (const Element& other : all) {
    if (other.stream == element.stream) streamStart = std::min(streamStart, other.offset);
  }
  const TypeInfo& type = TypeOf(element);
  const bool isNormalized = element.normalized && !type.isFloat;
  yolt::VertexFetch fetch = {.op = yolt::FetchOp::Semantic,
                             .buffer = static_cast<uint8_t>(yolt::buffer::kFirstStream + element.stream),
                             .destSelects = SelectsOf(element),
                             .byteOffset = static_cast<uint16_t>(element.offset - streamStart),
                             .lastByte = static_cast<uint8_t>(SizeOf(element) - 1),
                             .dataFormat = ToUnderlying(type.yoltFormats[element.components - 1]),
                             .number = isNormalized ? yolt::FetchNumber::Normalized : yolt::FetchNumber::Scaled,
                             .isSigned = type.isSigned,
                             .signedWithoutZero = type.isSigned && isNormalized,
                             .padding = 0};
  fetch.setSemantic(static_cast<uint8_t>(element.slot));
  return fetch;
}

/// Elements that lie end to end are read with one request, through the stream of the first.
void MergeFetches(std::span<const Element> elements, std::span<yolt::VertexFetch> fetches) {
  constexpr uint32_t kLongestRun = 32;
  uint32_t run = 0;
  // Going backwards, `run` holds the bytes from this element to the end of its run, so the first
  // element ends up with the length of the whole request. With 12 bytes at offset 0 and 8 at
  // offset 12, the second gets a `lastByte` of 7 and the first 19.
  for (size_t i = elements.size(); i-- > 0;) {
    const Element& element = elements[i];
    // A run can't cross into the next clause, so it breaks where element i + 1 would open one.
    // Strides and offsets are compared, streams are not.
    const bool joins = i + 1 < elements.size() && (i + 1) % yolt::kMaxClauseFetches != 0 &&
                       run + SizeOf(element) <= kLongestRun && element.stride == elements[i + 1].stride &&
                       element.offset + SizeOf(element) == elements[i + 1].offset;
    run = SizeOf(element) + (joins ? run : 0);
    if (joins) fetches[i + 1].startsRun = false;
    fetches[i].lastByte = static_cast<uint8_t>(run - 1);
  }
  // Forwards this time, since each element copies from its predecessor, which must already hold
  // the run's buffer and its own final offset.
  for (size_t i = 1; i < fetches.size(); ++i) {
    if (fetches[i].startsRun) continue;
    fetches[i].buffer = fetches[i - 1].buffer;
    fetches[i].byteOffset = static_cast<uint16_t>(fetches[i - 1].byteOffset + SizeOf(elements[i - 1]));
  }
}

/// Behind the tessellator, x of register 0 holds the index of the first corner of the vertex's patch: the tessellator
/// itself steps through the draw by the patch's step. The clause puts the index of corner c in channel c, where the
/// fetches of that corner read it.
std::vector<uint32_t> CornerIndexClause(uint32_t corners, yolt::AluLayout layout) {
  using namespace yolt;
  std::vector<uint32_t> words, literals;
  for (uint8_t corner = 1; corner < corners; ++corner) {
    // Corner 1 adds the built-in constant one; corner 2 takes its number from a literal, whose
    // channel is the list's length before the push.
    AluSource step = {.select = select::kIntegerOne};
    if (corner > 1) {
      step = {.select = select::kLiteral, .channel = static_cast<uint8_t>(literals.size())};
      literals.push_back(corner);
    }
    // x is only read and each corner writes a channel of its own, so the instructions form one
    // group, closed by `last` on the final corner.
    const AluInstruction add = {.op = AluOp::AddInt,
                                .destRegister = 0,
                                .destChannel = corner,
                                .sources = {AluSource{.select = 0, .channel = 0}, step},
                                .write = true,
                                .last = corner + 1u == corners};
    const auto packed = PackAlu(add, layout);
    words.insert(words.end(), packed.begin(), packed.end());
  }
  // A lone literal is padded to a pair. With a single corner nothing was added, and the empty
  // result means that there is no ALU clause.
  literals.resize(AlignUp(literals.size(), size_t{2}));
  words.insert(words.end(), literals.begin(), literals.end());
  return words;
}

std::vector<yolt::VertexFetch> ListFetches(const CompileOptionsRecord& options, std::span<const Element> elements) {
  const FetchStreamTable& table = options.fetchStreams;
  std::vector<yolt::VertexFetch> fetches;
  for (const Element& element : elements) {
    yolt::VertexFetch fetch = FetchOf(element, elements);
    if (!table.tessellated) {
      fetches.push_back(fetch);
      continue;
    }
    const auto& registers = table.streams[element.stream].registers;
    for (uint8_t corner = 0; corner < table.cornerCount; ++corner) {
      if (registers[corner] >= kSlotCount) continue;
      fetch.sourceChannel = corner;
      fetch.setSemantic(static_cast<uint8_t>(registers[corner]));
      fetches.push_back(fetch);
    }
  }
  // Merging pairs request i with element i, which holds only without tessellation: there, an
  // element may have a request for each corner.
  if (options.settings.mergeFetches && !table.tessellated) MergeFetches(elements, fetches);
  return fetches;
}

/// Rows of seven words: a head, the ends of the code's sections, a stride for each stream, and then the code: flow
/// words, the ALU clause that finds a patch's corners, and the fetches.
Image BuildYoltImage(TargetClass target, const CompileOptionsRecord& options, std::span<const Element> elements) {
  constexpr uint32_t kRowWords = 7, kFirstStreamRow = 2, kUnitWords = 2, kSectionUnits = 8;
  const std::vector<yolt::VertexFetch> fetches = ListFetches(options, elements);
  const auto count = static_cast<uint32_t>(fetches.size());
  const yolt::AluLayout layout = target == TargetClass::Yolt81 ? yolt::AluLayout::Narrow : yolt::AluLayout::Wide;
  const std::vector<uint32_t> alu =
      options.fetchStreams.tessellated ? CornerIndexClause(options.fetchStreams.cornerCount, layout) : Image{};
  const auto aluUnits = static_cast<uint32_t>(alu.size() / kUnitWords);
  // One flow word for the ALU clause if there is one, one for each fetch clause, and one for the
  // return. Each fills a unit of two words, and sections are rounded up to 8 units, so after 2
  // flow words the next section starts at unit 8.
  const uint32_t flowWords = (aluUnits != 0) + DivideRoundingUp(count, yolt::kMaxClauseFetches) + 1;
  const uint32_t flowEnd = AlignUp(flowWords, kSectionUnits);
  const uint32_t aluEnd = flowEnd + AlignUp(aluUnits, kSectionUnits);
  const uint32_t codeEnd = aluEnd + AlignUp(count * yolt::kFetchUnits, kSectionUnits);
  uint32_t streams = 0;
  for (const Element& element : elements) streams = std::max(streams, element.stream + 1);

  // With two streams the code starts in row 4, at word 28, and the stride of stream 1 stands in
  // word 21. A stream number that no element uses keeps a stride of zero.
  const uint32_t codeRow = kFirstStreamRow + streams;
  Image image = {streams, 1,       1,      kFirstStreamRow, streams, codeRow, codeEnd * yolt::kUnitBytes,
                 0,       flowEnd, aluEnd, codeEnd};
  image.resize(codeRow * kRowWords);
  for (const Element& element : elements) image[(kFirstStreamRow + element.stream) * kRowWords] = element.stride;

  const auto append = [&](const auto& words) { image.insert(image.end(), words.begin(), words.end()); };
  // The corner indexes must be in register 0 before the fetches read them. Addresses are in units
  // from the start of the code.
  if (aluUnits != 0)
    append(yolt::Pack(yolt::AluClauseWord{.address = flowEnd, .lastUnit = static_cast<uint8_t>(aluUnits - 1)}));
  for (uint32_t first = 0; first < count; first += yolt::kMaxClauseFetches) {
    append(yolt::Pack(
        yolt::ControlWord{.op = yolt::FlowOp::VertexClause,
                          .address = aluEnd + first * yolt::kFetchUnits,
                          .lastFetch = static_cast<uint8_t>(std::min(count - first, yolt::kMaxClauseFetches) - 1)}));
  }
  append(yolt::Pack(yolt::ControlWord{.op = yolt::FlowOp::Return}));
  // The resize only grows the image: it fills with zeros up to the end given in the head, so that
  // the next section starts where its address says.
  image.resize(codeRow * kRowWords + flowEnd * kUnitWords);
  append(alu);
  image.resize(codeRow * kRowWords + aluEnd * kUnitWords);
  for (const yolt::VertexFetch& fetch : fetches) append(yolt::Pack(fetch));
  image.resize(AlignUp(codeRow * kRowWords + codeEnd * kUnitWords, kRowWords));
  return image;
}

}  // namespace

CompileStatusRecord BuildFetchProgram(TargetClass target, const CompileOptionsRecord& options,
                                      std::span<const Element> elements) {
  ShaderContents contents;
  std::vector<Element> fetched;
  for (const Element& element : elements) {
    contents.fetchInputs.push_back({element.slot, element.stride, element.normalized, element.components,
                                    ToUnderlying(element.type), element.softwareOnly});
    if (!element.softwareOnly) fetched.push_back(element);
  }

  std::optional<Image> image;
  // The limit on elements counts the software-only ones too, while only the fetched ones need a
  // format that the table knows.
  const bool fits = elements.size() <= kSlotCount && std::all_of(fetched.begin(), fetched.end(), IsFetchable) &&
                    options.fetchStreams.cornerCount <= kMostCorners;
  if (fits) image = IsYolt(target) ? BuildYoltImage(target, options, fetched) : BuildVornImage(fetched);
  CompileStatusRecord record;
  if (!image) {
    record.fail("unsupported vertex layout");
    return record;
  }

  const auto bytes = std::as_bytes(std::span(*image));
  contents.stage = BinaryStage::Fetch;
  contents.machine = IsYolt(target) ? MachineOf(target) : BinaryMachine::Vorn52;
  contents.code.assign(bytes.begin(), bytes.end());
  contents.info.inputCount = static_cast<uint32_t>(elements.size());
  record.binary = WriteShaderBinary(contents);
  return record;
}

}  // namespace vek::shader
