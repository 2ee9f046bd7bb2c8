/*
 * Turns a compiled stage 3 program into ready register words and writes them when the program is
 * bound. Decoding happens once, at creation, so binding only adds the code's address, which comes
 * with the place, and emits the record.
 */
#include "hw/yolt/state/program_common.h"
#include "hw/yolt/yolt_groups.h"

namespace vek::yolt {
namespace {

// The registers that shared ones and the waves' own have to fit into.
constexpr uint32_t kStageRegisters = 248;

struct Stage3ProgramRecord final : hw::Stage3ProgramState {
  ProgramRegisters registers;
  uint32_t geometryMode = 0;
  uint32_t threadGrouping = 0;
  uint32_t sharedRegisterControl = 0;
  uint32_t registerSplit = 0;
};

std::unique_ptr<hw::Stage3ProgramState> CreateStage3ProgramState(hw::ProgramSection section,
                                                                 std::span<std::byte> code) {
  const auto program = ExtractProgram<ComputeStageRecord>(section, code);
  // A section or a code buffer that is too short gives no record.
  if (!program) return nullptr;
  auto record = std::make_unique<Stage3ProgramRecord>();
  record->size.first = program->head.codeBytes;
  // Clears bits 24 to 26 and 30 of the program's resource word and sets bits 28 and 29.
  record->registers = {program->head, (program->head.resources & 0xB8FFFFFF) | 0x30000000};
  // The two values differ in bit 15, which is set when sharing is not relative to the group.
  record->geometryMode = program->shareRelativeToGroup != 0 ? 0x24003 : 0x2C003;
  record->threadGrouping = (program->wavesPerProcessor & 31) << 24;
  const uint32_t shared = program->totalSharedRegisters & 0xFF;
  record->sharedRegisterControl = shared | 0x4000;
  // A program that shares no memory within its groups can have every register that is left.
  const uint32_t registers = program->sharedRegisters == program->totalSharedRegisters
                                 ? kStageRegisters - shared
                                 : program->wavesPerProcessor * record->registers.registerCount();
  // With all 8 shared registers being the program's total, this is 248 - 8 = 240; otherwise 4
  // waves of 10 registers ask for 40.
  record->registerSplit = reg::register_split::Vertex::encode(registers);
  return record;
}

void BindStage3Program(LayerContext& context, const Stage3ProgramRecord& record, const hw::ProgramPlace& place) {
  PacketWriter out(context);
  // Earlier stage 3 work must finish before its program and register layout are replaced.
  out.event(pm4::Event::ShaderStageFlush);
  out.waitUntilIdle();
  record.registers.emit(out, reg::kStage3Program, place.code, RelocationKind::Stage3Program);
  out.write(reg::kStage3FlowOffset, record.registers.flowOffset);
  out.set(reg::kGeometryMode, record.geometryMode);
  out.set(reg::kSharedRegisterControl, record.sharedRegisterControl);
  out.set(reg::kRegisterSplit2, record.registerSplit);
  // The packet names its register by the offset from the start of the context space.
  out.packet(pm4::Opcode::SetContextRegAlt,
             {reg::kThreadGrouping - pm4::SpaceInfo(pm4::Space::Context).base, record.threadGrouping});
}

}  // namespace

void InstallStage3Entries(hw::Stage3Entries& entries) {
  entries.create = hw::Bind<CreateStage3ProgramState>;
  entries.bind = hw::Bind<BindStage3Program>;
}

}  // namespace vek::yolt
