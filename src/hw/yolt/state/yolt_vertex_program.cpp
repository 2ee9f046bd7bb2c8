/*
 * Builds vertex program records from extracted shader code and writes them to the registers when
 * the program is bound. Creation works out the output configuration and semantics once; the input
 * semantics arrive through a separate call and must be in the record before the bind, which sends
 * just as many as were stored. The interpolator control stands apart from the record and is edited
 * from the context's register image.
 */
#include "hw/yolt/state/program_common.h"
#include "hw/yolt/yolt_groups.h"

namespace vek::yolt {
namespace {

// Added to the resource word of every program created here.
constexpr uint32_t kCacheControls = 0x60000000;

struct VertexProgramRecord final : hw::VertexProgramState {
  ProgramRegisters registers;
  uint32_t outputConfig = 0;
  uint32_t outputControl = 0;
  uint32_t inputCount = 0;
  std::array<uint32_t, reg::kInputSemanticCount> inputSemantics{};
  uint32_t outputWords = 0;  ///< How many words of `outputSemantics` have to be written.
  std::array<uint8_t, 4 * reg::kOutputSemanticWords> outputSemantics{};
};

// Fills in the output words and returns false when an output's slot lies beyond the semantic
// table, which makes the creation fail.
bool DescribeOutputs(const VertexStageRecord& program, VertexProgramRecord& record) {
  using namespace reg::output_config;
  // At least one, because the register holds the count less one and 0 would wrap.
  uint32_t parameters = std::max(1u, program.parameterCount);
  record.outputControl = program.outputControl;
  record.outputConfig = program.outputConfig;
  PerComponent::set(record.outputConfig, program.packingMode == 1);
  ParametersMinus1::set(record.outputConfig, parameters - 1);
  // Slots that no output claims keep this marker.
  record.outputSemantics.fill(reg::kNoSemantic);
  for (const ProgramOutput& output : program.outputs) {
    if (output.usage == Usage::PointSize) {
      record.outputControl |= output_control::PointSize::kMask | output_control::MiscVector::kMask;
    } else if (output.usage == Usage::Fog) {
      HasFog::set(record.outputConfig, true);
      // Fog is described by its slot in the configuration and gets no semantic byte, so it does
      // not raise the number of words either.
      FogSlot::set(record.outputConfig, output.slot);
    } else if (output.usage != Usage::Position) {
      if (output.slot >= record.outputSemantics.size()) return false;
      record.outputSemantics[output.slot] = SemanticByte(output.usage, output.index);
      // Covers gaps between slots. With a parameter count of 3 and an output in slot 5 this
      // becomes 6, and two words of four bytes are written. The count already stored in the
      // configuration stays at 3.
      parameters = std::max<uint32_t>(parameters, output.slot + 1);
    }
  }
  record.outputWords = std::min(DivideRoundingUp(parameters, 4), reg::kOutputSemanticWords);
  return true;
}

std::unique_ptr<hw::VertexProgramState> CreateVertexProgramState(hw::ProgramSection section,
                                                                 std::span<std::byte> code) {
  const auto program = ExtractProgram<VertexStageRecord>(section, code);
  auto record = std::make_unique<VertexProgramRecord>();
  // Null stands for both failures: no program found in the section, or outputs that do not fit.
  if (!program || !DescribeOutputs(*program, *record)) return nullptr;
  record->size.first = program->head.codeBytes;
  record->registers = {program->head, program->head.resources | kCacheControls};
  return record;
}

void SetVertexInputSemantics(VertexProgramRecord& record, std::span<const uint32_t> semantics) {
  // Semantics beyond the table's size are dropped without an error.
  record.inputCount = static_cast<uint32_t>(std::min(semantics.size(), record.inputSemantics.size()));
  for (uint32_t i = 0; i < record.inputCount; ++i) record.inputSemantics[i] = semantics[i] & 0xFF;
}

void BindVertexProgram(LayerContext& context, const VertexProgramRecord& record, const hw::ProgramPlace& place) {
  PacketWriter out(context);
  record.registers.emit(out, reg::kVertexProgram, place.code, RelocationKind::VertexProgram);
  out.write(reg::kOutputConfig, record.outputConfig);
  out.write(reg::kOutputControl, record.outputControl);
  // Sets a bit for each input past the last one used, so that semantics of an earlier program do
  // not stay active there. Three inputs give 0xFFFFFFF8.
  out.write(reg::kClearInputSemantics, ~LowMask(record.inputCount));
  out.write(reg::kInputSemantics, std::span(record.inputSemantics).first(record.inputCount));
  out.writeBytes(reg::kOutputSemantics, record.outputSemantics.data(), record.outputWords);
  out.write(reg::kVertexFlowOffset, record.registers.flowOffset);
  // Rounded up to a multiple of 4, so 5 registers ask for 8.
  context.gprSplit.vertexMinimum = AlignUp(record.registers.registerCount(), 4);
}

void SetInterpolatorControl(LayerContext& context, std::span<const uint32_t>, uint32_t flags) {
  using namespace hw::interpolator_flags;
  // Starts from the current image, so the fields not named here keep their values.
  uint32_t word = context.image(reg::kInterpolatorControl);
  // Sprite coordinates stay off when the emulation unit is flagged, even if they are requested.
  reg::interpolator_control::Sprites::set(word, (flags & kSpriteCoordinates) != 0 && (flags & kEmulationUnit) == 0);
  reg::interpolator_control::SpriteFlipped::set(word, (flags & kSpriteOriginFlipped) != 0);
  PacketWriter(context).set(reg::kInterpolatorControl, word);
}

}  // namespace

void InstallVertexShaderEntries(hw::VertexShaderEntries& entries) {
  entries.getCodeSize = hw::Bind<GetCodeSize<VertexStageRecord>>;
  entries.create = hw::Bind<CreateVertexProgramState>;
  entries.setInputSemantics = hw::Bind<SetVertexInputSemantics>;
  entries.bind = hw::Bind<BindVertexProgram>;
  entries.setInterpolatorControl = hw::Bind<SetInterpolatorControl>;
}

}  // namespace vek::yolt
