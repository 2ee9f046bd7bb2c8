/*
 * Builds a record from a compiled pixel program once, at creation, and writes it to the registers
 * at each bind. The bind takes the record as const and puts whatever depends on current state into
 * context.pixelProgram, where later depth and target changes can use or adjust it. Creation
 * returns null when the program cannot be extracted or its inputs do not fit.
 */
#include "hw/yolt/state/program_common.h"
#include "hw/yolt/yolt_groups.h"

namespace vek::yolt {
namespace {

using namespace reg::pixel_input;
using pixel_shader_control::DepthOrder;

constexpr uint32_t kCacheControls = 0x70000000;
constexpr uint32_t kUnmatchedSemantic = 0xFE;
constexpr uint32_t kSpriteUnits = 8;

struct PixelProgramRecord final : hw::PixelProgramState {
  ProgramRegisters registers;
  uint32_t inputControl = 0;
  uint32_t systemInputs = 0;
  uint32_t readsDepth = 0;
  uint32_t exportMask = 0;
  uint32_t targetsWritten = 0;
  uint32_t shaderControl = 0;
  bool exportsColor = true;
  uint32_t inputCount = 1;  ///< How many of `inputs` have to be written.
  std::array<uint32_t, reg::kPixelInputCount> inputs{};
};

/// Such a program keeps up with the depth unit, so testing early would save nothing.
bool IsCheap(const Device& device, const PixelStageRecord& program) {
  const UnitCounts& units = device.units;
  // A late family with 10 shader units gets 10 / 4 = 2 fetches per clock; with 2 units the
  // division gives 0 and is raised to 1.
  const uint32_t fetchesPerClock = device.traits.late ? std::max(1u, units.shaderUnits / 4) : 1;
  return units.renderBackEnds * program.aluCost <= units.shaderPipes * units.shaderUnits &&
         program.fetchCost <= fetchesPerClock && program.inputs.size() <= units.interpolators;
}

// Returns false instead of writing past the input array, whether the count or a slot is too large.
// Slots below the interpolated count which no input claims keep kUnmatchedSemantic.
bool DescribeInputs(const PixelStageRecord& program, PixelProgramRecord& record) {
  const uint32_t interpolated = pixel_input_control::InterpolatedCount::get(program.inputControl);
  if (interpolated > record.inputs.size()) return false;
  std::fill_n(record.inputs.begin(), interpolated, kUnmatchedSemantic);
  record.inputCount = std::max(1u, interpolated);
  for (const PixelInput& input : program.inputs) {
    if (input.slot >= record.inputs.size()) return false;
    record.inputs[input.slot] = Semantic::encode(SemanticByte(input.usage, input.index)) |
                                Default::encode(ToUnderlying(InputDefault::ZeroWithOneInW)) | Flat::encode(input.flat) |
                                Centroid::encode(input.centroid) | Linear::encode(input.linear);
    // Inputs may lie beyond the interpolated count: with a count of 3 and an input in slot 5, six
    // words are written.
    record.inputCount = std::max<uint32_t>(record.inputCount, input.slot + 1);
  }
  return true;
}

std::unique_ptr<hw::PixelProgramState> CreatePixelProgramState(LayerContext& context, hw::ProgramSection section,
                                                               std::span<std::byte> code) {
  const auto program = ExtractProgram<PixelStageRecord>(section, code);
  auto record = std::make_unique<PixelProgramRecord>();
  if (!program || !DescribeInputs(*program, *record)) return nullptr;
  record->size.first = program->head.codeBytes;
  record->registers = {program->head, program->head.resources | kCacheControls};
  // Must follow the assignment above, which replaces all of `registers`, including this last
  // value.
  record->registers.values.back() = program->exports;
  record->inputControl = program->inputControl;
  record->systemInputs = program->systemInputs;
  record->readsDepth = program->readsDepth;
  record->exportMask = program->colorExportMask;
  // Four mask bits belong to each target, so an export mask of 0x0F0F marks targets 0 and 2 and
  // gives 0b101.
  for (unsigned target = 0; target < hw::kMaxColorTargets; ++target)
    if (ExtractBits(record->exportMask, 4 * target, 4) != 0) record->targetsWritten |= 1u << target;
  record->shaderControl = program->shaderControl | reg::shader_control::DualExport::kMask;
  if (IsCheap(context.device, *program)) DepthOrder::set(record->shaderControl, 0);
  // False needs all three: an empty export mask, a late family and an override block that does not
  // force colour export.
  record->exportsColor =
      record->exportMask != 0 || !context.traits.late || context.overrideBlock().alwaysExportsColor();
  return record;
}

// The sprite flag is set in the words just written out, not in the record, so another bind of the
// same program with a different mask starts clean. A mask of 0b101 flags the inputs whose semantic
// is Generic 0 or Generic 2.
void EmitInputs(PacketWriter& out, const PixelProgramRecord& record, uint32_t spriteMask) {
  uint32_t* inputs = out.write(reg::kPixelInputs, std::span(record.inputs).first(record.inputCount));
  for (unsigned unit : SetBits(spriteMask & LowMask(kSpriteUnits))) {
    for (uint32_t& input : std::span(inputs, record.inputCount))
      if (Semantic::get(input) == SemanticByte(Usage::Generic, unit)) Sprite::set(input, true);
  }
}

void BindPixelProgram(LayerContext& context, const PixelProgramRecord& record, const hw::ProgramPlace& place,
                      uint32_t spriteMask) {
  PacketWriter out(context);
  record.registers.emit(out, reg::kPixelProgram, place.code, RelocationKind::PixelProgram);
  out.write(reg::kPixelFlowOffset, record.registers.flowOffset);
  out.write(reg::kPixelInputControl, {record.inputControl, record.systemInputs});
  EmitInputs(out, record, spriteMask);

  PixelProgramBinding& bound = context.pixelProgram;
  bound.exportMask = record.exportMask;
  bound.targetsWritten = record.targetsWritten;
  bound.exportsColor = record.exportsColor;
  // Kept apart from shaderControl, whose order field UpdateZOrder overwrites.
  bound.zOrderRequest = DepthOrder::get(record.shaderControl);
  bound.shaderControl = record.shaderControl;
  reg::shader_control::DualExport::set(bound.shaderControl, !context.samples.alphaToMask);
  out.write(reg::kColorExportMask, context.specialExportMask | record.exportMask);
  out.write(reg::kTargetsWritten, record.targetsWritten);
  EnableColorUnit(context, record.exportsColor && context.image(reg::kColorWriteMask) != 0);
  // The register image holds the depth control word last sent. The adjusted word is sent but not
  // stored, so bound.shaderControl keeps the program's order.
  EmitShaderControl(context, context.traits.zOrderDepthSetters
                                 ? WithUsableZOrder(bound.shaderControl, context.image(reg::kDepthControl))
                                 : bound.shaderControl);
  out.write(reg::kPixelReadsDepth, record.readsDepth);
  context.gprSplit.pixelRegisters = record.registers.registerCount();
}

}  // namespace

void InstallPixelShaderEntries(hw::PixelShaderEntries& entries) {
  entries.getCodeSize = hw::Bind<GetCodeSize<PixelStageRecord>>;
  entries.create = hw::Bind<CreatePixelProgramState>;
  entries.bind = hw::Bind<BindPixelProgram>;
}

}  // namespace vek::yolt
