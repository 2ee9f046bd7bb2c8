/*
 * Turns shader binaries into hardware records and code for the fragment, vertex and fetch stages,
 * and into the processor's form of vertex programs. A load checks the binary first, then builds a
 * record and hands its code to `adopt`; the new record replaces the old one only after that has
 * worked. A vertex program also keeps one software twin for each path that has asked, built from a
 * saved copy of the binary at load or on first request. `twinsLock_` guards the twins, that copy
 * and the generation count, but is not held while a twin is built.
 */
#include "device/program/stage_programs.h"

#include <algorithm>
#include <numeric>

#include "device/program/noted_binary.h"
#include "device/state/draw.h"
#include "device/state/render_state.h"

namespace vek::device {

using shader::BinaryStage;
using shader::InputKind;
using shader::InputRecord;
using shader::OutputKind;
using shader::OutputRecord;
using shader::ShaderContents;

namespace {

constexpr uint32_t kRegisterCount = 32;

bool IsTextureInput(const InputRecord& input) {
  return input.kind == InputKind::Sampler || input.kind == InputKind::Buffer;
}

/// Nothing unless the binary is whole, is for this stage, and names only registers and units that exist.
std::optional<ShaderContents> ReadFor(BinaryStage stage, std::span<const std::byte> binary) {
  auto contents = ParseProgramBinary(binary);
  // A noted binary passes here whatever stage its contents name, so the loaders decide for
  // themselves whether they take it.
  if (!contents || (!IsNotedBinary(binary) && contents->stage != stage)) return std::nullopt;
  // Sampler and buffer slots count texture units, the others registers, so each kind has its own
  // limit.
  const auto exists = [](const InputRecord& input) {
    return input.slot < (IsTextureInput(input) ? kHwTextureUnits : kRegisterCount);
  };
  if (!std::all_of(contents->inputs.begin(), contents->inputs.end(), exists)) return std::nullopt;
  return contents;
}

// `ReadFor` checks only inputs, so an output's slot may be too large here. It is skipped, since
// shifting a 32-bit value by 32 or more is undefined. Slots 0 and 2 give the mask 5.
template <class Record, class Kind>
uint32_t SlotMaskOf(const std::vector<Record>& records, Kind kind) {
  uint32_t mask = 0;
  for (const Record& record : records)
    if (record.kind == kind && record.slot < kRegisterCount) mask |= 1u << record.slot;
  return mask;
}

// Null outside the Vorn family or when the lists cannot be built, and `code` is then left as it
// was. The instruction count becomes the record's size, which `bind` passes to `place`.
std::unique_ptr<hw::PixelProgramState> NotedPixelProgram(const HwContext& context, std::span<const std::byte> binary,
                                                         std::vector<std::byte>& code) {
  auto lists = IsVornFamily(context.chipFamily()) ? BuildNotedFragmentLists(binary) : std::nullopt;
  if (!lists) return nullptr;
  auto record = std::make_unique<hw::RegisterListProgramState>();
  record->size.first = lists->instructionCount;
  record->stateList = std::move(lists->stateList);
  code = std::move(lists->code);
  return record;
}

/// Colours are written whole, and index 1 of a colour is its back face, two words further on.
std::array<uint32_t, hw::output_description::kWords> DescribeOutputs(const std::vector<OutputRecord>& outputs) {
  namespace word = hw::output_description;
  // An output goes to word `first + step * index`: texture coordinate 3 to `kTextureSets + 3`, and
  // colour 1 to `kBackColor0`, because the step is the distance between the two faces. Words that
  // no output reaches stay 0.
  struct Table {
    OutputKind kind;
    uint32_t first, step, count, components;
  };
  constexpr Table kTables[] = {{OutputKind::Color, word::kColor0, word::kBackColor0 - word::kColor0, 2, 4},
                               {OutputKind::SecondaryColor, word::kColor1, word::kBackColor1 - word::kColor1, 2, 4},
                               {OutputKind::TexCoord, word::kTextureSets, 1, 16, 4},
                               {OutputKind::PointSize, word::kPointSize, 1, 1, 1}};
  std::array<uint32_t, word::kWords> words{};
  for (const OutputRecord& output : outputs) {
    for (const Table& table : kTables)
      if (output.kind == table.kind && output.index < table.count)
        words[table.first + table.step * output.index] = table.components;
  }
  return words;
}

/// The software program numbers its inputs anew; its map says which of the hardware program's each one is.
std::optional<VertexInputTables> SoftwareInputsOf(const ShaderContents& contents) {
  VertexInputTables tables;
  for (const InputRecord& mapped : contents.softwareInputMap) {
    if (IsTextureInput(mapped)) continue;
    // The map's `slot` is a position in `inputs`, not a register. If entry {slot 2, index 0} meets
    // `inputs[2].slot` of 5, source bit 5 and slot bit 0 are set, and `sourceOfSlot[0]` is 5.
    if (mapped.slot >= contents.inputs.size()) return std::nullopt;
    // The fetch program fills the hardware input by its slot.
    const uint32_t source = contents.inputs[mapped.slot].slot;
    // Both numbers are shift counts below, and `index` also selects an array element, so 32 or
    // more refuses the whole program.
    if (source >= kRegisterCount || mapped.index >= kRegisterCount) return std::nullopt;
    tables.sourceMask |= 1u << source;
    tables.slotMask |= 1u << mapped.index;
    tables.sourceOfSlot[mapped.index] = source;
  }
  return tables;
}

}  // namespace

ResourceResult HwFragmentProgram::load(HwContext& context, std::span<const std::byte> binary) {
  const auto contents = ReadFor(BinaryStage::Fragment, binary);
  if (!contents) return ResourceResult::Unsupported;

  const hw::PixelShaderEntries& layer = context.layer().pixel;
  std::vector<std::byte> code;
  std::unique_ptr<hw::PixelProgramState> record;
  if (IsNotedBinary(binary)) {
    record = NotedPixelProgram(context, binary, code);
  } else {
    // The code buffer must have its size before `create` is given it. A size of 0 leaves the
    // record null, which ends the load as unsupported.
    code.resize(layer.getCodeSize(contents->code));
    if (!code.empty()) record = layer.create(context.layerContext(), contents->code, code);
  }
  if (!record) return ResourceResult::Unsupported;
  if (const ResourceResult result = adopt(context, std::move(code), *contents); result != ResourceResult::Ok)
    return result;

  // Nothing of the old program's record or masks has changed up to here, so a failure above leaves
  // them matching each other.
  record_ = std::move(record);
  colorOutputs_ = SlotMaskOf(contents->outputs, OutputKind::Color);
  colorInputs_ = SlotMaskOf(contents->inputs, InputKind::Color);
  texCoordInputs_ = SlotMaskOf(contents->inputs, InputKind::TexCoord);
  writesDepth_ = std::any_of(contents->outputs.begin(), contents->outputs.end(),
                             [](const OutputRecord& output) { return output.kind == OutputKind::Depth; });
  return ResourceResult::Ok;
}

void HwFragmentProgram::bind(HwContext& context) {
  const hw::PixelShaderEntries& layer = context.layer().pixel;
  // Needs a load that has succeeded, since `record_` is null before. The place has to be known
  // first, as the layer binds the program by it.
  const hw::ProgramPlace where = place(context, layer.uploadCode, record_->size);
  layer.bind(context.layerContext(), *record_, where, context.state().values().coordReplaceMask);
}

ResourceResult HwVertexStageProgram::loadCode(HwContext& context, hw::ProgramSection section,
                                              std::span<const uint32_t> semantics, const ShaderContents& contents) {
  const hw::VertexShaderEntries& layer = context.layer().vertex;
  std::vector<std::byte> code(layer.getCodeSize(section));
  // The layer is not asked to create anything for an empty section or for more than 32 semantics;
  // both end as unsupported.
  auto record = code.empty() || semantics.size() > kRegisterCount ? nullptr : layer.create(section, code);
  if (!record) return ResourceResult::Unsupported;
  if (const ResourceResult result = adopt(context, std::move(code), contents); result != ResourceResult::Ok)
    return result;

  // The semantics go into the new record before it becomes the current one, so `bind` cannot meet
  // a record without them.
  layer.setInputSemantics(*record, semantics);
  record_ = std::move(record);
  return ResourceResult::Ok;
}

void HwVertexStageProgram::bind(HwContext& context) {
  // A twin loaded without a pass-through program has no record, so binding it does nothing.
  if (!record_) return;
  const hw::VertexShaderEntries& layer = context.layer().vertex;
  const hw::VertexShaderCaps& caps = context.caps().vertex;
  const hw::ProgramPlace where = place(context, layer.uploadCode, record_->size);
  // Where the chip needs a range, it is the full one, from constant 0 on, whatever the program
  // uses.
  if (caps.needsConstantRange) layer.setConstantRange(context.layerContext(), 0, caps.maxConstants);
  layer.bind(context.layerContext(), *record_, where);
}

ResourceResult HwVertexProgram::load(HwContext& context, std::span<const std::byte> binary) {
  const auto contents = ReadFor(BinaryStage::Vertex, binary);
  // Noted vertex binaries are taken on the Vorn family alone, as with fragment programs.
  if (!contents || (IsNotedBinary(binary) && !IsVornFamily(context.chipFamily()))) return ResourceResult::Unsupported;
  std::vector<uint32_t> semantics;
  // The order of the inputs decides their registers: inputs with slots 4 and 7 make register 1
  // receive fetch 4 and register 2 fetch 7. Textures and buffers are left out, as they take no
  // vertex register.
  for (const InputRecord& input : contents->inputs)
    if (!IsTextureInput(input)) semantics.push_back(input.slot);
  if (const ResourceResult result = loadCode(context, contents->code, semantics, *contents);
      result != ResourceResult::Ok)
    return result;

  outputs_ = DescribeOutputs(contents->outputs);
  // The old twins go once the lock is given back: a twin of another context's path takes that path's own lock to go,
  // which its thread may hold while it asks for a twin here.
  std::vector<Twin> oldTwins;
  {
    const std::lock_guard lock(twinsLock_);
    oldTwins.swap(twins_);
    // Tells a thread that is building a twin unlocked that its copy of the binary is out of date.
    ++binaryGeneration_;
    binaryForTwins_.clear();
    if (context.softVapPipeline()) binaryForTwins_.assign(binary.begin(), binary.end());
  }
  oldTwins.clear();
  // The result is not looked at: the hardware program has loaded even if no twin can be made, and
  // `LacksVertexStageFor` asks again when that matters.
  if (context.softVapPipeline() && !context.pathFlags.any(VertexPath::LateSoftwareTwins)) getSoftwareProgram(context);
  return ResourceResult::Ok;
}

bool LacksVertexStageFor(HwContext& context, HwProgram& program, bool unitRefused) {
  if (program.stage() != HwStage::Vertex) return false;
  const bool processorOnly =
      unitRefused || (!context.caps().vertex.hardwareVertices && TakesProcessorVertices(context));
  // This may build the twin, so it is asked last, and only where the processor has to do the work.
  // The cast holds because `HwVertexProgram` alone is made with the stage `Vertex`.
  return processorOnly && !static_cast<HwVertexProgram&>(program).getSoftwareProgram(context);
}

// The pointer belongs to the twin in `twins_`, so it must not be used after another `load`, which
// drops the twins.
SoftwareVertexProgram* HwVertexProgram::getSoftwareProgram(HwContext& context) {
  const SoftwareVertexPath* path = context.softVapPipeline();
  if (!path) return nullptr;
  // Goes round again when a load came in during the build. If the copy was of generation 3 and the
  // count is now 4, the built twin is dropped and the new binary copied.
  while (true) {
    std::vector<std::byte> binary;
    uint64_t generation = 0;
    {
      const std::lock_guard lock(twinsLock_);
      if (HwSoftwareVertexProgram* found = twinOn(path->serial())) return found->compiled();
      if (binaryForTwins_.empty()) return nullptr;
      // A copy, because a load on another thread may clear the original while the build runs
      // without the lock.
      binary = binaryForTwins_;
      generation = binaryGeneration_;
    }
    // Built unlocked, since building takes the path's own lock, which the path's draws hold while they come here.
    // Kept also where the path cannot run the program, so that it is not tried again.
    Ref<HwSoftwareVertexProgram> built = MakeRef<HwSoftwareVertexProgram>();
    // If this fails, `compiled()` stays null, and that null is the answer from then on. `built` is
    // declared outside the locked block below, so a rejected twin is destroyed only after the lock
    // is released.
    built->upload(context, binary);
    {
      const std::lock_guard lock(twinsLock_);
      // Only the context's own thread builds for its path; a new binary meanwhile asks for a new twin.
      if (generation == binaryGeneration_ && !twinOn(path->serial())) {
        twins_.push_back(Twin{path->serial(), built});
        return built->compiled();
      }
    }
  }
}

// Unlike `getSoftwareProgram` this never builds, so it is null until that has been called for the
// context's path.
HwSoftwareVertexProgram* HwVertexProgram::twin(const HwContext& context) const {
  const SoftwareVertexPath* path = context.softVapPipeline();
  if (!path) return nullptr;
  const std::lock_guard lock(twinsLock_);
  return twinOn(path->serial());
}

HwSoftwareVertexProgram* HwVertexProgram::twinOn(uint64_t path) const {
  for (const Twin& twin : twins_)
    if (twin.path == path) return twin.program.get();
  return nullptr;
}

ResourceResult HwSoftwareVertexProgram::load(HwContext& context, std::span<const std::byte> binary) {
  const auto contents = ReadFor(BinaryStage::Vertex, binary);
  const auto inputs = contents ? SoftwareInputsOf(*contents) : std::nullopt;
  // Without a path, or with an input map that does not fit, nothing is built and the load is
  // refused.
  auto compiled =
      inputs && context.softVapPipeline() ? context.softVapPipeline()->buildProgram(*contents, *inputs) : nullptr;
  if (!compiled) return ResourceResult::Unsupported;

  if (context.pathFlags.any(VertexPath::PassThroughProgram)) {
    // Output i is fetched as semantic i: three outputs give 0, 1, 2 for registers 1 to 3. More
    // than 32 outputs are refused by `loadCode`.
    std::vector<uint32_t> semantics(compiled->outputCount());
    std::iota(semantics.begin(), semantics.end(), 0);
    if (const ResourceResult result = loadCode(context, contents->passThroughCode, semantics, {});
        result != ResourceResult::Ok)
      return result;
  }
  // Set last, so that a twin whose pass-through program failed counts as one that cannot run.
  compiled_ = std::move(compiled);
  return ResourceResult::Ok;
}

ResourceResult HwFetchProgram::load(HwContext& context, std::span<const std::byte> binary) {
  // Noted binaries have no fetch form here and are refused before parsing.
  const auto contents = IsNotedBinary(binary) ? std::nullopt : ReadFor(BinaryStage::Fetch, binary);
  if (!contents) return ResourceResult::Unsupported;
  const hw::DrawEntries& layer = context.layer().draw;
  std::vector<std::byte> code(layer.getFetchCodeSize(contents->code));
  auto record = layer.createFetchProgram(contents->code, code);
  if (!record || record->streamCount > hw::kMaxVertexStreams) return ResourceResult::Unsupported;
  if (const ResourceResult result = adopt(context, std::move(code), *contents); result != ResourceResult::Ok)
    return result;

  record_ = std::move(record);
  elements_ = allElements_ = contents->fetchInputs;
  // `stride` looks only at what remains here, while `allElements_` keeps the full list for the
  // processor.
  std::erase_if(elements_, [](const shader::FetchInputRecord& element) { return element.softwareOnly != 0; });
  SoftwareVertexPath* software = hardwareOnly_ ? nullptr : context.softVapPipeline();
  // The processor also reads what only it needs, the edge flags.
  softwareFetch_ = software ? software->createFetchObject(allElements_) : nullptr;
  return ResourceResult::Ok;
}

void HwFetchProgram::bind(HwContext& context) {
  // The layer gets the address of the code here, not a place in program memory as in the other
  // stages' `bind`.
  context.layer().draw.bindFetchProgram(context.layerContext(), *record_, codeAddress(context));
}

}  // namespace vek::device
