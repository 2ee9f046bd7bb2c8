/*
 * Builds a program that fetches a vertex's outputs from the ring, 16 bytes at a time, and sends
 * them out as positions, parameters and stream output. The stage's output list is taken apart by
 * slot and filled again with parameter slots, while the clip and cull masks, the parameter count
 * and the program's record are set on the way. Registers behind the clipper's are reused, so an
 * element must be exported before the next run overwrites it.
 */
#include "sc/targets/yolt/asm/copy_program.h"

#include <algorithm>
#include <map>
#include <utility>

#include "sc/compiler_context.h"
#include "sc/targets/yolt/asm/clause_writer.h"
#include "sc/targets/yolt/asm/stream_out.h"
#include "sc/targets/yolt/yolt_compiler.h"

namespace vek::sc {
namespace {

using namespace yolt;

/// Sixteen bytes of a vertex in the ring, and the outputs that lie in them.
struct Element {
  int number;
  std::vector<ProgramOutput> outputs;
  int reg = 0;
};

bool FeedsClipper(const ProgramOutput& output) {
  using enum Usage;
  const Usage usage = output.usage;
  return usage == Position || usage == PointSize || usage == ClipDistance || usage == CullDistance || usage == Layer ||
         usage == Viewport;
}

ChannelSet ChannelsOf(const ProgramOutput& output) {
  ChannelSet channels;
  for (int c = 0; c < kChannels; ++c) {
    if (output.channels[c] != kAbsentChannel) channels.add(c);
  }
  return channels;
}

class CopyProgramBuilder {
 public:
  explicit CopyProgramBuilder(YoltCompiler& compiler)
      : compiler_(compiler), stage_(compiler.stage), code_(compiler.aluLayout()), clauses_(code_, compiler) {}

  /// What the clipper needs is fetched first and keeps its registers, as all of it but the position goes out as a
  /// parameter too; the other elements pass through the two registers behind those.
  std::vector<uint32_t> run() {
    // Outputs that share a slot fall into one element, and Runs relies on the map's ascending
    // order to find neighbours.
    std::map<int, Element> byNumber;
    for (const ProgramOutput& output : std::exchange(stage_.outputs, {})) {
      byNumber.try_emplace(output.slot, Element{output.slot}).first->second.outputs.push_back(output);
    }
    std::vector<Element> clipper, others;
    // One output that the clipper needs is enough to move its whole element.
    for (auto& [number, element] : byNumber) {
      (std::any_of(element.outputs.begin(), element.outputs.end(), FeedsClipper) ? clipper : others).push_back(element);
    }

    int nextRegister = 1;
    for (const auto run : Runs(clipper)) nextRegister += fetch(run, nextRegister);
    exportPositions(clipper);
    for (const Element& element : clipper) exportParameter(element);
    // From here nextRegister stays put, so the runs overwrite one another. With three clipper
    // elements in registers 1 to 3, the rest share 4 and 5, and the count comes to at most 6, as
    // it includes register 0.
    int registers = nextRegister;
    for (const auto run : Runs(others)) {
      registers = std::max(registers, nextRegister + fetch(run, nextRegister));
      for (const Element& element : run) exportParameter(element);
    }
    // At least one parameter goes out, even if it is an empty one.
    if (stage_.parameterCount == 0) add({.type = ExportType::Parameter, .selects = kSelectNothing});

    clauses_.close();
    code_.endProgram(compiler_.context().isOptionEnabled(Option::TrailingAluClause));
    stage_.copyProgram.resources = program_resources::RegisterCount::encode(registers);
    return code_.layOut(stage_.copyProgram);
  }

 private:
  /// One fetch run brings two neighbouring elements.
  static std::vector<std::span<Element>> Runs(std::span<Element> elements) {
    // Elements 0, 1, 2 and 5 give three runs: 0 with 1, then 2, then 5. The spans point into the
    // caller's vector, so the registers that fetch records are seen there too.
    std::vector<std::span<Element>> runs;
    while (!elements.empty()) {
      const size_t length = elements.size() > 1 && elements[1].number == elements[0].number + 1 ? 2 : 1;
      runs.push_back(elements.first(length));
      elements = elements.subspan(length);
    }
    return runs;
  }

  int fetch(std::span<Element> run, int firstRegister) {
    constexpr int kElementBytes = 16;
    std::vector<FetchInstruction> fetches;
    for (Element& element : run) {
      const bool first = fetches.empty();
      element.reg = firstRegister + static_cast<int>(fetches.size());
      // The first fetch of a run covers the bytes of the whole run: with two elements its lastByte
      // is 31, and that of the second is 15. Element 3 starts at byte 48.
      fetches.push_back(VertexFetch{.type = FetchType::Unbiased,
                                    .buffer = buffer::kRing,
                                    .destRegister = static_cast<uint8_t>(element.reg),
                                    .byteOffset = static_cast<uint16_t>(kElementBytes * element.number),
                                    .lastByte = static_cast<uint8_t>(kElementBytes * (first ? run.size() : 1) - 1),
                                    .startsRun = first,
                                    .formatFromBuffer = true});
    }
    clauses_.addFetches(FlowOp::VertexClause, fetches, {}, -1);
    return static_cast<int>(run.size());
  }

  void add(const ExportWord& word) {
    // Whatever is still gathered must reach the flow words first, or the export would stand ahead
    // of the code that fills its register.
    clauses_.close();
    code_.addFlow(word);
  }

  void addPosition(int base, int reg, Selects selects = kSelectXyzw) {
    add({.type = ExportType::Position,
         .base = static_cast<uint16_t>(base),
         .dataRegister = static_cast<uint8_t>(reg),
         .selects = selects});
  }

  void exportPositions(const std::vector<Element>& elements) {
    bool hasPosition = false;
    int distanceVectors = 0;
    std::array<std::optional<MachineOperand>, kChannels> misc;
    for (const Element& element : elements) {
      unsigned clip = 0, cull = 0;
      for (const ProgramOutput& output : element.outputs) {
        const ChannelSet channels = ChannelsOf(output);
        const auto scalar = MachineOperand::ofRegister(element.reg, std::max(channels.first(), 0));
        if (output.usage == Usage::Position && !std::exchange(hasPosition, true))
          addPosition(target::kPosition, element.reg);
        if (output.usage == Usage::PointSize) misc[kX] = scalar;
        if (output.usage == Usage::Layer) misc[kZ] = scalar;
        if (output.usage == Usage::Viewport) misc[kW] = scalar;
        if (output.usage == Usage::ClipDistance) clip |= channels.bits();
        if (output.usage == Usage::CullDistance) cull |= channels.bits();
      }
      // At most two vectors of distances go out. The masks hold them side by side, so x and y of
      // the second become bits 4 and 5.
      if ((clip | cull) == 0 || distanceVectors == 2) continue;
      stage_.clipMask |= clip << kChannels * distanceVectors;
      stage_.cullMask |= cull << kChannels * distanceVectors;
      // The distances follow the misc vector, or start in its place when it is not used.
      addPosition(target::kPointSize + stage_.usesMiscVector + distanceVectors++, element.reg);
    }
    // A position goes out even when no output supplies one.
    if (!hasPosition) addPosition(target::kPosition, 0, {Select::Zero, Select::Zero, Select::Zero, Select::Zero});
    exportMiscVector(misc);
  }

  /// Channels from different registers go out one register at a time, or else through register 0, whose x must stay.
  void exportMiscVector(std::array<std::optional<MachineOperand>, kChannels> parts) {
    if (compiler_.context().isOptionEnabled(Option::MergeSpecialExports) && parts[kZ] && parts[kW] &&
        parts[kZ]->number != parts[kW]->number) {
      MachineGroup group;
      // The old operand becomes the source of the move and register 0 replaces it in `parts`, so z
      // and w then go out together.
      for (int c : {kZ, kW})
        group.slots[c] = MachineOp::move(0, c, std::exchange(*parts[c], MachineOperand::ofRegister(0, c)));
      clauses_.addGroup(group);
    }
    std::map<int, Selects> byRegister;
    // An export skips the channels that another register supplies and zeroes those that none does.
    // Point size in 2.x and layer in 3.y give x, zero, skip, zero from register 2 and skip, zero,
    // y, zero from register 3.
    Selects rest;
    for (int c = 0; c < kChannels; ++c) rest[c] = parts[c] ? Select::Skip : Select::Zero;
    for (int c = 0; c < kChannels; ++c) {
      if (parts[c])
        byRegister.try_emplace(parts[c]->number, rest).first->second[c] = static_cast<Select>(parts[c]->channel);
    }
    for (const auto& [reg, selects] : byRegister) addPosition(target::kPointSize, reg, selects);
  }

  // The outputs of an element share a slot because one export carries the whole vector. An element
  // that holds nothing but the position uses up no slot.
  void exportParameter(const Element& element) {
    const auto slot = static_cast<uint8_t>(stage_.parameterCount);
    bool isParameter = false;
    for (ProgramOutput output : element.outputs) {
      isParameter |= output.usage != Usage::Position;
      output.slot = slot;
      if (!stage_.outputs.add(output)) compiler_.context().raiseError(CompileError::TooManyInputs);
    }
    if (isParameter) {
      add({.type = ExportType::Parameter, .base = slot, .dataRegister = static_cast<uint8_t>(element.reg)});
      ++stage_.parameterCount;
    }
    // This has to happen while the register still holds the element, which is named by its number
    // in the ring and not by its new slot.
    EmitStreamOut(code_, clauses_, compiler_.settings().streamOut, element.number, element.reg);
  }

  YoltCompiler& compiler_;
  YoltStageState& stage_;
  CodeBuilder code_;
  ClauseWriter clauses_;
};

}  // namespace

std::vector<uint32_t> BuildCopyProgram(YoltCompiler& compiler) { return CopyProgramBuilder(compiler).run(); }

}  // namespace vek::sc
